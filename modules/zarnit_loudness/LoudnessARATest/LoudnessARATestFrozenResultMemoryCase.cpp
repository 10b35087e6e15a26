/*
 * Follows one clip through freeze, save and reopen, being shown again, unfreeze and a second
 * freeze, and measures at these stages how many bytes the clip's and the modification's targets
 * hold. While frozen, the modification must hold just the render and the clip no audio of its own.
 * Each stage is also rendered: the first frozen render is compared with the live one and then
 * serves as the reference for the later ones, so memory can't be saved at the cost of the sound.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/LoudnessARATest/ARAStateChangeCounter.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <mutex>

namespace
{
// Sizes in bytes of what one target holds, so that a failed check can print all three.
struct TargetMemory
{
    uint64_t input = 0;
    uint64_t render = 0;
    uint64_t timeline = 0;

    std::string describe() const
    {
        return "input=" + std::to_string (input) + " render=" + std::to_string (render) + " timeline=" + std::to_string (timeline);
    }
};

// The input and render sizes come from the target's audio file; the timeline's is its measurement
// count times the size of one entry, so 100 measurements of 16 bytes would count as 1600.
TargetMemory measureTargetMemory (LoudnessARATarget* target)
{
    TargetMemory memory;
    auto& file = target->getAudioFile();
    memory.input = (uint64_t) file.getMemorySize();
    memory.render = (uint64_t) file.getRenderMemorySize();
    auto& engine = target->getLoudness();
    // The engine's timeline may only be read under its lock, which is held until the function
    // returns.
    const std::lock_guard<std::mutex> lock (engine.timelineLock);
    memory.timeline = (uint64_t) engine.timeline.getMeasurementCount() * sizeof (LoudnessTimelineEntry);
    return memory;
}
}

// A frozen clip's result is large (the whole rendered clip): it must live once, in the clip's
// modification, and not a second time as the clip's or the modification's input or timeline,
// through every way the host and the editor bring a frozen clip back.
void LoudnessARATest::runARAFrozenResultMemoryTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Frozen Result Memory", "frozen-result-memory");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    // Both pointers are copied once and used right through the reopen below, so this case depends
    // on the reopen keeping the same target objects.
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;
    const int sampleCount = clip.sampleCount;

    ARAStateChangeCounter stateChanges;
    clip.processor.addListener (&stateChanges);
    // Declared after the counter, so it runs first on the way out: the processor lets go of the
    // listener before the listener is destroyed.
    const juce::ScopeGuard removeListener { [&] { clip.processor.removeListener (&stateChanges); } };

    // Needs the modification's target to be ready. The render must be present and its commit
    // current, since an empty target would also pass the two zero checks.
    const auto expectModificationHoldsOnlyRender = [&] (const std::string& label)
    {
        const auto memory = measureTargetMemory (audioModificationTarget);
        PluginTest::expect (memory.input == 0 && memory.render > 0 && memory.timeline == 0 && audioModificationTarget->isCommitCurrent(),
                            "AudioModification " + label + " holds only its render: " + memory.describe(), sourcePath, __LINE__,
                            "operator ()");
    };
    // The clip's file is empty, yet its engine must count as analysed: the view has to work
    // without the clip loading audio again. The timeline size only appears in the message here.
    const auto expectClipShowsFrozenView = [&] (const std::string& label)
    {
        const auto memory = measureTargetMemory (playbackRegionTarget);
        PluginTest::expect (playbackRegionTarget->isShownFrozen() && playbackRegionTarget->isFrozenResultReady()
                                && playbackRegionTarget->getAudioFile().getState() == AUDIO_FILE_STATE_EMPTY && memory.input == 0
                                && memory.render == 0 && playbackRegionTarget->getLoudness().isAnalyzed(),
                            "PlaybackRegion " + label + " shows its frozen view without audio of its own: " + memory.describe(),
                            sourcePath, __LINE__, "operator ()");
    };
    const auto render = [&] { return renderARAClipTarget (clip, playbackRegionTarget); };

    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    const auto live = render();
    // Taken right before the freeze, so that a higher count afterwards comes from the freeze and
    // not from the start or the live render.
    const int stateChangesBeforeFreeze = stateChanges.count;
    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, audioModificationTarget }),
                              "waitUntilARATargetsReady({ playbackRegionTarget, audioModificationTarget })");
    LOUDNESS_ARA_TEST_EXPECT (stateChanges.count > stateChangesBeforeFreeze, "stateChanges.count > stateChangesBeforeFreeze");
    expectModificationHoldsOnlyRender ("after Freeze");
    expectClipShowsFrozenView ("after Freeze");
    const auto frozen = render();
    expectRenderMatches (frozen, 0, live, sampleCount, "PlaybackRegion frozen versus live");

    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    // Waits for the source and the modification but not for the clip, which nobody has asked to
    // load yet. The render that follows therefore tests a clip that plays from its modification
    // before it is shown.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, audioModificationTarget }),
                              "waitUntilARATargetsReady({ clip.audioSourceTarget, audioModificationTarget })");
    expectModificationHoldsOnlyRender ("after reopen");
    expectRenderMatches (render(), 0, frozen, sampleCount, "PlaybackRegion after reopen versus before");

    // Now the clip itself is asked to load, and must come back as a frozen view without a second
    // copy of the result.
    runOnMessageThreadAndWait ([&] { playbackRegionTarget->requestLoad (&clip.processor, false); });
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    expectClipShowsFrozenView ("shown after reopen");
    expectModificationHoldsOnlyRender ("with the clip shown after reopen");
    expectRenderMatches (render(), 0, frozen, sampleCount, "PlaybackRegion shown after reopen versus before");

    runOnMessageThreadAndWait ([&] { clip.processor.markARATargetStale (playbackRegionTarget); });
    // Checked before the wait: the frozen view has to go as soon as the clip is marked stale, not
    // only when the live audio is ready.
    LOUDNESS_ARA_TEST_EXPECT (! playbackRegionTarget->isShownFrozen(), "!playbackRegionTarget->isShownFrozen()");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    // The comparison relies on the order of the state values: READY and whatever follows it count
    // as loaded.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().getState() >= AUDIO_FILE_STATE_READY
                                  && ! playbackRegionTarget->isCommitCurrent(),
                              "PlaybackRegion plays live after Unfreeze: " + measureTargetMemory (playbackRegionTarget).describe());
    expectRenderMatches (render(), 0, frozen, sampleCount, "PlaybackRegion unfrozen versus frozen");

    // The clip now holds live audio of its own, so this freeze also shows that it is released
    // again.
    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, audioModificationTarget }),
                              "waitUntilARATargetsReady({ playbackRegionTarget, audioModificationTarget })");
    expectModificationHoldsOnlyRender ("after Freeze again");
    expectClipShowsFrozenView ("after Freeze again");
    expectRenderMatches (render(), 0, frozen, sampleCount, "PlaybackRegion frozen again versus before");
}
