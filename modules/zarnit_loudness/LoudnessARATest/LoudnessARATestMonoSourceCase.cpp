/*
 * Plays a clip with a mono source through an ARA processor and checks that both channels carry
 * identical, audible sound whichever target holds the processing. Each target in turn is rendered
 * before it starts, while it runs, once frozen, and after the document is saved and reopened; it
 * is then stopped so the next target begins from unprocessed playback. Problems with level or
 * channels gather in one string that is checked after the loop. A second pass freezes the clip and
 * confirms that save, reopen and reload leave the stereo bus layouts alone.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>

void LoudnessARATest::runARAMonoSourceTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Mono Source", "mono-source");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL, true))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* regionSequenceTarget = clip.regionSequenceTarget;

    // Failing stages are collected rather than thrown, so that one run shows all of them.
    std::ostringstream stageFailures;
    // Renders the clip with the target in its present state and returns the audio, so the caller
    // can compare stages. The reference is the render the result must differ from; null skips that
    // check.
    const auto renderAndCheckStage = [&] (LoudnessARATarget* target, const std::string& label,
                                          const juce::AudioBuffer<float>* reference)
    {
        auto render = renderARAClipTarget (clip, target);
        float channelDelta = 0.0f;
        for (int i = 0; i < clip.sampleCount; ++i)
            channelDelta = std::max (channelDelta, std::abs (render.getSample (0, i) - render.getSample (1, i)));
        const float leftPeak = render.getMagnitude (0, 0, clip.sampleCount);
        // Without a reference the delta is set to 1.0, well above the 0.001 limit below, so a
        // stage that has nothing to differ from cannot fail on it.
        const float deltaFromInput = reference != nullptr ? getRenderDelta (render, 0, *reference, clip.sampleCount).peak : 1.0f;
        // The channels must match exactly, sample for sample, while level and change need just a
        // peak above 0.001, about -60 dB relative to full scale.
        if (leftPeak <= 0.001f || ! (channelDelta == 0.0f) || deltaFromInput <= 0.001f)
            stageFailures << label << " (leftPeak=" << leftPeak << ", channelDelta=" << channelDelta
                          << ", delta from input=" << deltaFromInput << "); ";
        return render;
    };

    for (size_t index = 0; index < clip.targets.size(); ++index)
    {
        auto* target = clip.targets[index];
        const std::string name = ARAClipDocument::targetLabels[index];
        // A clip's frozen result lives in its modification.
        LoudnessARATarget* resultTarget = target == playbackRegionTarget ? audioModificationTarget : target;

        // Taken before the target is attached or started, this is the baseline the later stages
        // must differ from.
        const auto notStartedRender = renderAndCheckStage (target, name + " not started", nullptr);
        runOnMessageThreadAndWait ([&]
        {
            clip.processor.prepareToPlay (clip.sampleRate, clip.blockSize);
            clip.processor.setARATargetAttached (target);
        });
        // Declared inside the loop, so the target is detached at the end of its own pass, after
        // the stop below, or sooner if the pass is left early.
        const juce::ScopeGuard detach { [&] { runOnMessageThreadAndWait ([&] { clip.processor.setARATargetAttached (nullptr); }); } };

        startARATargetWhenReady (clip.processor, target);
        const auto startedRender = renderAndCheckStage (target, name + " started", &notStartedRender);
        commitARATargetWhenReady (clip.processor, target);
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ resultTarget }), "waitUntilARATargetsReady({ resultTarget })");
        const auto frozenStageRender = renderAndCheckStage (target, name + " frozen", &notStartedRender);

        LoudnessARATestArchive archive;
        LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
        LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
        // The target pointers were taken before the reopen and are used again here, so the case
        // depends on reopening keeping those objects in place.
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, regionSequenceTarget, resultTarget }),
                                  "waitUntilARATargetsReady({ audioSourceTarget, regionSequenceTarget, resultTarget })");
        const auto reopenedRender = renderAndCheckStage (target, name + " reopened frozen", &notStartedRender);
        // Both the live pass and the first frozen pass are held against the reopened result, so a
        // change in either freezing or restoring shows up.
        expectRenderMatches (startedRender, 0, reopenedRender, clip.sampleCount, name + " started, against its reopened Freeze");
        expectRenderMatches (frozenStageRender, 0, reopenedRender, clip.sampleCount, name + " frozen, against its reopened Freeze");

        stopARATargets (clip.processor, { target });
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    }
    LOUDNESS_ARA_TEST_EXPECT (stageFailures.str().empty(),
                              "mono source plays in both channels at every stage, except: " + stageFailures.str());

    // An instance showing the mono clip keeps the host's stereo buses through Freeze, a reopen
    // and the clip's reload.
    runOnMessageThreadAndWait ([&] { clip.processor.setARATargetAttached (playbackRegionTarget); });
    const juce::ScopeGuard detach { [&] { runOnMessageThreadAndWait ([&] { clip.processor.setARATargetAttached (nullptr); }); } };
    // Read once the clip is attached, so the stereo check below already covers what attaching does
    // to the buses.
    const auto hostInputLayout = clip.processor.getChannelLayoutOfBus (true, 0);
    const auto hostOutputLayout = clip.processor.getChannelLayoutOfBus (false, 0);
    LOUDNESS_ARA_TEST_EXPECT (hostInputLayout == juce::AudioChannelSet::stereo() && hostOutputLayout == juce::AudioChannelSet::stereo(),
                              "hostInputLayout == AudioChannelSet::stereo() && hostOutputLayout == AudioChannelSet::stereo()");
    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }),
                              "waitUntilARATargetsReady({ audioModificationTarget })");
    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, audioModificationTarget }),
                              "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTarget })");
    // The load is requested on the message thread and waited for from here; the layouts are read
    // after it, when a switch to the clip's mono format would show.
    runOnMessageThreadAndWait ([&] { playbackRegionTarget->requestLoad (&clip.processor, false); });
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    const auto inputLayout = clip.processor.getChannelLayoutOfBus (true, 0);
    const auto outputLayout = clip.processor.getChannelLayoutOfBus (false, 0);
    LOUDNESS_ARA_TEST_EXPECT (inputLayout == hostInputLayout && outputLayout == hostOutputLayout,
                              "instance attached to a mono clip keeps the host's bus layouts: input="
                                  + inputLayout.getDescription().toStdString() + ", output=" + outputLayout.getDescription().toStdString());
}
