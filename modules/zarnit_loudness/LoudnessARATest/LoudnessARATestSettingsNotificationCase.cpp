/*
 * Counts the content changes reported to the host as a target moves through its stages. The loop
 * starts each target, changes its level, freezes it, makes a further change and takes it back,
 * comparing the counters after each step with the row expected for that target. Reading the
 * counters also clears them, so a check covers just the time since the previous one and the order
 * of steps matters. A display setting and the final reopen must leave the counters at zero.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestArchive.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <array>
#include <mutex>

// Start, a change, Freeze, a pending change and its drop each tell the host of exactly one
// content change of the objects whose audio they alter; a display setting and a reopen of the
// document tell it nothing.
void LoudnessARATest::runARASettingsChangeNotificationTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Settings Change Notification", "settings-change-notification");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& document = clip.document;

    // {source, modification, clips}
    using Counts = std::array<int, 3>;
    const auto expectNotifications = [&document] (const Counts& expected, const std::string& label)
    {
        // Updates queued on the message thread before now are with the controller once this returns.
        runOnMessageThreadAndWait ([] {});
        // The controller passes its pending updates to the host during this call, so the counters
        // are read only after it.
        if (document.interfaceStruct != nullptr && document.documentControllerRef != nullptr)
            document.interfaceStruct->notifyModelUpdates (document.documentControllerRef);
        // exchange returns a count and zeroes it in one step, so a notification arriving meanwhile
        // is kept for the next check.
        const Counts counts { document.sourceContentChanges.exchange (0), document.modificationContentChanges.exchange (0),
                              document.regionContentChanges.exchange (0) };
        LOUDNESS_ARA_TEST_EXPECT (counts == expected, label + ": source=" + std::to_string (counts[0]) + ", modification="
                                                          + std::to_string (counts[1]) + ", clips=" + std::to_string (counts[2]));
    };

    const char* const labels[] = { "AudioSource", "PlaybackRegion", "RegionSequence" };
    // Rows follow the order of labels and clip.targets. A started clip, for instance, must give
    // {0, 1, 0}: one change of the modification, none of the source or the clips.
    const Counts expectedCounts[] = { { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    for (size_t targetIndex = 0; targetIndex < clip.targets.size(); ++targetIndex)
    {
        auto* target = clip.targets[targetIndex];
        auto* loudness = &target->getLoudness();
        const std::string label = labels[targetIndex];
        const auto& expected = expectedCounts[targetIndex];

        // Nothing clears the counters after the document opens, so a change reported by then would
        // show up in the first Start check.
        startARATargetWhenReady (clip.processor, target);
        expectNotifications (expected, label + " Start signals the started stage");
        adjustARATargetLevel (loudness, 6.0f);
        expectNotifications (expected, label + " started target signals a settings change");
        commitARATarget (clip.processor, target);
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        expectNotifications (expected, label + " Freeze signals the frozen stage");
        adjustARATargetLevel (loudness, 6.0f);
        expectNotifications (expected, label + " frozen target signals a pending change");
        // Relative to the starting level, the freeze happened at +6, the pending change went to
        // +12, and this step returns to the frozen +6.
        adjustARATargetLevel (loudness, -6.0f);
        expectNotifications (expected, label + " frozen target signals its pending change dropped");

        // Inverting the current value makes this a real change whatever the setting was.
        loudness->setBool (PLUGIN_PARAM_BOOL_SHOW_STATS, ! loudness->getBool (PLUGIN_PARAM_BOOL_SHOW_STATS));
        runOnMessageThreadAndWait ([loudness] { loudness->notifyParametersChanged(); });
        expectNotifications ({ 0, 0, 0 }, label + " display setting signals nothing");
    }

    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, clip.audioModificationTarget, clip.regionSequenceTarget }),
                              "waitUntilARATargetsReady({ clip.audioSourceTarget, clip.audioModificationTarget, clip.regionSequenceTarget })");
    expectNotifications ({ 0, 0, 0 }, "reopen signals nothing");
}
