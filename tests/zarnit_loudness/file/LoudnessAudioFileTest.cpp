#include "FileTestFixture.h"

#include <algorithm>

#include <sys/stat.h>

namespace
{
    class AudioFileTest : public FileTestFixture
    {
    };

    // A reader that only declares a format, for the checks that run before any sample is read.
    class DeclaredReader : public juce::AudioFormatReader
    {
    public:
        DeclaredReader (const juce::String& format, int64_t length, unsigned int channels, unsigned int bits)
            : juce::AudioFormatReader (nullptr, format)
        {
            lengthInSamples = length;
            numChannels = channels;
            bitsPerSample = bits;
            sampleRate = 48000.0;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
    };

    juce::AudioBuffer<float> programme (int length = 10 * 48000 + 37)
    {
        return makeProgrammeBuffer (2, length, 48000.0, 7, -12.0);
    }
}

// The three container formats give the same samples; the buffer is padded with zeros to whole
// engine blocks, and the file ends up analysed and ready.
TEST_F (AudioFileTest, LoadsWavBwfAndFlacWithTheSameSamples)
{
    const auto source = programme();
    const int blockSize = engine().getBlocksize();
    const int padded = (source.getNumSamples() + blockSize - 1) / blockSize * blockSize;
    ASSERT_GT (padded, source.getNumSamples()) << "the length must leave a partial last block";

    const struct
    {
        TestAudioFormat format;
        const char* name;
    } cases[] = { { TestAudioFormat::wav, "programme.wav" }, { TestAudioFormat::bwf, "programme-bwf.wav" },
                  { TestAudioFormat::flac, "programme.flac" } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (load (writeFile (c.name, source, 48000.0, c.format))) << c.name;
        EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_READY) << c.name;
        EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_ANALYZED) << c.name;
        EXPECT_EQ (file().numChannels, 2);
        EXPECT_EQ (file().lengthInSamples, source.getNumSamples());
        EXPECT_EQ (file().sampleRate, 48000.0);
        ASSERT_EQ (file().samples.getNumSamples(), padded) << c.name;
        int differing = 0, nonZeroPadding = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < source.getNumSamples(); ++i)
                differing += file().samples.getSample (ch, i) != source.getSample (ch, i);
            for (int i = source.getNumSamples(); i < padded; ++i)
                nonZeroPadding += file().samples.getSample (ch, i) != 0.0f;
        }
        EXPECT_EQ (differing, 0) << c.name;
        EXPECT_EQ (nonZeroPadding, 0) << c.name;
        EXPECT_TRUE (progress.statuses.contains ("analyzing loudness ...")) << c.name;
    }
}

// Every failure leaves nothing loaded and nothing "in place" (the contour controls stay
// editable), says why where there is something to say, and gives back the four settings the
// load changed.
TEST_F (AudioFileTest, BadInputsFailAndRestoreTheSettings)
{
    const auto good = writeFile ("good.wav", programme (4 * 48000));
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("these are not samples\n");
    const auto truncated = writeFile ("truncated.wav", programme (4 * 48000));
    {
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }

    const auto damaged = writeFile ("damaged.flac", programme (4 * 48000), 48000.0, TestAudioFormat::flac);
    {
        juce::MemoryBlock bytes;
        damaged.loadFileAsData (bytes);
        static_cast<char*> (bytes.getData())[bytes.getSize() / 2] ^= 0x10;
        damaged.replaceWithData (bytes.getData(), bytes.getSize());
    }
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        juce::File path;
        std::function<bool (const RecordingSink&)> cancel;
        const char* status; // empty: no error text (a cancel)
        const char* what;
    } cases[] = {
        { damaged, nullptr, "Error: Failed to read file (Audio decoding failed", "a FLAC frame with a CRC error" },
        { pipe, nullptr, "Error: Failed to read file (unsupported file type?)", "a pipe, which would block the open" },
        { text, nullptr, "Error: Failed to read file (unsupported file type?)", "text renamed .wav" },
        { truncated, nullptr, "Error: Failed to read file (the file is truncated: its samples need", "data chunk longer than the file" },
        { folder.getChildFile ("missing.wav"), nullptr, "Error: Failed to read file (unsupported file type?)", "missing path" },
        { good, cancelWhile ("reading audio samples ...", 0.5), "", "cancel at 50 % of reading" },
        { good, cancelWhile ("analyzing loudness ...", 0.5), "", "cancel at 50 % of the analysis" },
    };
    for (const auto& c : cases)
    {
        engine().setHistogramHold (false);
        engine().setShowStats (true);
        engine().setLiveMonitoring (true);
        engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 3);
        progress.statuses.clear();
        progress.fractions.clear();
        progress.cancel = c.cancel != nullptr ? c.cancel : [] (const RecordingSink&) { return false; };

        EXPECT_FALSE (load (c.path)) << c.what;
        EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_EMPTY) << c.what;
        EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_IDLE) << c.what;
        EXPECT_EQ (file().samples.getNumSamples(), 0) << c.what;
        if (*c.status != 0)
            EXPECT_TRUE (std::any_of (progress.statuses.begin(), progress.statuses.end(),
                                      [&c] (const juce::String& status) { return status.startsWith (c.status); }))
                << c.what << ": " << progress.statuses.joinIntoString ("|");
        else
            EXPECT_FALSE (progress.statuses.joinIntoString ("|").contains ("Error")) << c.what;
        EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD)) << c.what;
        EXPECT_TRUE (engine().getBool (PLUGIN_PARAM_BOOL_SHOW_STATS)) << c.what;
        EXPECT_TRUE (engine().getBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING)) << c.what;
        EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 3) << c.what;
    }
}

// Lengths, layouts and sizes that would overflow the int32 fields or the machine are refused
// before a single sample is read.
TEST (AudioFileFormatCheck, RefusesWhatCannotBeHeld)
{
    constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();
    const struct
    {
        const char* format;
        int64_t length;
        unsigned int channels;
        unsigned int bits;
        int64_t fileSize;
        const char* expected; // start of the error, empty when accepted
    } cases[] = {
        { "WAV file", 48000, 2, 16, 48000 * 4 + 44, "" },
        { "WAV file", int32Max + 1, 1, 16, -1, "Error: The file is too long" },
        { "FLAC file", int32Max - 10, 1, 16, -1, "Error: The file is too long" }, // padding passes the limit
        { "WAV file", 48000, 0, 16, -1, "Error: Unsupported channel count" },
        { "WAV file", 48000, 33, 16, -1, "Error: Unsupported channel count" },
        { "FLAC file", int32Max / 1024 * 512, 32, 24, -1, "Error: Not enough memory" },
        { "WAV file", 48000, 2, 16, 1000, "Error: Failed to read file (the file is truncated)" },
        { "FLAC file", 48000, 2, 16, 1000, "" }, // compressed: the size says nothing
    };
    for (const auto& c : cases)
    {
        const DeclaredReader reader (c.format, c.length, c.channels, c.bits);
        const auto error = PluginAudioFileData::checkReaderFormat (reader, 512, c.fileSize);
        if (*c.expected == 0)
            EXPECT_TRUE (error.isEmpty()) << error;
        else
            EXPECT_TRUE (error.startsWith (c.expected)) << c.length << " x " << c.channels << ": " << error;
    }
}

// A 1000-sample file in blocks of 256: four reads with their progress, padded to 1024; an empty
// file reads and stays empty.
TEST_F (AudioFileTest, ReadsInEngineBlocksAndPads)
{
    for (const int length : { 1000, 0 })
    {
        auto buffer = makeProgrammeBuffer (1, std::max (length, 1), 48000.0, 3, -6.0);
        buffer.setSize (1, length, true);
        const auto path = writeFile ("short.wav", buffer);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (path));
        ASSERT_NE (reader, nullptr);

        PluginAudioFileData data;
        data.numChannels = 1;
        data.lengthInSamples = length;
        std::vector<double> fractions;
        ASSERT_TRUE (data.readSamples (*reader, 256, [&] (double f) { fractions.push_back (f); return true; }));
        EXPECT_EQ (data.samples.getNumSamples(), length == 0 ? 0 : 1024);
        if (length == 0)
            continue;
        EXPECT_EQ (fractions, (std::vector<double> { 0.0, 0.256, 0.512, 0.768 }));
        EXPECT_EQ (data.samples.getSample (0, 999), buffer.getSample (0, 999));
        EXPECT_EQ (data.samples.findMinMax (0, 1000, 24), juce::Range<float> (0.0f, 0.0f));
    }
}

// A second load first gives back the settings of the first, so unloading after two loads
// restores what the user had before either; unloading when nothing is loaded changes nothing.
TEST_F (AudioFileTest, SavedSettingsAreThoseBeforeTheFirstLoad)
{
    const auto path = writeFile ("a.wav", programme (3 * 48000));
    engine().setShowStats (true);
    engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 4);
    engine().setHistogramHold (false);

    ASSERT_TRUE (load (path));
    EXPECT_TRUE (engine().getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD));
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 1);
    ASSERT_TRUE (load (path));
    processor->unloadAudioFiles();
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_EMPTY);
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD));
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 4);

    engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 2);
    file().unloadFiles (&playback());
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 2);
}

// Where no chooser may be shown, a load without a file fails with an error instead of asking.
TEST_F (AudioFileTest, NoFileGivenIsAnErrorWithoutAChooser)
{
    bool asked = false;
    file().setFileChooser ([&] { asked = true; return juce::StringArray(); });
    EXPECT_FALSE (processor->loadAudioFiles ({}));
    EXPECT_FALSE (asked);
    EXPECT_TRUE (progress.statuses.contains ("Error: No audio file given"));
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_EMPTY);
}

TEST (AudioFileCaption, KeepsSeventyFiveCharactersAndCutsLongerOnes)
{
    const juce::String exact = juce::String::repeatedString ("a", 75);
    const juce::String longer = juce::String::repeatedString ("b", 76);
    EXPECT_EQ (LoudnessAudioFile::makeCaption (std::nullopt), "Zarnit Corvalen");
    EXPECT_EQ (LoudnessAudioFile::makeCaption (exact), exact);
    EXPECT_EQ (LoudnessAudioFile::makeCaption (longer), juce::String::repeatedString ("b", 72) + "...");
}
