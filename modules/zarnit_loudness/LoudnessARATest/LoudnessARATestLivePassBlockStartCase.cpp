/*
 * The case renders one started clip from its own first sample, then again from host blocks that
 * begin before it, and expects the same samples within a peak difference of 1e-6.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <mutex>
#include <sstream>

// A live clip levels its own material from its own start: where the host's blocks happen to
// begin must not shift or change what it plays, not even by a rounding step.
void LoudnessARATest::runARALivePassHostBlockStartTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Live Pass Block Start", "live-pass-block-start");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    startARATargetWhenReady (clip.processor, playbackRegionTarget);

    const auto renderBlock = [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
    { clip.processTargetBlock (playbackRegionTarget, clip.processor, block, position); };
    const auto liveReference = renderInBlocks (clip.channelCount, clip.renderSampleCount, clip.blockSize, renderBlock, 0);

    constexpr int hostBlockSize = 1024;
    constexpr float peakLimit = 1e-6f;
    const int engineBlockSize = playbackRegionTarget->getLoudness().getBlocksize();
    // The clip's first sample falls on the last sample of a host block, then half an engine block
    // before the block's end, then in its middle.
    for (const int offset : { hostBlockSize - 1, hostBlockSize - engineBlockSize / 2, hostBlockSize / 2 })
    {
        // The render starts offset samples early and is that much longer, so its sample at index
        // offset is the clip's first. With 512, index 512 of the shifted render is compared with
        // index 0 of the reference.
        const auto shiftedRender = renderInBlocks (clip.channelCount, offset + clip.renderSampleCount, hostBlockSize,
                                                   renderBlock, -offset);
        const auto delta = getRenderDelta (shiftedRender, offset, liveReference, clip.sampleCount);
        std::ostringstream text;
        text << "PlaybackRegion live from a host block starting " << offset
             << " samples before it versus one starting with it: peakDelta=" << delta.peak << "/" << peakLimit
             << ", rmsDelta=" << delta.rms;
        LOUDNESS_ARA_TEST_EXPECT (delta.peak <= peakLimit, text.str());
    }
}
