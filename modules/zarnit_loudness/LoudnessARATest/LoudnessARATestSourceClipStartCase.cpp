/*
 * Checks that moving a clip's start ahead of its source delays the processed source audio without
 * altering it. The started source is first rendered with the clip aligned, and that render is the
 * reference once the clip has moved. The same comparison runs again after the commit, with a
 * reference copied from the committed render. Both times the lead-in must be silent and the rest
 * must match the reference shifted by that lead-in.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <mutex>
#include <string>

void LoudnessARATest::runARASourceClipStartTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Source Clip Start", "source-clip-start");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    const int leadingSampleCount = 512;
    // The clip keeps its length but starts 512 samples early, so the last 512 source samples fall
    // outside it and cannot be compared.
    const int comparedSampleCount = clip.sampleCount - leadingSampleCount;

    const auto expectLevelUnderEarlyClip = [&] (const juce::AudioBuffer<float>& reference, const std::string& label)
    {
        const auto render = renderARAClipTarget (clip, audioSourceTarget);
        const float leadInPeak = render.getMagnitude (0, leadingSampleCount);
        LOUDNESS_ARA_TEST_EXPECT (leadInPeak == 0.0f,
                                  label + " is silent until its source starts: peak=" + std::to_string (leadInPeak));
        // Render sample 512 is matched with reference sample 0, 513 with 1, and so on.
        expectRenderMatches (render, leadingSampleCount, reference, comparedSampleCount,
                             label + " versus the level under a clip starting with its source");
    };

    // Every render of the source passes through the clip, so the clip's placement decides what sounds when.
    const auto notStartedRender = renderARAClipTarget (clip, audioSourceTarget);
    startARATargetWhenReady (clip.processor, audioSourceTarget);
    const auto startedRender = renderARAClipTarget (clip, audioSourceTarget);
    // Without a clear difference here, a later match could come from unprocessed audio.
    expectRenderDiffers (startedRender, 0, notStartedRender, comparedSampleCount, "started AudioSource versus source audio", 0.01f);

    // The clip begins 512 source samples before the source and ends as far before the source's end.
    auto& document = clip.document;
    const auto regionName = clip.name + " Playback Region";
    // At 48000 Hz the offset would be -512 / 48000, about -0.0107 seconds; the check after the
    // edit requires it to convert back to exactly -512 samples.
    auto properties = makeARAPlaybackRegionProperties (regionName.c_str(), -leadingSampleCount / clip.sampleRate,
                                                       clip.sampleCount / clip.sampleRate, 0.0);
    properties.regionSequenceRef = document.regionSequenceRef;
    document.edit ([&]
    {
        document.interfaceStruct->updatePlaybackRegionProperties (document.documentControllerRef, document.playbackRegionRef,
                                                                  &properties);
    });
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getStartInAudioModificationSamples() == -leadingSampleCount,
                              "playbackRegionTarget->getStartInAudioModificationSamples() == -leadingSampleCount");
    expectLevelUnderEarlyClip (startedRender, "started AudioSource under a clip starting before it");

    commitARATargetWhenReady (clip.processor, audioSourceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    const auto frozenReference = copyCommittedARARender (audioSourceTarget, clip.channelCount, 0, comparedSampleCount);
    expectLevelUnderEarlyClip (frozenReference, "frozen AudioSource under a clip starting before it");
}
