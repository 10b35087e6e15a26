/*
 * Commits a render for three targets of one clip, changes the level on each afterwards, saves the
 * document, wipes the targets, reopens the archive and compares what came back. Two renders are
 * captured per target before the save: the committed one and the live one with the changed level.
 * They serve as the reference after the reopen, so they must be taken before the teardown. The
 * labels, saved levels and render arrays are parallel and share the index of the clip's target
 * list.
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

// A setting changed on a frozen target after its commit is saved beside the committed settings,
// and a reopen brings back the committed render, the changed setting and its live playback.
void LoudnessARATest::runARAPendingChangePersistenceTest (LoudnessTimingMode timingMode)
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Pending Change", "pending-change");
    if (! openARAClipDocument (clip, timingMode))
        return;
    // The labels follow the order of the target list: source, region, sequence. The modification
    // is not in that list and is only reached as the store of the region's committed render.
    const char* const labels[] = { "AudioSource", "PlaybackRegion", "RegionSequence" };
    auto& targets = clip.targets;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* regionSequenceTarget = clip.regionSequenceTarget;
    const int sourceSampleCount = clip.sampleCount;

    // The clip's frozen render lives in its modification.
    const auto readCommitted = [&] (LoudnessARATarget* target)
    {
        auto* renderTarget = target == playbackRegionTarget ? audioModificationTarget : target;
        return copyCommittedARARender (renderTarget, clip.channelCount, 0, sourceSampleCount);
    };
    const auto levelOf = [] (LoudnessARATarget* target) { return target->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS); };

    float savedLevels[3] {};
    for (size_t targetIndex = 0; targetIndex < targets.size(); ++targetIndex)
    {
        auto* target = targets[targetIndex];
        const std::string label = labels[targetIndex];
        startARATargetWhenReady (clip.processor, target);
        commitARATarget (clip.processor, target);
        LOUDNESS_ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        // Directly after the commit the live settings are the committed ones, so there is nothing
        // to save beside them. This is the baseline that the check after the level change
        // reverses.
        LOUDNESS_ARA_TEST_EXPECT (! target->getARATargetState().committedParameters.isValid(),
                                  label + " frozen state saves no pending change");

        // The change comes after the commit, so the committed render keeps the old level while the
        // engine moves on. Only the playback region is then asked explicitly to load, and that
        // request runs on the message thread.
        adjustARATargetLevel (&target->getLoudness(), 6.0f);
        if (target == playbackRegionTarget)
            runOnMessageThreadAndWait ([&] { clip.playbackRegionTarget->requestLoad (&clip.processor, false); });
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        savedLevels[targetIndex] = levelOf (target);

        const auto state = target->getARATargetState();
        LOUDNESS_ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");
        // A pending change shows as a pair: the stage is back at started, and the committed
        // settings are valid. Either one alone would not describe a frozen render with newer live
        // settings.
        LOUDNESS_ARA_TEST_EXPECT (state.stage == ARA_TARGET_STAGE_STARTED && state.committedParameters.isValid(),
                                  label + " pending change saves the committed settings beside it");
    }

    juce::AudioBuffer<float> liveRenders[3], committedRenders[3];
    // The renders are captured in a second loop, once the three targets carry their changes, so
    // they describe the state that the archive saves.
    for (size_t targetIndex = 0; targetIndex < targets.size(); ++targetIndex)
    {
        liveRenders[targetIndex] = renderARAClipTarget (clip, targets[targetIndex]);
        committedRenders[targetIndex] = readCommitted (targets[targetIndex]);
        // Guards the comparisons after the reopen: if the live and committed renders were alike,
        // restoring one in place of the other would go unnoticed.
        expectRenderDiffers (liveRenders[targetIndex], 0, committedRenders[targetIndex], sourceSampleCount,
                             std::string (labels[targetIndex]) + " pending change versus committed render", 0.01f);
    }

    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");

    // The source is reset by hand, by dropping its audio and setting an empty state, while the
    // other two go through the stop helper.
    stopARATargets (clip.processor, { regionSequenceTarget, playbackRegionTarget });
    audioSourceTarget->discardLoadedAudio();
    audioSourceTarget->setARATargetState (ARA_TARGET_STAGE_NONE, {});
    for (size_t targetIndex = 0; targetIndex < targets.size(); ++targetIndex)
    {
        LOUDNESS_ARA_TEST_EXPECT (! targets[targetIndex]->hasCommittedARAState(), "!targets[targetIndex]->hasCommittedARAState()");
        // Moves the live level away from the saved one, so a reopen that restored no settings
        // would fail the level check.
        adjustARATargetLevel (&targets[targetIndex]->getLoudness(), -12.0f);
    }

    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, audioModificationTarget, regionSequenceTarget }),
                              "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTarget, regionSequenceTarget })");
    // The region needs a ready target and a loaded file, so it gets a wait of its own.
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&]
                                                   {
                                                       return playbackRegionTarget->isReady()
                                                              && playbackRegionTarget->getAudioFile().isFileLoaded();
                                                   }),
                              "waitForARACondition([&] { return playbackRegionTarget->isReady() && "
                              "playbackRegionTarget->getAudioFile()->isFileLoaded(); })");
    syncWithARATargetLocks ({ playbackRegionTarget });

    for (size_t targetIndex = 0; targetIndex < targets.size(); ++targetIndex)
    {
        auto* target = targets[targetIndex];
        const std::string label = labels[targetIndex];
        const bool committed = target->hasCommittedARAState();
        const bool pending = target->isCommitPending();
        const float level = levelOf (target);
        std::ostringstream text;
        text << label << " reopens unfrozen with its pending change: committed=" << committed << ", pending=" << pending
             << ", level=" << level << " (saved " << savedLevels[targetIndex] << ")";
        // The level may differ by at most 0.0001. Both flags are required, since a restored render
        // without its pending change would be only half the state.
        LOUDNESS_ARA_TEST_EXPECT (committed && pending && std::abs (level - savedLevels[targetIndex]) <= 0.0001f, text.str());
        expectRenderMatches (readCommitted (target), 0, committedRenders[targetIndex], sourceSampleCount,
                             label + " committed render after reopening versus before saving");
        expectRenderMatches (renderARAClipTarget (clip, target), 0, liveRenders[targetIndex], sourceSampleCount,
                             label + " live playback after reopening versus before saving");
    }
}
