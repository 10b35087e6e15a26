// The ARA build's controls of the tab: target selectors, stack chips and the texts of the commit
// row's Start and Freeze buttons (the Leveling page lays the row out and handles its clicks,
// LoudnessGuiTabLevelerFeatureARA.cpp). Every click calls the processor; the 100 ms timer mirrors target and
// task state into the controls and asks the editor for a relayout when the row's shape changes.
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/PluginGuiParameterComponents.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/pages/LoudnessARAStackChipComponent.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"

#include <algorithm>
#include <cmath>

using LoudnessGuiRowItems::araItemGap;
using LoudnessGuiRowItems::gap;
using LoudnessGuiRowItems::rowHeight;

namespace
{
    // Loops over the modes follow this order, but selectors is indexed by the mode's own value, so
    // a position in this list must not be used as an index there.
    constexpr ARATargetMode setupOrder[] = { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION,
                                             ARA_TARGET_MODE_AUDIO_SOURCE };

    // Compares pointers only, so a target that may already be gone can be looked up without being
    // touched. Null or absent gives -1. The selectors use position + 1 as item id: the third
    // target is position 2 and id 3, while a missing one becomes id 0, which a combo box treats as
    // no selection.
    int positionOf (const std::vector<LoudnessARATarget*>& list, const LoudnessARATarget* target)
    {
        const auto found = std::find (list.begin(), list.end(), target);
        return target != nullptr && found != list.end() ? (int) (found - list.begin()) : -1;
    }
}

// Checked again at each call because the binding to a document can change after setup. Callers
// must handle null and should not keep the result.
LoudnessARATargetControls* LoudnessGuiTab::getARAControls() const
{
    return araControls != nullptr && araControls->isBoundToARADocument() ? araControls : nullptr;
}

juce::TextButton* LoudnessGuiTab::getARAStartButton() { return getButton ("Start leveling", "levelerARAStart"); }
juce::TextButton* LoudnessGuiTab::getARAFreezeButton() { return getButton ("Freeze", "levelerARAFreeze"); }

// Posts commands to the editor instead of laying out directly, and does nothing without an editor.
void LoudnessGuiTab::postARARelayout()
{
    if (auto* editor = getEditor())
    {
        LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::reloadFromEngine);
        LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::refreshFromParameters);
    }
}

// ---------------------------------------------------------------------------------------------
// Setup and destruction

void LoudnessGuiTab::setupARAControls()
{
    araControls = surface.getAudioProcessor().getARATargetControls();
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;

    // Setup can run again on a rebuild, and this flag keeps the tab from registering twice. The
    // document is remembered so that the listener can be removed later even when the processor no
    // longer reports a bound document.
    if (! listening)
        if (auto* document = controls->getARADocument())
        {
            document->addARADocumentListener (this);
            listenedDocument = document;
            listening = true;
        }

    chips = std::make_unique<LoudnessARAStackChipComponent> (*this);
    surface.addAndMakeVisible (*chips);
    for (const auto mode : setupOrder)
    {
        auto& selector = selectors[(size_t) mode];
        selector = PluginGuiParameterComponents::createChoiceComboBox();
        selector->getProperties().set ("middleTruncate", true);
        surface.addAndMakeVisible (*selector);
        // The raw pointer is fine here because the callback is stored in the box it points to and
        // goes away with it.
        selector->onChange = [this, box = selector.get()] { onARATargetSelectorChanged (*box); };
    }
}

// Runs after setupARAControls, which creates the selectors filled here.
void LoudnessGuiTab::finishARASetup()
{
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;
    // The lists must be filled before the host's selection is applied, since a selector can only
    // show an id it has an item for.
    onARATargetsChanged();
    if (auto* view = controls->getARAEditorView())
    {
        // A repeated setup with the same view keeps its registration. With another view the tab
        // leaves the old one first, so it listens to one view at a time.
        if (view != listenedView)
        {
            if (listenedView != nullptr)
                listenedView->removeListener (this);
            view->addListener (this);
            listenedView = view;
        }
        // The listener hears of later changes only, so the selection the view already has is
        // applied by hand.
        onNewSelection (view->getViewSelection());
    }
}

// The listener removals stand outside the bound check and use the remembered pointers, so they run
// even when the processor is no longer bound to a document.
void LoudnessGuiTab::destroyARAControls()
{
    if (auto* controls = getARAControls())
    {
        // Read before the next call makes the processor forget it; the pointer is needed below to
        // find the clip.
        auto* attached = controls->getARATargetAttached();
        controls->forgetAttachedARATarget();
        // A clip the editor kept loaded may give its audio up for its modification's result now.
        // Only a target still in the document's clip list is looked at.
        if (attached != nullptr && positionOf (controls->getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION), attached) >= 0)
            if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (attached))
                clip->updateFrozenState();
    }
    // willDestroyARADocument clears both values, so a document that announced its end is not
    // called here.
    if (listening && listenedDocument != nullptr)
        listenedDocument->removeARADocumentListener (this);
    listening = false;
    listenedDocument = nullptr;
    if (listenedView != nullptr)
        listenedView->removeListener (this);
    listenedView = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Selectors

void LoudnessGuiTab::fillARATargetSelector (juce::ComboBox& selector, ARATargetMode mode)
{
    // Only appends items, so the caller clears the selector first. Each id is the target's
    // position in getARATargets (mode) plus one, which onARATargetSelectorChanged turns back into
    // a target.
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;
    const auto targets = controls->getARATargets (mode);
    if (mode != ARA_TARGET_MODE_PLAYBACK_REGION)
    {
        // A target without a name is skipped but still uses up its number: with the names A, empty
        // and C, the items get ids 1 and 3, so the ids keep matching the list.
        for (size_t i = 0; i < targets.size(); ++i)
            if (const auto name = juce::String (targets[i]->getName()); name.isNotEmpty())
                selector.addItem (name, (int) i + 1);
        return;
    }
    // Clips are listed under the track that holds them; a clip no track lists is not offered.
    for (auto* track : controls->getARATargets (ARA_TARGET_MODE_REGION_SEQUENCE))
    {
        const auto segments = track->getTargetSegments();
        if (segments.empty())
            continue;
        if (const auto name = juce::String (track->getName()); name.isNotEmpty())
            selector.addSectionHeading (name);
        // The id follows the full clip list, not the order under the tracks: a clip at position 4
        // gets id 5 even when it is the first entry of its track.
        for (const auto& segment : segments)
            if (const int position = positionOf (targets, segment.target); position >= 0 && segment.label.isNotEmpty())
                selector.addItem (segment.label, position + 1);
    }
}

// Carries state from the processor to the controls; onARATargetSelectorChanged goes the other way.
void LoudnessGuiTab::syncARATargetSelectors()
{
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;
    for (const auto mode : setupOrder)
    {
        auto& selector = selectors[(size_t) mode];
        if (selector == nullptr)
            continue;
        const int position = positionOf (controls->getARATargets (mode), controls->getARATargetSelection (mode));
        // Without dontSendNotification this would fire onChange and attach a target as if the user
        // had picked it. A null or unlisted selection gives 0 and leaves the box with nothing
        // chosen.
        selector->setSelectedId (position + 1, juce::dontSendNotification);
        updateARATargetSelectorTooltip (*selector);
    }
    if (chips != nullptr)
        chips->updateChips();
}

// Walks the menu in order and keeps the last heading seen before the chosen item, so clip "Verse"
// under track "Vocals" reads "Vocals :: Verse". Lists without headings give the plain name.
void LoudnessGuiTab::updateARATargetSelectorTooltip (juce::ComboBox& selector)
{
    const int id = selector.getSelectedId();
    juce::String header;
    if (id != 0)
        for (juce::PopupMenu::MenuItemIterator items (*selector.getRootMenu()); items.next();)
        {
            const auto& entry = items.getItem();
            if (entry.isSectionHeader)
                header = entry.text;
            else if (! entry.isSeparator && entry.itemID == id)
            {
                selector.setTooltip (header.isNotEmpty() ? header + " :: " + entry.text : entry.text);
                return;
            }
        }
    selector.setTooltip ("Select target for ARA processing");
}

void LoudnessGuiTab::onARATargetSelectorChanged (juce::ComboBox& selector)
{
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;
    // The mode comes from the processor, not from the box that changed. They agree because
    // appendARATargetSelectorItems places the selector of the processor's current mode.
    const auto mode = controls->getARATargetMode();
    const auto targets = controls->getARATargets (mode);
    const int id = selector.getSelectedId();
    // Id 0 means nothing is chosen, and the list may have shrunk since the selector was filled,
    // because refills are posted. With three targets, ids 1 to 3 pass and 4 is dropped.
    if (id < 1 || id > (int) targets.size())
        return;
    // The selection is stored first because the attach call is given no target. The selectors and
    // commit row are refreshed last, when the processor's state has settled.
    controls->setARATargetSelection (mode, targets[(size_t) id - 1]);
    controls->attachSelectedARATarget (getEditor());
    controls->syncARATargetSelections (mode, getEditor());
    syncARATargetSelectors();
    updateLevelerARACommitItems();
}

void LoudnessGuiTab::appendARATargetSelectorItems (juce::FlexBox& row)
{
    auto* controls = getARAControls();
    if (controls == nullptr || chips == nullptr)
        return;
    row.items.add (juce::FlexItem (*chips).withWidth (chips->getPreferredWidth()).withHeight (rowHeight).withMargin (rowMargin));
    row.items.add (gap (araItemGap));
    // The limit keeps an out-of-range mode from indexing past the array. If that selector was not
    // created, the row ends after the gap.
    if (auto& selector = selectors[(size_t) juce::jlimit (0, (int) ARA_TARGET_MODE_COUNT - 1, (int) controls->getARATargetMode())])
        row.items.add (juce::FlexItem (*selector).withFlex (1.0f).withHeight (rowHeight).withMargin (rowMargin));
}

// ---------------------------------------------------------------------------------------------
// Texts of the commit row, which the Leveling page lays out (LoudnessGuiTabLevelerFeatureARA.cpp)

juce::String LoudnessGuiTab::getARAStartBlocker (LoudnessARATarget* target) const
{
    // Returns the reason Start cannot run, or an empty string when nothing blocks it.
    auto* controls = getARAControls();
    if (target == nullptr)
    {
        // Without a target, the text depends on whether the current mode lists anything to choose
        // from.
        if (controls != nullptr && ! controls->getARATargets (controls->getARATargetMode()).empty())
            return "Select an ARA target first";
        return juce::String ("Nothing to ") + "level" + " here: the track has no clips"
             + ". ARA processes the clips on a track, not audio routed into it";
    }
    if (target->hasAudioToProcess())
        return target->isReadyToLoad() ? juce::String() : juce::String ("Wait for the selected ARA target to finish loading");
    return juce::String ("This track has no clips to ") + "level" + ". ARA processes the clips on a track, not audio routed into it";
}

// Waiting for a load takes precedence over the other texts. Otherwise whatever the chips report
// about the levels above is added as a further sentence.
juce::String LoudnessGuiTab::getARAFreezeTooltip (bool frozen, bool ready) const
{
    if (! ready)
        return frozen ? "Wait for the frozen render to load" : "Wait for the selected ARA target to finish loading";
    const juce::String base = frozen ? juce::String ("Unfreeze the ARA target to resume live processing and adjust its settings")
                                     : juce::String ("Freeze the ARA target to render its ") + "leveled"
                                           + " audio for playback and lock its processing settings";
    const auto levels = chips != nullptr ? chips->describeLevelsAbove (frozen) : juce::String();
    return levels.isEmpty() ? base : base + ". " + levels;
}

// Returns false and leaves the button untouched when no task runs, so the caller still has to set
// its usual text. Otherwise the button becomes the task's Cancel button: progress 0.426 reads
// "Cancel 43%", and values outside 0 to 1 are limited first.
bool LoudnessGuiTab::showARATaskProgress (juce::Button& button, LoudnessARATarget& target)
{
    if (target.getLoaderTask() == ARA_TARGET_TASK_NONE)
        return false;
    const auto status = target.getLoaderStatus();
    const auto percent = (int) std::lround (juce::jlimit (0.0, 1.0, target.getLoaderProgress()) * 100.0);
    button.setButtonText ("Cancel " + juce::String (percent) + "%");
    button.setTooltip (status.isNotEmpty() ? "Cancel: " + status : juce::String ("Cancel"));
    // Enabled whatever its earlier state, so that a running task can be cancelled.
    button.setEnabled (true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The periodic refresh

void LoudnessGuiTab::updateARAStackChips()
{
    auto* controls = getARAControls();
    if (controls == nullptr || chips == nullptr)
        return;
    auto* attached = controls->getARATargetAttached();
    // Requested on every pass, not just once when the clip is attached.
    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (attached))
        clip->requestLoad (&surface.getAudioProcessor(), true);

    const bool shown = attached != nullptr && attached->isShownFrozen();
    const bool resultReady = shown && attached->isFrozenResultReady();
    // Stores the new value and compares it with the old, so one change is reported once. It is
    // kept out of the condition below, where short-circuiting could skip the store.
    const bool readyChanged = std::exchange (frozenResultReady, resultReady) != resultReady;
    // frozenLayout is only compared here, so the request repeats on each pass until it matches the
    // shown state.
    if (shown != frozenLayout || readyChanged)
        postARARelayout();

    chips->updateChips();

    // Looks at the target selected in the current mode, which need not be the attached one.
    const auto blocker = getARAStartBlocker (controls->getARATargetSelection (controls->getARATargetMode()));
    if (std::exchange (startBlockerText, blocker) != blocker)
        postARARelayout();

    updateARATaskState();
}

void LoudnessGuiTab::updateARATaskState()
{
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;
    auto* attached = controls->getARATargetAttached();
    const auto task = attached != nullptr ? attached->getLoaderTask() : ARA_TARGET_TASK_NONE;
    const bool running = task != ARA_TARGET_TASK_NONE;
    // Both the start and the end of a task change the flag, so each asks for one relayout.
    if (std::exchange (taskRunning, running) != running)
        postARARelayout();

    auto* start = getARAStartButton();
    auto* freeze = getARAFreezeButton();
    juce::Button* taskButton = nullptr;
    if (running)
    {
        // A commit shows its progress on the Freeze button, any other task on Start.
        taskButton = task == ARA_TARGET_TASK_COMMIT ? freeze : start;
        // Repeated on each pass while the task runs, since its progress moves between passes.
        updateLevelerARACommitItems();
    }
    // While a task runs on the attached target only its Cancel button takes clicks.
    for (auto* button : { start, freeze })
    {
        // A task button that is not showing falls through to the branch below and gives up its
        // modal state; otherwise a hidden button would go on blocking input to the rest of the
        // window. When the task ends, taskButton is null and both buttons are released.
        if (button == taskButton && button->isShowing())
        {
            // Passing false also counts a button that is modal beneath another component, so it is
            // not entered twice.
            if (! button->isCurrentlyModal (false))
                button->enterModalState (false);
        }
        else if (button->isCurrentlyModal (false))
            button->exitModalState (0);
    }
}

// ---------------------------------------------------------------------------------------------
// Document and host reactions

void LoudnessGuiTab::onARATargetsChanged()
{
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;
    for (const auto mode : setupOrder)
        if (auto& selector = selectors[(size_t) mode])
        {
            // Clears without a notification, so that emptying the list is not taken for a user's
            // choice.
            selector->clear (juce::dontSendNotification);
            fillARATargetSelector (*selector, mode);
        }
    // The processor settles its selections against the new lists before the selectors mirror them;
    // in the reverse order they could show outdated choices.
    controls->refreshARATargetSelections (getEditor());
    syncARATargetSelectors();
    updateLevelerARACommitItems();
}

// Clearing the flag lets a later setup register with a new document, and clearing the pointer
// keeps destroyARAControls from calling the old one.
void LoudnessGuiTab::onARADocumentDestroyed()
{
    // The document removes its listeners with itself.
    listening = false;
    listenedDocument = nullptr;
}

void LoudnessGuiTab::onNewSelection (const PluginARAViewSelection& selection)
{
    auto* controls = getARAControls();
    if (controls == nullptr)
        return;
    // The selectors and commit row are refreshed only when the processor reports true for the
    // host's selection.
    if (controls->selectFromARAViewSelection (selection.playbackRegions, getEditor()))
    {
        syncARATargetSelectors();
        updateLevelerARACommitItems();
    }
}

void LoudnessGuiTab::didChangeARATargets()
{
    // The document calls under its listener lock, where the processor's list reads must not run;
    // the lists are read again once the call has returned.
    juce::Component::SafePointer<LoudnessGuiTab> tab (this);
    // The tab may be deleted before the message is delivered; the safe pointer then reads null and
    // the call does nothing.
    juce::MessageManager::callAsync ([tab]
    {
        if (tab != nullptr)
            tab->onARATargetsChanged();
    });
}

void LoudnessGuiTab::willDestroyARADocument() { onARADocumentDestroyed(); }

// Only forgets the pointer, so that destroyARAControls does not call a view that is gone. The end
// of any other view is ignored.
void LoudnessGuiTab::editorViewWillBeDestroyed (PluginARAEditorView* view)
{
    if (view == listenedView)
        listenedView = nullptr;
}

#endif
