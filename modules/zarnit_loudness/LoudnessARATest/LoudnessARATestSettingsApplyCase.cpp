/*
 * Checks that resetting a target while its commit is pending returns it to passing its input
 * through, and then what a reopened document brings back. One clip document serves the whole run:
 * a render taken before any start is the reference, then each target is started, committed, marked
 * stale, reset with a new block size, rendered and reopened. A setting is changed between save and
 * reopen, so the value found afterwards shows whether the archive supplied it. The clip then
 * repeats the reset through the processor's attached target, with the level compared in place of
 * the block size.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestArchive.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <cmath>
#include <mutex>
#include <sstream>

// A Settings Apply that invalidates a target's analysis (a new block size) resets the target to
// pass its input through, and a reopen gives the source and the clip the applied setting again;
// a preset reset applied to a clip through its processor does the same and survives a reopen.
void LoudnessARATest::runARASettingsApplyTest()
{
    // Held by a local until the function returns, so it covers the early return as well as every
    // save and reopen.
    const auto caseLock = lockARACase (__func__);
    // Three distinct values tell where a block size came from: 2048 is applied by the reset, 512
    // is written after the save, and 1024 is what each target is left with. Being constexpr, they
    // can be read in the lambdas below that capture only a pointer.
    constexpr float appliedBlockSize = 2048.0f;
    constexpr float keptBlockSize = 512.0f;
    constexpr float neutralBlockSize = 1024.0f;

    ARAClipDocument clip ("Settings Apply", "settings-apply");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& processor = clip.processor;
    // These pointers, and the settings reached through them, are used again after every reopen, so
    // a reopen has to leave the target objects in place.
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* regionSequenceTarget = clip.regionSequenceTarget;

    // Start, Freeze, Unfreeze: committed, its commit pending, playing live.
    const auto startFreezeAndUnfreeze = [&] (LoudnessARATarget* target)
    {
        startARATargetWhenReady (processor, target);
        commitARATarget (processor, target);
        // Marking the committed target stale is what makes its commit pending; the check confirms
        // the state that the reset is meant to clear.
        runOnMessageThreadAndWait ([&] { processor.markARATargetStale (target); });
        LOUDNESS_ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");
    };
    const auto expectInputPassesThrough = [] (LoudnessARATarget* target, const std::string& label)
    {
        const auto stage = target->getARATargetStage();
        // The comparison is by order, so a state past OPTIMIZATION_OPTIMIZED also counts as
        // optimized and fails the check.
        const bool optimized = target->getLoudness().getOptimizationState() >= LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED;
        LOUDNESS_ARA_TEST_EXPECT (stage == ARA_TARGET_STAGE_NONE && ! optimized,
                                  label + " passes its input through again: stage=" + std::to_string ((int) stage) + ", committed="
                                      + std::to_string (stage == ARA_TARGET_STAGE_STARTED ? 1 : 0)
                                      + ", optimized=" + std::to_string (optimized ? 1 : 0));
    };
    const auto saveAndReopen = [&] (const std::function<void()>& betweenSaveAndReopen)
    {
        LoudnessARATestArchive archive;
        LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
        // Runs once the archive is written, so whatever it changes is absent from the saved state.
        betweenSaveAndReopen();
        LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    };

    const auto sourceAudio = renderARAClipTarget (clip, audioSourceTarget);
    const char* const labels[] = { "AudioSource", "PlaybackRegion", "RegionSequence" };
    // The index pairs labels with clip.targets, so the targets must come in the order source,
    // clip, track and number no more than three.
    for (size_t targetIndex = 0; targetIndex < clip.targets.size(); ++targetIndex)
    {
        auto* target = clip.targets[targetIndex];
        auto* loudness = &target->getLoudness();
        const std::string label = labels[targetIndex];

        startFreezeAndUnfreeze (target);
        runOnMessageThreadAndWait ([&]
        {
            // The new size is written inside the callback handed to resetARATarget, which makes
            // the change part of the reset and not a separate edit.
            processor.resetARATarget (target, [loudness] { loudness->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, appliedBlockSize); });
        });
        expectInputPassesThrough (target, label + " after Settings Apply");
        LOUDNESS_ARA_TEST_EXPECT (loudness->getBlocksize() == appliedBlockSize, "loudness->getBlocksize() == appliedBlockSize");
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
        expectRenderMatches (renderARAClipTarget (clip, target), 0, sourceAudio, clip.sampleCount,
                             label + " after Settings Apply versus source audio");

        // For the source and the clip the value goes from 2048 saved, to 512 written here, to 2048
        // after the reopen; the track stays at 512.
        saveAndReopen ([loudness] { loudness->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, keptBlockSize); });
        expectInputPassesThrough (target, label + " reopened after Settings Apply");
        // The reset track saved no settings of its own, so it keeps what it was given after saving.
        const bool track = target == regionSequenceTarget;
        const float expected = track ? keptBlockSize : appliedBlockSize;
        std::ostringstream text;
        text << label << " reopens with " << (track ? "the block size it had" : "the applied block size") << ": "
             << loudness->getBlocksize() << " (expected " << expected << ")";
        LOUDNESS_ARA_TEST_EXPECT (loudness->getBlocksize() == expected, text.str());
        runOnMessageThreadAndWait ([loudness] { loudness->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, neutralBlockSize); });
    }

    // The preset reset as the processor applies it to its attached clip.
    startFreezeAndUnfreeze (playbackRegionTarget);
    auto* clipLoudness = &playbackRegionTarget->getLoudness();
    float presetLevel = 0.0f;
    runOnMessageThreadAndWait ([&]
    {
        // runTrackingARAReset is given no target, so the clip has to be attached first; it is
        // detached again within the same message thread call.
        processor.setARATargetAttached (playbackRegionTarget);
        processor.runTrackingARAReset ([clipLoudness]
        {
            clipLoudness->resetParameters (true, false, 1);
            clipLoudness->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, neutralBlockSize);
            // Lowers the level by 6 from whatever resetParameters left: from -14, for example, it
            // would become -20.
            clipLoudness->setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, clipLoudness->getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS) - 6.0f);
            clipLoudness->notifyParametersChanged();
        });
        presetLevel = clipLoudness->getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
        processor.setARATargetAttached (nullptr);
    });
    expectInputPassesThrough (playbackRegionTarget, "PlaybackRegion after a preset reset");
    saveAndReopen ([clipLoudness] { adjustARATargetLevel (clipLoudness, 6.0f); });
    expectInputPassesThrough (playbackRegionTarget, "PlaybackRegion reopened after a preset reset");
    const float level = clipLoudness->getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    std::ostringstream text;
    text << "PlaybackRegion reopens with the preset's level: " << level << " (preset " << presetLevel << ")";
    // The allowance of 0.0001 absorbs float rounding, while the change of 6 made after the save
    // would far exceed it.
    LOUDNESS_ARA_TEST_EXPECT (std::abs (level - presetLevel) <= 0.0001f, text.str());
}
