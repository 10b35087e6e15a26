// The Leveling page's ARA commit row: the Start and Freeze buttons for the selected ARA target.
// Their clicks only call the processor; the tab's 100 ms timer and the target notifications call
// updateLevelerARACommitItems, which mirrors the target's stage and task into the buttons.
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/pages/LoudnessGuiTabLevelerFeature.h"

#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

using LoudnessGuiRowItems::araItemGap;
using LoudnessGuiRowItems::gap;
using LoudnessGuiRowItems::rowHeight;

namespace
{
    constexpr float commitButtonWidth = 200.0f;

    // The two reasons a running task blocks a button: it belongs to the selected target, or it
    // runs on another one.
    const juce::String waitForTaskText { "Wait for the selected ARA target's task to finish, or cancel it" };
    const juce::String waitForOtherTaskText { "Wait for the task running on another ARA target to finish" };
}

// Does nothing without ARA controls, so the row stays as the caller left it. The buttons belong to
// the tab; each call sets their click handlers again and refreshes their text and state before
// they go into the row.
void LoudnessGuiTabLevelerFeature::appendLevelerARACommitItems (juce::FlexBox& row)
{
    auto& tab = getTab();
    if (tab.getARAControls() == nullptr)
        return;
    auto* start = tab.getARAStartButton();
    auto* freeze = tab.getARAFreezeButton();
    start->onClick = [this] { onARAStartClicked(); };
    freeze->onClick = [this] { onARAFreezeClicked(); };
    updateLevelerARACommitItems();
    tab.appendARATargetSelectorItems (row);
    // The frozen layout leaves Start out of the row, so only the target selector and Freeze remain
    // there.
    if (! tab.frozenLayout)
    {
        row.items.add (gap (araItemGap));
        row.items.add (juce::FlexItem (*start).withWidth (commitButtonWidth).withHeight (rowHeight).withMargin (tab.rowMargin));
    }
    row.items.add (gap (araItemGap));
    row.items.add (juce::FlexItem (*freeze).withWidth (commitButtonWidth).withHeight (rowHeight).withMargin (tab.rowMargin));
}

// Works in two passes: the target's stage first sets text, enabled state and tooltips, then a
// running task overrides them. The task branches must stay last, or the stage would enable a
// button that a task has to block.
void LoudnessGuiTabLevelerFeature::updateLevelerARACommitItems()
{
    auto& tab = getTab();
    auto* controls = tab.getARAControls();
    if (controls == nullptr)
        return;
    auto* target = controls->getARATargetSelection (controls->getARATargetMode());
    const bool ready = target != nullptr && target->isReadyToLoad();
    // The flags nest: frozenReady needs frozen, and frozen needs started. With no target they are
    // all false, so later lines can use them without another null check.
    const bool started = target != nullptr && target->getARATargetStage() != ARA_TARGET_STAGE_NONE;
    const bool frozen = started && target->isShownFrozen();
    const bool frozenReady = frozen && target->isFrozenResultReady();
    // Asked only while the target is not started, with null when none is selected. An empty answer
    // means Start may be clicked; otherwise the text becomes the tooltip.
    const auto blocker = started ? juce::String() : tab.getARAStartBlocker (target);

    auto* start = tab.getARAStartButton();
    auto* freeze = tab.getARAFreezeButton();
    start->getProperties().set ("highlight", true);
    start->setButtonText (started ? "Stop leveling" : "Start leveling");
    start->setEnabled (started || blocker.isEmpty());
    freeze->getProperties().set ("highlight", true);
    freeze->setButtonText (frozen ? "Unfreeze" : "Freeze");
    // Freezing needs a target that is ready to load, unfreezing a finished frozen result. A
    // started target shown frozen whose result is not ready gets a disabled Unfreeze button.
    const bool freezeOk = frozen ? frozenReady : ready;
    freeze->setEnabled (started && freezeOk);

    if (target == nullptr)
    {
        start->setTooltip (blocker);
        freeze->setTooltip (blocker);
    }
    else if (started)
    {
        start->setTooltip ("Stop leveling the selected ARA target and discard any frozen render, so it passes its audio through again");
        freeze->setTooltip (tab.getARAFreezeTooltip (frozen, freezeOk));
    }
    else
    {
        start->setTooltip (blocker.isNotEmpty() ? blocker
                                                : juce::String ("Start leveling the selected ARA target, which passes its audio through until then"));
        freeze->setTooltip ("Start leveling the selected ARA target first");
    }

    // The button that stands for the running task shows its progress: Freeze for a commit, Start
    // for any other task. It remains the way to cancel, since onARATaskButtonClicked turns a click
    // during a task into a cancel request.
    if (target != nullptr && target->getLoaderTask() != ARA_TARGET_TASK_NONE)
    {
        const bool commit = target->getLoaderTask() == ARA_TARGET_TASK_COMMIT;
        auto* taskButton = commit ? freeze : start;
        auto* other = commit ? start : freeze;
        tab.showARATaskProgress (*taskButton, *target);
        other->setEnabled (false);
        other->setTooltip (waitForTaskText);
    }
    else if (controls->isARATargetTaskRunning())
    {
        // A started target can still be stopped, a frozen one still unfrozen.
        if (! started)
        {
            start->setEnabled (false);
            start->setTooltip (waitForOtherTaskText);
        }
        // A target that is not started is not frozen either, so it loses both buttons here; a
        // started, unfrozen one loses only Freeze.
        if (! frozen)
        {
            freeze->setEnabled (false);
            freeze->setTooltip (waitForOtherTaskText);
        }
    }
}

// Shared path of both buttons. It looks up the selected target and its task at the click, because
// the button may still show an older state: a running task is asked to cancel, otherwise whenIdle
// runs at once.
void LoudnessGuiTabLevelerFeature::onARATaskButtonClicked (const std::function<void (LoudnessARATargetControls&, LoudnessARATarget&)>& whenIdle)
{
    auto& tab = getTab();
    auto* controls = tab.getARAControls();
    if (controls == nullptr)
        return;
    if (auto* target = controls->getARATargetSelection (controls->getARATargetMode()))
    {
        if (target->isTaskRunning())
            target->requestLoaderCancel();
        else
            whenIdle (*controls, *target);
    }
    // Shows the new state immediately instead of at the next timer tick.
    updateLevelerARACommitItems();
}

void LoudnessGuiTabLevelerFeature::onARAStartClicked()
{
    onARATaskButtonClicked ([] (LoudnessARATargetControls& controls, LoudnessARATarget& target)
    {
        if (target.getARATargetStage() != ARA_TARGET_STAGE_NONE)
            controls.resetARATarget (&target, {});
        else
            controls.beginARATargetTask (&target, ARA_TARGET_TASK_START);
    });
}

// Three cases: a target not shown frozen starts a commit, a frozen one with a ready result is
// marked stale, and a frozen one still without its result is left alone, matching the disabled
// button.
void LoudnessGuiTabLevelerFeature::onARAFreezeClicked()
{
    onARATaskButtonClicked ([] (LoudnessARATargetControls& controls, LoudnessARATarget& target)
    {
        if (! target.isShownFrozen())
            controls.beginARATargetTask (&target, ARA_TARGET_TASK_COMMIT);
        else if (target.isFrozenResultReady())
            controls.markARATargetStale (&target);
    });
}

#endif
