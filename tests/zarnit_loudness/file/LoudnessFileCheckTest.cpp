#include "zarnit_loudness/file/LoudnessFileCheck.h"

#include "support/LoudnessTestBuffers.h"
#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    class FileCheckTest : public ::testing::Test
    {
    protected:
        juce::File write (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate = 48000.0,
                          int bits = 32)
        {
            const auto path = home.getHome().getChildFile (name);
            EXPECT_TRUE (writeTestAudioFile (path, buffer, rate, TestAudioFormat::wav, bits)) << name;
            return path;
        }

        TemporaryHome home;
    };

    // A mono 16-bit WAV whose header claims another (whole) rate.
    juce::File writeWithRate (const juce::File& path, uint32_t rate)
    {
        const auto sine = makeSineBuffer (1, 4800, 48000.0, 1000.0, -6.0);
        writeTestAudioFile (path, sine, 48000.0, TestAudioFormat::wav, 16);
        juce::MemoryBlock bytes;
        path.loadFileAsData (bytes);
        auto* data = static_cast<uint8_t*> (bytes.getData());
        size_t fmt = 12;
        while (fmt + 20 < bytes.getSize() && std::memcmp (data + fmt, "fmt ", 4) != 0)
            ++fmt;
        const uint32_t byteRate = rate * 2;
        std::memcpy (data + fmt + 12, &rate, 4); // after id, size, format tag and channel count
        std::memcpy (data + fmt + 16, &byteRate, 4);
        path.replaceWithData (bytes.getData(), bytes.getSize());
        return path;
    }
}

// Readings that follow from theory or agree with libebur128, and the files that must be refused.
TEST_F (FileCheckTest, MeasuresAndRefusesAsExpected)
{
    const auto sine = makeSineBuffer (2, 10 * 48000, 48000.0, 1000.0, -23.0);
    const auto theory = LoudnessFileCheck::measure (write ("sine.wav", sine));
    ASSERT_EQ (theory.status, LoudnessFileCheck::measured) << theory.error;
    EXPECT_NEAR (theory.values[LoudnessFileCheck::Integrated], -23.0, 0.1) << "1 kHz at -23 dBFS peak on two channels";
    EXPECT_NEAR (theory.values[LoudnessFileCheck::SamplePeak], -23.0, 0.01);
    EXPECT_NEAR (theory.values[LoudnessFileCheck::Rms], -26.01, 0.01);
    EXPECT_EQ (theory.layoutDescription, "Stereo");

    const auto programme = makeProgrammeBuffer (2, 20 * 48000, 48000.0, 29, -8.0);
    const auto reference = measureWithEbur128 (programme, 48000.0);
    const auto measured = LoudnessFileCheck::measure (write ("programme.WAV", programme));
    ASSERT_EQ (measured.status, LoudnessFileCheck::measured) << measured.error << " (capital extension accepted)";
    EXPECT_NEAR (measured.values[LoudnessFileCheck::Integrated], reference.integrated, 0.1);
    EXPECT_NEAR (measured.values[LoudnessFileCheck::LoudnessRange], reference.range, 0.1);
    EXPECT_NEAR (measured.values[LoudnessFileCheck::TruePeak], reference.truePeakDb, 0.1);

    const auto shortFile = LoudnessFileCheck::measure (write ("short.wav", makeProgrammeBuffer (2, 29 * 4800, 48000.0, 3, -8.0)));
    EXPECT_EQ (shortFile.status, LoudnessFileCheck::measured);
    EXPECT_TRUE (std::isnan (shortFile.values[LoudnessFileCheck::LoudnessRange])) << "2.9 s: no range";
    EXPECT_TRUE (std::isfinite (shortFile.values[LoudnessFileCheck::Integrated]));

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    const auto quiet = LoudnessFileCheck::measure (write ("silence.wav", silence));
    EXPECT_EQ (quiet.status, LoudnessFileCheck::measured);
    EXPECT_EQ (quiet.values[LoudnessFileCheck::Rms], -std::numeric_limits<double>::infinity());
    EXPECT_EQ (quiet.values[LoudnessFileCheck::SamplePeak], -std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (quiet.values[LoudnessFileCheck::Integrated]));

    const auto truncated = write ("truncated.wav", programme, 48000.0, 16);
    {
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() - 1000);
    }
    const auto aiff = home.getHome().getChildFile ("tone.aiff");
    aiff.replaceWithText ("FORM");

    // FLAC measures as its WAV twin does; a FLAC file cut short or with a damaged frame is refused.
    const auto flac = home.getHome().getChildFile ("programme.flac");
    ASSERT_TRUE (writeTestAudioFile (flac, programme, 48000.0, TestAudioFormat::flac, 24));
    const auto flacMeasured = LoudnessFileCheck::measure (flac);
    ASSERT_EQ (flacMeasured.status, LoudnessFileCheck::measured) << flacMeasured.error;
    EXPECT_NEAR (flacMeasured.values[LoudnessFileCheck::Integrated], reference.integrated, 0.1);
    EXPECT_NEAR (flacMeasured.values[LoudnessFileCheck::TruePeak], reference.truePeakDb, 0.1);
    juce::MemoryBlock flacBytes;
    flac.loadFileAsData (flacBytes);
    const auto cutFlac = home.getHome().getChildFile ("cut.flac");
    cutFlac.replaceWithData (flacBytes.getData(), flacBytes.getSize() * 6 / 10);
    static_cast<char*> (flacBytes.getData())[flacBytes.getSize() / 2] ^= 0x10;
    const auto damagedFlac = home.getHome().getChildFile ("damaged.flac");
    damagedFlac.replaceWithData (flacBytes.getData(), flacBytes.getSize());

    const struct
    {
        juce::File file;
        const char* error;
    } refused[] = {
        { aiff, "Supported files: WAV and FLAC." },
        { truncated, "Audio decoding failed; partial measurements were discarded." },
        { cutFlac, "Audio decoding failed; partial measurements were discarded." },
        { damagedFlac, "Audio decoding failed; partial measurements were discarded." },
        { writeWithRate (home.getHome().getChildFile ("low.wav"), 4000), "Empty audio or unsupported sample rate (8-384 kHz)." },
        { writeWithRate (home.getHome().getChildFile ("high.wav"), 768000), "Empty audio or unsupported sample rate (8-384 kHz)." },
        { home.getHome().getChildFile ("missing.wav"), "Could not read the audio file." },
    };
    for (const auto& r : refused)
    {
        const auto m = LoudnessFileCheck::measure (r.file);
        EXPECT_EQ (m.status, LoudnessFileCheck::failed) << r.file.getFileName();
        EXPECT_EQ (m.error, r.error) << r.file.getFileName();
        for (double v : m.values)
            EXPECT_TRUE (std::isnan (v)) << r.file.getFileName();
    }
}

// A cancel at the very end reports nothing; a file touched while it is read is not trusted.
TEST_F (FileCheckTest, CancelAndChangedFile)
{
    const auto path = write ("programme.wav", makeProgrammeBuffer (2, 5 * 48000, 48000.0, 31, -8.0));
    const auto cancelled = LoudnessFileCheck::measure (path, [] (double f) { return f < 1.0; });
    EXPECT_EQ (cancelled.status, LoudnessFileCheck::cancelled);
    EXPECT_EQ (cancelled.error, "Cancelled");
    EXPECT_TRUE (std::isnan (cancelled.values[LoudnessFileCheck::Integrated]));

    bool touched = false;
    const auto changed = LoudnessFileCheck::measure (path, [&] (double f) {
        if (f > 0.5 && ! touched)
            touched = path.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
        return true;
    });
    ASSERT_TRUE (touched);
    EXPECT_EQ (changed.status, LoudnessFileCheck::failed);
    EXPECT_EQ (changed.error, "The file changed while it was being measured. Recheck the finished file.");
}
