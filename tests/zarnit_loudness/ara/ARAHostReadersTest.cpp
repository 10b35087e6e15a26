/*
 * Checks what comes back when host audio is read, first from one source through
 * ARAHostSourceReader, then from clips mixed by ARARegionSequenceReader. The sources hold ramps,
 * so a sample's value gives its source index and its sign the channel, and expected results are
 * computed from positions. A source has to be added to the document and granted access with
 * setAccess before a read of it can succeed. Positions in the mixed reader count from its earliest
 * clip, not from the start of the host's timeline.
 */
#include "ARAModelFixture.h"
#include "support/SampleRate.h"
#include "zarnit_loudness/ara/ARAHostSourceReader.h"
#include "zarnit_loudness/ara/ARARegionSequenceReader.h"

#include <functional>

namespace
{

// Clip times go to the host interface in seconds while the tests are stated in samples, so the
// rate decides the length: the same count at 2 * rate lasts half as long.
double seconds (int64_t samples, double sampleRate = rate)
{
    return (double) samples / sampleRate;
}

struct ARAHostReaders : ARAModelFixture
{
    // A clip playing source samples [sourceStart, sourceStart + length) from playbackStart, the
    // playback length scaled by stretch (reader samples at the given rate).
    LoudnessARAPlaybackRegion* clip (LoudnessARAAudioSource* source, int64_t sourceStart, int64_t length, int64_t playbackStart,
                                     double playbackRate = rate, uint32_t flags = 0)
    {
        if (track == nullptr)
            track = addTrack ("track");
        // One length serves as both source and playback duration, so the times never stretch a
        // clip, and playbackRate converts the start alone. In a reader at 2 * rate, 100 source
        // samples therefore last 200 reader samples.
        return addClip (source, track,
                        { seconds (sourceStart), seconds (length), seconds (playbackStart, playbackRate),
                          seconds (length), flags });
    }

    ARARampSource& stereoRamp = makeHostSource (2, 1000, rate);
    ARARampSource& monoRamp = makeHostSource (1, 1000, rate);
    PluginARARegionSequenceRef track = nullptr;
};

// What a read should give at destination channel c, output sample k.
using Expected = std::function<float (int channel, int k)>;
} // namespace

// The host's counters follow the reader's life: none created before access, one while access
// lasts, none alive once it is withdrawn, and a second created after it is granted again.
TEST_F (ARAHostReaders, AHostReaderExistsOnlyWhileAccessIsGranted)
{
    auto* source = addSource (stereoRamp, "source");
    ARAHostSourceReader reader (*source);
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    auto* const* channels = reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers());

    // Until the host grants access, reads are silent and fail, and no host reader is made.
    buffer.setSample (0, 0, 5.0f);
    EXPECT_FALSE (reader.readSamples (channels, 2, 0, 10, 16));
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (stereoRamp.host.readerCreateCount.load(), 0);

    setAccess (source, true);
    EXPECT_TRUE (reader.readSamples (channels, 2, 0, 10, 16));
    EXPECT_EQ (buffer.getSample (0, 0), rampSample (0, 10));
    EXPECT_EQ (buffer.getSample (1, 15), rampSample (1, 25));
    EXPECT_EQ (stereoRamp.host.liveReaderCount.load(), 1);

    // One channel asked for: the other lands in the reader's scratch.
    EXPECT_TRUE (reader.readSamples (channels, 1, 4, 0, 8));
    // The offset of 4 applies to the destination only: source sample 0 lands at index 4 as 0.001.
    EXPECT_EQ (buffer.getSample (0, 4), rampSample (0, 0));

    setAccess (source, false);
    EXPECT_EQ (stereoRamp.host.liveReaderCount.load(), 0);
    EXPECT_FALSE (reader.readSamples (channels, 2, 0, 10, 16));
    // This sample still held -0.026 from the first successful read, so zero shows that the failed
    // read cleared the buffer.
    EXPECT_EQ (buffer.getSample (1, 15), 0.0f);

    setAccess (source, true);
    EXPECT_TRUE (reader.readSamples (channels, 2, 0, 10, 16));
    EXPECT_EQ (stereoRamp.host.readerCreateCount.load(), 2);
}

TEST_F (ARAHostReaders, TrackReadsMixTheirClips)
{
    auto* stereo = addSource (stereoRamp, "stereo");
    auto* mono = addSource (monoRamp, "mono");
    setAccess (stereo, true);
    setAccess (mono, true);

    struct Case
    {
        const char* label;
        // A function, so that clips are added when their case runs. Clips of earlier cases stay on
        // the track, but the reader is handed just the ones returned here.
        std::function<std::vector<PluginARAPlaybackRegion*>()> clips;
        double readerRate;
        int channels;
        int64_t start, count;
        juce::int64 expectedLength;
        Expected expected;
    };
    // For the overlap, clips at 1000 and 1050 begin at reader samples 0 and 50 and the last ends
    // at 150; a read from 40 meets the second clip at k = 10. At twice the source rate, k = 1
    // falls on source position 200.5, which gives 0.2015 on the left.
    const Case cases[] = {
        { "past the end: the missing samples are silent",
          [&] { return std::vector<PluginARAPlaybackRegion*> { clip (stereo, 0, 100, 0) }; }, rate, 2, 90, 20, 100,
          [] (int c, int k) { return k < 10 ? rampSample (c, 90 + k) : 0.0f; } },
        { "a window that starts late in the source reads its own samples",
          [&] { return std::vector<PluginARAPlaybackRegion*> { clip (stereo, 500, 100, 0) }; }, rate, 2, 10, 20, 100,
          [] (int c, int k) { return rampSample (c, 510 + k); } },
        { "a mono source plays on both sides; a third channel stays silent",
          [&] { return std::vector<PluginARAPlaybackRegion*> { clip (mono, 0, 100, 0) }; }, rate, 3, 0, 50, 100,
          [] (int c, int k) { return c < 2 ? rampSample (0, k) : 0.0f; } },
        { "overlapping clips are summed on the timeline of the earliest",
          [&] { return std::vector<PluginARAPlaybackRegion*> { clip (stereo, 0, 100, 1000), clip (stereo, 300, 100, 1050) }; },
          rate, 2, 40, 20, 150,
          [] (int c, int k) { return rampSample (c, 40 + k) + (k >= 10 ? rampSample (c, 300 + k - 10) : 0.0f); } },
        { "a stretched clip is left out",
          [&] {
              // Both clips cover the same samples, so mixing in the stretched one would double
              // every value.
              return std::vector<PluginARAPlaybackRegion*> { clip (stereo, 0, 100, 0),
                                                             clip (stereo, 0, 100, 0, rate, PLUGIN_ARA_TRANSFORMATION_TIMESTRETCH) };
          },
          rate, 2, 0, 100, 100, [] (int c, int k) { return rampSample (c, k); } },
        { "a track at twice the source rate interpolates between source samples",
          [&] { return std::vector<PluginARAPlaybackRegion*> { clip (stereo, 200, 100, 0, 2 * rate) }; }, 2 * rate, 2, 0, 40, 200,
          [] (int c, int k) { return (c == 0 ? 1.0f : -1.0f) * (float) (200 + k * 0.5 + 1) / 1000.0f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ARARegionSequenceReader reader (c.readerRate, c.channels, c.clips());
        EXPECT_EQ (reader.lengthInSamples, c.expectedLength);
        juce::AudioBuffer<float> buffer (c.channels, (int) c.count);
        // No expected value is 7, so a sample the reader leaves unwritten shows, as in the silent
        // third channel.
        for (int channel = 0; channel < c.channels; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 7.0f, (int) c.count);
        EXPECT_TRUE (reader.readSamples (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), c.channels, 0, c.start,
                                         (int) c.count));
        for (int channel = 0; channel < c.channels; ++channel)
            for (int k = 0; k < (int) c.count; ++k)
                ASSERT_NEAR (buffer.getSample (channel, k), c.expected (channel, k), 1.0e-6f) << "channel " << channel << ", sample " << k;
    }
}

// The clips cover [0, 100) and [50, 150) of the reader, so the one part is [50, 100), with both
// clips in it.
TEST_F (ARAHostReaders, OverlapsBecomePartsWithEveryCoveringClip)
{
    auto* stereo = addSource (stereoRamp, "stereo");
    setAccess (stereo, true);
    auto* first = clip (stereo, 0, 100, 1000);
    auto* second = clip (stereo, 300, 100, 1050);
    ARARegionSequenceReader reader (rate, 2, { first, second });

    LoudnessAudioFileParts parts;
    ASSERT_TRUE (reader.fillParts (parts));
    ASSERT_EQ (parts.segments.size(), 2u);
    EXPECT_EQ (parts.segments[1].start, 50);
    EXPECT_EQ (parts.segments[1].end, 150);
    ASSERT_EQ (parts.parts.size(), 1u);
    const auto& part = parts.parts[0];
    EXPECT_EQ (part.start, 50);
    EXPECT_EQ (part.end, 100);
    ASSERT_EQ (part.sources.size(), 2u);
    // The key is the address of the base object. Casting the derived pointer straight to an
    // integer could give another address if the base does not lie at its start.
    EXPECT_EQ (part.sources[0].key, (int64_t) reinterpret_cast<intptr_t> (static_cast<PluginARAPlaybackRegion*> (first)));
    EXPECT_TRUE (part.sources[1].processed.samples.getNumSamples() == 0);
    // Each source holds its clip alone over the part.
    EXPECT_EQ (part.sources[0].unprocessed.samples.getSample (0, 0), rampSample (0, 50));
    EXPECT_EQ (part.sources[1].unprocessed.samples.getSample (1, 49), rampSample (1, 349));

    // One clip alone gives no parts; a failing host read fails the read.
    ARARegionSequenceReader single (rate, 2, { first });
    // The same parts object is filled again, so being empty also shows that the earlier segments
    // were dropped.
    ASSERT_TRUE (single.fillParts (parts));
    EXPECT_TRUE (parts.isEmpty());
    stereoRamp.host.failReads = true;
    juce::AudioBuffer<float> buffer (2, 10);
    EXPECT_FALSE (single.readSamples (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), 2, 0, 0, 10));
}
