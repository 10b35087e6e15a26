/*
 * Moves a clip to a span whose ends fall between samples and checks that the audio read through it
 * is still the source's samples, bit for bit. The source span is read once straight from the
 * host's reader as the reference. Two results are measured against it: the render of the audio
 * source target before its level is started, and the input the started track composes from the
 * clip.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <mutex>

void LoudnessARATest::runARAOffGridClipTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Off Grid Clip", "off-grid-clip");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& document = clip.document;
    const double rate = clip.sampleRate;

    // A span and a position between samples: 8192.4 samples from source sample 2048.3, at 1024.
    const auto regionName = clip.name + " Playback Region";
    // With each end taken to the nearest sample, the source runs from 2048 to 10241 (2048.3 +
    // 8192.4 = 10240.7), which is 8193 samples. The timeline runs from 1024 to 9216 (9216.4),
    // which is 8192. The checks below rely on that one sample of difference.
    auto properties = makeARAPlaybackRegionProperties (regionName.c_str(), 2048.3 / rate, 8192.4 / rate, 1024.0 / rate);
    properties.regionSequenceRef = document.regionSequenceRef;
    document.edit ([&]
    { document.interfaceStruct->updatePlaybackRegionProperties (document.documentControllerRef, document.playbackRegionRef, &properties); });

    auto* region = clip.playbackRegionTarget;
    const auto playbackRange = region->getSampleRange (rate);
    const int playedSampleCount = (int) playbackRange.getLength();
    const int64_t sourceStart = region->getStartInAudioModificationSamples();
    const int64_t sourceSampleLength = region->getEndInAudioModificationSamples() - sourceStart;
    const int64_t timelineStart = 1024;
    LOUDNESS_ARA_TEST_EXPECT (playbackRange.getStart() == timelineStart, "playbackRange.getStart() == timelineStart");
    LOUDNESS_ARA_TEST_EXPECT (sourceSampleLength == playedSampleCount + 1, "sourceSampleLength == playedSampleCount + 1");

    // The reference is as long as the clip plays on the timeline, so the one extra source sample
    // is left out.
    juce::AudioBuffer<float> sourceAudio (clip.channelCount, playedSampleCount);
    bool sourceRead = false;
    {
        auto& host = clip.audioSourceHost;
        const std::lock_guard<std::mutex> readLock (host.readMutex);
        sourceRead = host.reader->read (sourceAudio.getArrayOfWritePointers(), clip.channelCount, sourceStart, playedSampleCount);
    }
    LOUDNESS_ARA_TEST_EXPECT (sourceRead, "sourceRead");

    const auto sourceRender = renderARAClipTarget (clip, clip.audioSourceTarget);
    const float sourceDelta = getRenderDelta (sourceRender, (int) timelineStart, sourceAudio, playedSampleCount).peak;
    // The limit is exactly zero: a shift by one sample or any interpolation towards the fractional
    // start would show here.
    LOUDNESS_ARA_TEST_EXPECT (sourceDelta == 0.0f,
                              "level not started under a clip over a span between samples versus source audio: peakDelta="
                                  + std::to_string (sourceDelta));

    startARATargetWhenReady (clip.processor, clip.regionSequenceTarget);
    auto* regionSequenceTarget = clip.regionSequenceTarget;
    juce::AudioBuffer<float> trackInput (clip.channelCount, playedSampleCount);
    // Cleared first, so a sample the read leaves unwritten counts as silence and not as chance
    // memory.
    trackInput.clear();
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().readARASourceSamples (trackInput, 0, playedSampleCount),
                              "regionSequenceTarget->getAudioFile()->readARASourceSamples(trackInput, 0, playedSampleCount)");
    // Position 0 of the track's input is matched with the clip's first sample, although the clip
    // sits at 1024 on the timeline.
    const float trackDelta = getRenderDelta (trackInput, 0, sourceAudio, playedSampleCount).peak;
    LOUDNESS_ARA_TEST_EXPECT (trackDelta == 0.0f,
                              "track input composed from a clip over a span between samples versus source audio: peakDelta="
                                  + std::to_string (trackDelta));
}
