#include "support/JuceMessageThread.h"
#include "zarnit_common/ara/RecordingARAFactory.h"
#include "zarnit_loudness/LoudnessARATest/ARAStateChangeCounter.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace
{
// Short enough that the cases can run off the end: a read of 5 from position 98 finds two samples
// in the file and three past it.
constexpr int fileLength = 100;
// Fills the destinations before a read. The file's samples stay within 0.1 of zero, so 9 can be
// neither audio nor silence, and a skipped write shows.
constexpr float untouched = 9.0f;

// Sample i of the test file: (i + 1) / 1000 on the left, the negative on the right.
float fileSample (int channel, int index)
{
    // Counting from index + 1 keeps sample 0 away from zero, so real audio can't pass for silence.
    // Neighbours differ, so a read that is off by one sample fails: index 10 is 0.011 on the left
    // and index 11 is 0.012.
    return (channel == 0 ? 1.0f : -1.0f) * (float) (index + 1) / 1000.0f;
}

struct TestHostAudio : ::testing::Test
{
    TestHostAudio()
    {
        juce::AudioBuffer<float> ramp (2, fileLength);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < fileLength; ++i)
                ramp.setSample (channel, i, fileSample (channel, i));
        {
            // The inner scope destroys the writer before the file is opened below. Until then the
            // WAV header and the last data may not be on disk.
            juce::WavAudioFormat wav;
            // The writer takes over the released stream. With 32 bits JUCE stores floats, so the
            // samples come back exactly and the tests can compare them without a tolerance.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.getFile().createOutputStream().release(), 48000.0, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (ramp, 0, fileLength);
        }
        formats.registerBasicFormats();
        EXPECT_TRUE (source.open (formats, file.getFile()));
    }

    // Declared first and so destroyed last: the source lets go of the file before the temporary
    // file is deleted.
    juce::TemporaryFile file { ".wav" };
    juce::AudioFormatManager formats;
    ARATestAudioSourceHost source;
    const PluginARAAudioAccessControllerInterface& audio = LoudnessARATestDocument::getAudioAccessInterface();
};

struct ReadCase
{
    const char* label;
    int64_t previousStart, previousCount; // a read of the same reader before, when the count is > 0
    int64_t position, count;
    // failReads is handed to the source, while nullRightChannel only replaces the right
    // destination pointer.
    bool failReads, nullRightChannel;
    int64_t firstFileSample; // the file sample at the first position that is not silent
    // Counted in samples from each end of the destination. Position -3 with count 6 gives 3
    // leading zeros and then file samples 0 to 2.
    int leadingSilence, trailingSilence;
    bool result;
};
} // namespace

TEST_F (TestHostAudio, ReadsFillTheWholeDestination)
{
    // After a read of 0 to 20 the reader stands at 20. A position up to 8 before that end is moved
    // to it, so 17 and 12 both deliver from sample 20, while 11 is 9 before and is served from 11.
    // A position after the end is not moved.
    const ReadCase cases[] = {
        { "a plain read", 0, 0, 10, 5, false, false, 10, 0, 0, true },
        { "3 before the previous end continues it", 0, 20, 17, 5, false, false, 20, 0, 0, true },
        { "8 before the previous end continues it", 0, 20, 12, 5, false, false, 20, 0, 0, true },
        { "9 before the previous end is served as asked", 0, 20, 11, 5, false, false, 11, 0, 0, true },
        { "after the previous end is served as asked", 0, 20, 25, 5, false, false, 25, 0, 0, true },
        { "a negative position is silent first", 0, 0, -3, 6, false, false, 0, 3, 0, true },
        { "past the end of the file is silent", 0, 0, 98, 5, false, false, 98, 0, 3, true },
        { "far before the file is all silent", 0, 0, -50, 5, false, false, 0, 5, 0, true },
        { "failing reads are silent", 0, 0, 10, 5, true, false, 0, 5, 0, false },
        { "a null channel is left alone", 0, 0, 10, 5, false, true, 10, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        source.failReads = c.failReads;
        source.countAccesses = true;
        source.accessCount = 0;
        // Each case has its own reader, so the end of one case's reads can't shift the position of
        // the next.
        auto reader = audio.createAudioReaderForSource (nullptr, source.getHostRef(), false);
        std::vector<float> previous ((size_t) std::max<int64_t> (1, c.previousCount));
        // The earlier read only has to move the reader's position, so its right channel can be
        // null.
        void* previousChannels[] = { previous.data(), nullptr };
        if (c.previousCount > 0)
            audio.readAudioSamples (nullptr, reader, c.previousStart, c.previousCount, previousChannels);

        // Three channels for a two-channel source: the third is never touched.
        std::vector<std::vector<float>> channels (3, std::vector<float> ((size_t) c.count, untouched));
        void* pointers[] = { channels[0].data(), c.nullRightChannel ? nullptr : channels[1].data(), channels[2].data() };
        EXPECT_EQ (audio.readAudioSamples (nullptr, reader, c.position, c.count, pointers), c.result);
        audio.destroyAudioReader (nullptr, reader);

        for (int channel = 0; channel < 3; ++channel)
        {
            for (int i = 0; i < (int) c.count; ++i)
            {
                // With count 5 and 3 trailing, samples 2 to 4 are silent. A failing read is
                // described as 5 leading zeros out of 5.
                const bool silent = i < c.leadingSilence || i >= (int) c.count - c.trailingSilence;
                // The file index starts at the first sample that isn't silent: for position -3, i
                // = 3 gives file sample 0 + 3 - 3 = 0.
                float expected = silent ? 0.0f : fileSample (channel, (int) c.firstFileSample + i - c.leadingSilence);
                if (channel == 2 || (channel == 1 && c.nullRightChannel))
                    expected = untouched;
                EXPECT_EQ (channels[(size_t) channel][(size_t) i], expected) << "channel " << channel << ", sample " << i;
            }
        }
        // Creating the reader and every read counted.
        EXPECT_EQ (source.accessCount, c.previousCount > 0 ? 3 : 2);
    }
    // The fixture is new for this test, so the count is exactly one reader for each case.
    EXPECT_EQ (source.readerCreateCount, (int) std::size (cases));
    EXPECT_EQ (source.liveReaderCount, 0);
}

TEST_F (TestHostAudio, ReadersFor64BitSamplesFillDoubles)
{
    // The last argument selects 64-bit samples. The destinations are plain void pointers, so their
    // element type has to match what the reader was created with.
    auto reader = audio.createAudioReaderForSource (nullptr, source.getHostRef(), true);
    std::vector<double> left (4, untouched), right (4, untouched);
    void* pointers[] = { left.data(), right.data() };
    EXPECT_TRUE (audio.readAudioSamples (nullptr, reader, 98, 4, pointers));
    audio.destroyAudioReader (nullptr, reader);
    // The expected values are floats widened to double, because the file holds floats: 0.099f as a
    // double is not the double 0.099. The last two positions lie past the end and are zeroed.
    EXPECT_THAT (left, ::testing::ElementsAre ((double) fileSample (0, 98), (double) fileSample (0, 99), 0.0, 0.0));
    EXPECT_EQ (right[1], (double) fileSample (1, 99));
}

TEST (TestHostArchive, WritesAndReadsFollowTheHostRules)
{
    const auto& archiving = LoudnessARATestDocument::getArchivingInterface();
    LoudnessARATestArchive archive;
    const auto writer = archive.getWriterRef();
    const auto reader = archive.getReaderRef();
    const uint8_t data[] = { 1, 2, 3, 4, 5 };

    // Writing 4 bytes at position 10 of an empty archive grows it to 14 and fills the gap with
    // zeros.
    EXPECT_TRUE (archiving.writeBytesToArchive (nullptr, writer, 10, 4, data));
    EXPECT_EQ (archive.bytes, (std::vector<uint8_t> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4 }));
    EXPECT_EQ (archive.writeCount, 1);
    EXPECT_EQ (archive.lastWritePosition, 10);
    EXPECT_EQ (archive.lastWriteLength, 4);

    struct WriteCase
    {
        const char* label;
        size_t position, length;
        const uint8_t* buffer;
        bool result;
        // The failure text outlasts later successes: the second and fourth rows succeed and still
        // see the text of the row before.
        const char* failure;
        size_t sizeAfter;
    };
    // The rows share one archive and depend on their order, as each size follows from the rows
    // before: 14, then 20 after the empty write at 20, then unchanged. In the third row, max - 1
    // plus 4 wraps round to 2, which a plain comparison of the end with the size would accept.
    const WriteCase writes[] = {
        { "a null buffer with bytes to write fails", 0, 5, nullptr, false, "null buffer", 14 },
        { "a null buffer with nothing to write grows the archive", 20, 0, nullptr, true, "null buffer", 20 },
        { "a write whose end wraps fails", std::numeric_limits<size_t>::max() - 1, 4, data, false, "position overflow", 20 },
        { "a write over earlier bytes replaces them", 0, 2, data, true, "position overflow", 20 },
    };
    for (const auto& w : writes)
    {
        SCOPED_TRACE (w.label);
        const int countBefore = archive.writeCount;
        EXPECT_EQ (archiving.writeBytesToArchive (nullptr, writer, w.position, w.length, w.buffer), w.result);
        // A refused write counts as well, and its length is recorded like that of a successful
        // one.
        EXPECT_EQ (archive.writeCount, countBefore + 1);
        EXPECT_EQ (archive.lastWriteLength, (int64_t) w.length);
        EXPECT_EQ (archive.lastWriteFailure, w.failure);
        EXPECT_EQ (archive.bytes.size(), w.sizeAfter);
    }
    EXPECT_EQ (archive.bytes[1], 2);
    EXPECT_FALSE (archiving.writeBytesToArchive (nullptr, nullptr, 0, 1, data));

    uint8_t read[4] = {};
    EXPECT_EQ (archiving.getArchiveSize (nullptr, reader), 20u);
    // Reading nothing at the very end is allowed, one byte from there is not. In the third read
    // the end wraps to 1, which must not pass as inside the archive.
    EXPECT_TRUE (archiving.readBytesFromArchive (nullptr, reader, 20, 0, read));
    EXPECT_FALSE (archiving.readBytesFromArchive (nullptr, reader, 20, 1, read));
    EXPECT_FALSE (archiving.readBytesFromArchive (nullptr, reader, std::numeric_limits<size_t>::max(), 2, read));
    EXPECT_TRUE (archiving.readBytesFromArchive (nullptr, reader, 10, 4, read));
    EXPECT_THAT (read, ::testing::ElementsAre (1, 2, 3, 4));
    // Without an archive ref the size is 0, and even a read of zero bytes fails.
    EXPECT_EQ (archiving.getArchiveSize (nullptr, nullptr), 0u);
    EXPECT_FALSE (archiving.readBytesFromArchive (nullptr, nullptr, 0, 0, read));
}

TEST (TestHostDocument, UsesThePlugInsFactoryAndRemovesOnlyWhatItMade)
{
    {
        LoudnessARATestDocument document ("Product");
        EXPECT_NE (document.documentControllerRef, nullptr);
        EXPECT_STREQ (document.factory.factoryID, "com.ZarnitSoftware.ZarnitCorvalen.factory");
        // An archive the host has no ID for reports the plug-in's own.
        EXPECT_STREQ (LoudnessARATestDocument::getArchivingInterface().getDocumentArchiveID (
                          reinterpret_cast<PluginARAArchivingControllerHostRef> (&document), nullptr),
                      "com.ZarnitSoftware.ZarnitCorvalen.aradocumentarchive.1");
    }
    // A document that made nothing destroys its controller without an edit cycle.
    RecordingARABehaviour::reset();
    {
        // The inner scope ends the document's life before the log is taken, so its destruction is
        // part of what is checked.
        LoudnessARATestDocument document ("Empty", getRecordingARAFactory());
        // A null ref stands for a sequence that was never made. Destroying the document has to
        // skip it, or more than the one event would be logged.
        document.regionSequenceRefs.push_back (nullptr);
    }
    EXPECT_EQ (ARAEventLog::get().take(), std::vector<std::string> { "destroy document" });
}

TEST (ARAStateChangeCounter, CountsOnlyNonParameterStateChanges)
{
    using Details = juce::AudioProcessorListener::ChangeDetails;
    ARAStateChangeCounter counter;
    // Both flags are set in one call, which still counts once. The processor is null, so the
    // counter has to decide from the details alone.
    counter.audioProcessorChanged (nullptr, Details().withNonParameterStateChanged (true).withParameterInfoChanged (true));
    EXPECT_EQ (counter.count, 1);
    counter.audioProcessorChanged (nullptr, Details().withParameterInfoChanged (true));
    counter.audioProcessorChanged (nullptr, Details().withLatencyChanged (true));
    EXPECT_EQ (counter.count, 1);
}
