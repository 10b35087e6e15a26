/*
 * Shows the library's preset or theme list with a row of buttons and carries out their actions. An
 * edit of the list works on a copy, stores it whole and then calls refreshAfterListChange(). While
 * an entry is being edited, parameter changes are collected in a private clone of it, which
 * reaches the list only on commit. Changes reported from other threads are just marked, and a
 * timer picks the marks up on the message thread. Questions are asked in asynchronous dialogs, so
 * their answers arrive after the asking method has returned.
 */
#include "zarnit_loudness/pages/manager/LoudnessPresetManager.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetListEdits.h"
#include "zarnit_loudness/presets/LoudnessPresetFile.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/presets/LoudnessPresetLimits.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/presets/LoudnessPresetRules.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
// Roughly the longest wait until the timer looks at a change marked on another thread.
constexpr int markPollMs = 100;
constexpr int buttonRowHeight = 22;
constexpr float itemMargin = 2.0f;
constexpr float buttonGap = 5.0f;

const juce::Identifier nameKey { "name" };
const juce::Identifier userKey { "user" };

juce::String kindWord (int kind) { return kind == 0 ? "Preset" : "Theme"; }
juce::String filePattern (int kind) { return kind == 0 ? "*.preset" : "*.theme"; }

// The object held under name in value, made first when the value or the member is no object.
juce::DynamicObject& getOrCreateObjectProperty (juce::var& value, const juce::Identifier& name)
{
    // A value that is no object is replaced, so its old content is lost. The returned reference
    // points into the value's own object: writing through it changes every var that shares this
    // object, so callers pass a record of their own.
    if (value.getDynamicObject() == nullptr)
        value = juce::var (new juce::DynamicObject());
    auto* object = value.getDynamicObject();
    if (object->getProperty (name).getDynamicObject() == nullptr)
        object->setProperty (name, juce::var (new juce::DynamicObject()));
    return *object->getProperty (name).getDynamicObject();
}

const char* parameterId (int kind, int index)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_INT: return getIntParameterId (index);
        case PLUGIN_PARAM_KIND_FLOAT: return getFloatParameterId (index);
        // Any kind other than int and float is treated as bool.
        default: return getBoolParameterId (index);
    }
}
} // namespace

// One button of the row: text (or icon tag), name, tooltip, width, the mode it shows in and
// its action.
struct LoudnessPresetManager::ButtonSpec
{
    const char* text;
    const char* name;
    const char* tooltip;
    float width;
    // The button shows only while isEditing() equals this flag, so one row serves both modes.
    bool editMode;
    bool gapBefore; // a flexible gap pushes it to the right
    void (LoudnessPresetManager::*action)();
};

// List index 0 of the presets is not shown, so firstListedIndex is 1 there and row 0 stands for
// list index 1; themes start at 0. Each step between rows and list positions has to add or
// subtract it.
LoudnessPresetManager::LoudnessPresetManager (int kindToShow, LoudnessPresetSelectors* selectorsToUse)
    : kind (kindToShow),
      firstListedIndex (kindToShow == 0 ? 1 : 0),
      selectors (selectorsToUse),
      factoryNames (LoudnessPresetListEdits::getFactoryNames (kindToShow))
{
    list = getListBox (kind == 0 ? "presets" : "themes", this);
    list->setMultipleSelectionEnabled (true);
    list->updateContent();
    createButtons();
    startTimer (markPollMs);
}

// Whatever could still call into this page is cut off here: the timer, the parameter store, the
// dialog and last the list, whose model this page is.
LoudnessPresetManager::~LoudnessPresetManager()
{
    stopTimer();
    if (listenedStore != nullptr)
        listenedStore->removeListener (this);
    // showDialog() gave up ownership, so a dialog that is still open is deleted here. One that was
    // dismissed has deleted itself and left the pointer null.
    if (dialog != nullptr)
        delete dialog.getComponent();
    list->setModel (nullptr);
}

// ---------------------------------------------------------------------------------------------
// Buttons and layout

void LoudnessPresetManager::createButtons()
{
    for (const auto& spec : buttonSpecs())
    {
        auto& b = button (spec);
        b.setTooltip (spec.tooltip);
        b.onClick = [this, action = spec.action] { (this->*action)(); };
    }
}

// Text and name together identify a button; resized() finds the ones createButtons() set up by
// passing the same pair.
juce::TextButton& LoudnessPresetManager::button (const ButtonSpec& spec)
{
    return *getButton (spec.text, spec.name);
}

const std::vector<LoudnessPresetManager::ButtonSpec>& LoudnessPresetManager::buttonSpecs()
{
    using M = LoudnessPresetManager;
    // The order here is the order on screen. Save as Default carries the growing gap and so moves
    // itself and Factory Reset to the right; the last two entries are the ones shown during an
    // edit.
    static const std::vector<ButtonSpec> specs {
        { "Load", "", "Load currently selected preset", 60, false, false, &M::loadSelected },
        { "Edit", "", "Edit currently selected preset", 60, false, false, &M::startEdit },
        { "Save", "", "Save current settings to preset", 60, false, false, &M::saveCurrentSettings },
        { "Delete", "", "Delete currently selected preset(s)", 60, false, false, &M::deleteSelected },
        { "<expand_more>", "moveUp", "Move currently selected preset(s) up", 30, false, false, &M::moveSelectedUp },
        { "<expand_less>", "moveDown", "Move currently selected preset(s) down", 30, false, false, &M::moveSelectedDown },
        { "Import", "", "Import preset(s) from external file", 60, false, false, &M::importEntries },
        { "Export", "", "Export currently selected preset(s) to external file", 60, false, false, &M::exportSelected },
        { "Save as Default", "", "Save current settings as default", 120, false, true, &M::confirmSaveAsDefault },
        { "Factory Reset", "", "Reset to factory set of presets", 120, false, false, &M::confirmFactoryReset },
        { "Cancel", "", "Cancel preset edit", 60, true, false, &M::cancelEdit },
        { "Commit", "", "Commit preset edit", 60, true, false, &M::commitEdit },
    };
    return specs;
}

// Also called directly when the mode or the list changes, because it decides which buttons show as
// well as where they go.
void LoudnessPresetManager::resized()
{
    // Starts the pool over, so that a new layout uses the boxes of the last one again instead of
    // taking further ones.
    pool.used = 0;
    auto* group = getGroup (kindWord (kind) + "s", "");
    group->setBounds (getLocalBounds());

    const auto inner = group->getBounds().withTrimmedLeft (8).withTrimmedTop (16).withTrimmedRight (8).withTrimmedBottom (8);

    auto& row = nextFlexBox (pool, juce::FlexBox::Direction::row);
    bool first = true;
    for (const auto& spec : buttonSpecs())
    {
        auto& b = button (spec);
        const bool shown = spec.editMode == isEditing();
        b.setVisible (shown);
        if (! shown)
            continue;
        if (spec.gapBefore)
            row.items.add (juce::FlexItem().withFlex (1.0f));
        else if (! first)
            row.items.add (juce::FlexItem().withWidth (buttonGap));
        row.items.add (juce::FlexItem (b).withWidth (spec.width));
        first = false;
    }
    if (isEditing())
        row.items.add (juce::FlexItem().withWidth (buttonGap));

    auto& column = nextFlexBox (pool, juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (*list).withFlex (1.0f).withMargin (itemMargin));
    column.items.add (juce::FlexItem (row).withHeight ((float) buttonRowHeight).withMargin (itemMargin));
    // The trims can exceed a very small page: a width of 10 less 8 and 8 would be -6 and is taken
    // as 0.
    column.performLayout (inner.withSize (std::max (inner.getWidth(), 0), std::max (inner.getHeight(), 0)));
    // The group covers the whole page, so the list is raised above it, without taking the focus.
    list->toFront (false);
}

// ---------------------------------------------------------------------------------------------
// Interfaces and parameter notifications

PluginParams* LoudnessPresetManager::getStore() const
{
    return getEngine() != nullptr ? static_cast<PluginParams*> (getEngine()) : nullptr;
}

// The store is remembered in listenedStore because the listener must be removed from the store it
// was added to, whatever getStore() answers by then.
void LoudnessPresetManager::interfacesChanging()
{
    if (listenedStore != nullptr)
        listenedStore->removeListener (this);
    listenedStore = nullptr;
}

void LoudnessPresetManager::interfacesChanged()
{
    listenedStore = getStore();
    if (listenedStore != nullptr)
        listenedStore->addListener (this);
    if (getLookAndFeelManager() != nullptr && list != nullptr)
        componentAdded (*list, 3);
}

void LoudnessPresetManager::managerDetached (LoudnessInterfaceManager&)
{
    interfacesChanging();
}

// The values passed along are not used, as record() reads the store itself.
// captureCurrentSettings() leaves out the same transient floats.
void LoudnessPresetManager::floatParameterChanged (int index, float, float, uint8_t)
{
    // The meter and the host's gain-change value change with every block; no record holds them.
    if (! isPresetTransientFloatParameter (index))
        record (PLUGIN_PARAM_KIND_FLOAT, index);
}

void LoudnessPresetManager::intParameterChanged (int index, int32_t, int32_t, uint8_t)
{
    record (PLUGIN_PARAM_KIND_INT, index);
}

void LoudnessPresetManager::boolParameterChanged (int index, bool, bool, uint8_t)
{
    record (PLUGIN_PARAM_KIND_BOOL, index);
}

// On the message thread the current value goes straight into the edited entry; on another thread
// only a mark is set, and recordMarkedChanges() comes back here later. Several changes of one
// parameter between two polls thus become one record of its latest value. Marks are set whether or
// not an edit is running.
void LoudnessPresetManager::record (int parameterKind, int index)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Only atomics here: this may be the audio thread.
        auto mark = [&] (auto& marks)
        {
            if (index >= 0 && index < (int) marks.size())
            {
                // The mark is set before the flag, and the flag is stored with release to pair
                // with the acquire in recordMarkedChanges(). The other way round, a poll could
                // take the flag, miss the mark and leave it there until some later change.
                marks[(size_t) index].store (true, std::memory_order_relaxed);
                anyMarked.store (true, std::memory_order_release);
            }
        };
        if (parameterKind == PLUGIN_PARAM_KIND_FLOAT)
            mark (markedFloats);
        else if (parameterKind == PLUGIN_PARAM_KIND_INT)
            mark (markedInts);
        else
            mark (markedBools);
        return;
    }

    auto* store = getStore();
    // Outside an edit the change is dropped here, which is how startEdit() gets rid of old marks.
    if (! isEditing() || store == nullptr)
        return;
    if (parameterKind == PLUGIN_PARAM_KIND_FLOAT)
        recordValue (parameterKind, index, (double) store->getFloat (index));
    else if (parameterKind == PLUGIN_PARAM_KIND_INT)
        recordValue (parameterKind, index, (int) store->getInt (index));
    else
        recordValue (parameterKind, index, store->getBool (index));
}

void LoudnessPresetManager::recordValue (int parameterKind, int index, const juce::var& value)
{
    // The map of this kind is made on first use, so an entry that lacks one can still take the
    // value.
    auto& map = getOrCreateObjectProperty (editedEntry, LoudnessPresetRecord::getParameterMapKey (parameterKind));
    map.setProperty (parameterId (parameterKind, index), value);
}

void LoudnessPresetManager::timerCallback()
{
    recordMarkedChanges();
    followTheme();
}

void LoudnessPresetManager::followTheme()
{
    // The window lives outside the editor, so nothing else re-applies a changed theme to it.
    auto* manager = getLookAndFeelManager();
    if (manager == nullptr)
        return;
    const int counter = manager->getLookAndFeel (1).getChangeCounter();
    // The counter alone tells whether the theme changed, so an ordinary poll ends here without
    // touching any component.
    if (counter == appliedThemeCounter)
        return;
    appliedThemeCounter = counter;
    auto* window = getTopLevelComponent();
    manager->refreshComponentLookAndFeel (window);
    // The list gets its own style again after the refresh of the whole window, with the same call
    // as in interfacesChanged().
    componentAdded (*list, 3);
    window->repaint();
}

void LoudnessPresetManager::recordMarkedChanges()
{
    // This must run on the message thread, otherwise record() would only mark again. The flag is
    // cleared before the marks are read: a change arriving during the scan sets it anew, so the
    // next call looks again.
    if (! anyMarked.exchange (false, std::memory_order_acquire))
        return;
    const auto take = [this] (auto& marks, int parameterKind)
    {
        // Each mark is cleared before record() reads the store, so a change arriving in between is
        // marked again and not lost.
        for (size_t index = 0; index < marks.size(); ++index)
            if (marks[index].exchange (false, std::memory_order_relaxed))
                record (parameterKind, (int) index);
    };
    take (markedFloats, PLUGIN_PARAM_KIND_FLOAT);
    take (markedInts, PLUGIN_PARAM_KIND_INT);
    take (markedBools, PLUGIN_PARAM_KIND_BOOL);
}

// ---------------------------------------------------------------------------------------------
// The list

juce::Array<juce::var> LoudnessPresetManager::copyList() const
{
    return LoudnessPresetListEdits::copyLibraryList (kind);
}

void LoudnessPresetManager::replaceList (const juce::Array<juce::var>& newList)
{
    LoudnessPresetListEdits::replaceLibraryList (kind, newList);
}

// The rows come in ascending order, so front() of the result is the topmost selected entry. Rows 0
// and 2 of the preset list give 1 and 3.
std::vector<int> LoudnessPresetManager::selectedListIndices() const
{
    std::vector<int> indices;
    const auto rows = list->getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        indices.push_back (rows[i] + firstListedIndex);
    return indices;
}

void LoudnessPresetManager::selectListIndices (const std::vector<int>& indices)
{
    list->deselectAllRows();
    // The second argument keeps the list from scrolling and the third keeps the rows selected so
    // far, so the selection adds up. The list box ignores rows beyond the count it last read, so a
    // new entry can be selected only after updateContent().
    for (const int index : indices)
        list->selectRow (index - firstListedIndex, true, false);
}

int LoudnessPresetManager::getNumRows()
{
    // An empty preset list would give 0 - 1; the lower limit turns that into no rows.
    return std::max (0, copyList().size() - firstListedIndex);
}

void LoudnessPresetManager::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto text = list->findColour (juce::ListBox::textColourId);
    const auto background = list->findColour (juce::ListBox::backgroundColourId);
    const auto textMix = text.interpolatedWith (background, 0.03f);
    const auto backgroundMix = background.interpolatedWith (text, 0.03f);
    const bool odd = row % 2 == 1;

    // Odd rows have each colour moved 3 percent towards the other. Selection then swaps the pair,
    // so the tint stays visible in both states.
    auto fill = odd ? backgroundMix : background;
    auto ink = odd ? textMix : text;
    if (selected)
        std::swap (fill, ink);
    g.fillAll (fill);

    const auto entries = copyList();
    const int index = row + firstListedIndex;
    // The list is read afresh for each row and may have become shorter since the rows were
    // counted; such a row keeps its fill and shows no text.
    if (row < 0 || index >= entries.size() || ! LoudnessPresetRecord::isRecord (entries.getReference (index)))
        return;
    g.setColour (ink);
    g.setFont (getFont());
    g.drawText (LoudnessPresetRecord::getName (entries.getReference (index)), 2, 0, width - 4, height,
                juce::Justification::centredLeft, true);
}

void LoudnessPresetManager::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    loadSelected();
}

void LoudnessPresetManager::refreshAfterListChange()
{
    // The engine is synchronised first, as the merge can drop entries; only then do the rows, the
    // selector and the layout follow. Callers that need an entry's position afterwards search for
    // it again by name. Without an engine the rest is still refreshed.
    if (auto* engine = getEngine())
    {
        engine->synchronise (PluginGlobals::SYNC_MERGE);
        engine->synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY);
    }
    list->updateContent();
    list->repaint();
    if (selectors != nullptr)
        selectors->refillSelector (kind);
    resized();
}

// ---------------------------------------------------------------------------------------------
// Actions

void LoudnessPresetManager::loadSelected()
{
    const auto selected = selectedListIndices();
    if (selected.empty() || selectors == nullptr)
        return;
    // With several rows selected, only the topmost one is loaded.
    selectors->loadListEntry (kind, selected.front());
}

void LoudnessPresetManager::startEdit()
{
    const auto selected = selectedListIndices();
    const auto entries = copyList();
    // The selection can point past the end of a list that has become shorter.
    if (selected.empty() || selected.front() >= entries.size())
        return;
    // Loading first gives the engine the entry's values, so that the edit starts from them.
    loadSelected();
    // The marks of changes made before the edit (the load itself included) are not the edit's.
    recordMarkedChanges();
    // A deep clone keeps the library's record unchanged while values are recorded, and lets
    // cancelEdit() simply drop the edit. An entry that is no object is replaced by an empty one,
    // since commitUnder() needs an object to write to.
    editedEntry = entries.getReference (selected.front()).clone();
    if (! editedEntry.isObject())
        editedEntry = juce::var (new juce::DynamicObject());
    // With the list disabled, clicks cannot move the selection away from the edited entry;
    // commitUnder() and cancelEdit() find the entry through it.
    list->setEnabled (false);
    resized();
}

void LoudnessPresetManager::commitEdit()
{
    if (! isEditing() || selectedListIndices().empty())
        return;
    // Takes in the changes that the timer has not picked up yet.
    recordMarkedChanges();
    const auto name = LoudnessPresetRecord::getName (editedEntry);
    // Empty text means that the name can be used. An entry without a name and one with a factory
    // name both lead to the question, and the edit goes on while the dialog is open.
    if (LoudnessPresetListEdits::checkUserName (name, factoryNames).isEmpty())
        commitUnder (name);
    else
        askForName (name, "Factory entries cannot be changed. Please enter a name for your version:",
                    [this] (juce::String newName) { commitUnder (newName); });
}

void LoudnessPresetManager::commitUnder (const juce::String& name)
{
    const auto selected = selectedListIndices();
    auto entries = copyList();
    // Checked again, since the name may come from a dialog long after commitEdit(), when the edit
    // may have been cancelled or the list changed.
    if (! isEditing() || selected.empty() || selected.front() >= entries.size())
        return;
    // Covers the changes made while the name was being asked for.
    recordMarkedChanges();
    auto* object = editedEntry.getDynamicObject();
    object->setProperty (nameKey, name);
    object->setProperty (userKey, true);
    // The edited entry takes the selected one's position, even when it was given a new name.
    entries.set (selected.front(), editedEntry);
    replaceList (entries);
    // entries still shares its object with editedEntry, so the edit ends before the refresh, which
    // could otherwise record further changes into it. Ending it here also lets resized() bring
    // back the normal buttons.
    editedEntry = juce::var();
    list->setEnabled (true);
    refreshAfterListChange();
    // Searched by name because the merge may have changed the positions; without a match the
    // selection is cleared.
    const int index = LoudnessPresetListEdits::findByName (copyList(), name, firstListedIndex);
    selectListIndices (index >= 0 ? std::vector<int> { index } : std::vector<int> {});
}

void LoudnessPresetManager::cancelEdit()
{
    // Loads the stored entry again to undo the edit in the engine. The edit is still on at this
    // point, so changes reported by the load land in the clone that the next line throws away.
    loadSelected();
    editedEntry = juce::var();
    resized();
    list->setEnabled (true);
}

void LoudnessPresetManager::saveCurrentSettings()
{
    const auto selected = selectedListIndices();
    const auto entries = copyList();
    juce::String proposed;
    // A factory entry's name may be proposed too; askForName() then refuses it until it is
    // changed.
    if (! selected.empty() && selected.front() < entries.size())
        proposed = LoudnessPresetRecord::getName (entries.getReference (selected.front()));
    askForName (proposed, "Please enter the new preset name:", [this] (juce::String name) { saveUnder (name); });
}

void LoudnessPresetManager::saveUnder (const juce::String& name)
{
    juce::var entry (new juce::DynamicObject());
    entry.getDynamicObject()->setProperty (nameKey, name);
    entry.getDynamicObject()->setProperty (userKey, true);
    captureCurrentSettings (entry, false);

    auto entries = copyList();
    // A listed entry of this name is overwritten where it stands. The list does not grow then, so
    // the limit is checked only for a new entry.
    if (const int existing = LoudnessPresetListEdits::findByName (entries, name, firstListedIndex); existing >= 0)
    {
        entries.set (existing, entry);
    }
    else
    {
        const auto selected = selectedListIndices();
        // A new entry goes right behind the topmost selected one, so with index 3 selected it gets
        // index 4; without a selection it goes to the end.
        if (selected.empty())
            entries.add (entry);
        else
            entries.insert (selected.front() + 1, entry);
        // The check works on the copy, so a refusal leaves the library as it was.
        if (const auto refused = LoudnessPresetLimits::checkList (entries, kind); refused.isNotEmpty())
        {
            showMessage ("Save failed", refused);
            return;
        }
    }
    replaceList (entries);
    refreshAfterListChange();
    const int index = LoudnessPresetListEdits::findByName (copyList(), name, firstListedIndex);
    selectListIndices (index >= 0 ? std::vector<int> { index } : std::vector<int> {});
}

void LoudnessPresetManager::captureCurrentSettings (juce::var& entry, bool forDefault)
{
    auto* store = getStore();
    auto* processor = getProcessor();
    // Without a store or a processor the entry keeps just what the caller put into it.
    if (store == nullptr || processor == nullptr)
        return;
    // The default of a theme holds colour floats alone, while a theme saved under a name takes the
    // full set, like a preset.
    const bool coloursOnly = kind == 1 && forDefault;
    // The three maps are made up front, so a colours-only entry still has its int and bool maps,
    // left empty.
    auto& ints = getOrCreateObjectProperty (entry, LoudnessPresetRecord::getParameterMapKey (PLUGIN_PARAM_KIND_INT));
    auto& floats = getOrCreateObjectProperty (entry, LoudnessPresetRecord::getParameterMapKey (PLUGIN_PARAM_KIND_FLOAT));
    auto& bools = getOrCreateObjectProperty (entry, LoudnessPresetRecord::getParameterMapKey (PLUGIN_PARAM_KIND_BOOL));

    // The loops run over the whole index range of the state, and indices the processor does not
    // have are skipped.
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        if (processor->hasFloatParameter (index) && ! isPresetTransientFloatParameter (index)
            && (! coloursOnly || isThemeColourParameter (index)))
            floats.setProperty (getFloatParameterId (index), (double) store->getFloat (index));
    if (coloursOnly)
        return;
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        if (processor->hasIntParameter (index))
            ints.setProperty (getIntParameterId (index), (int) store->getInt (index));
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        if (processor->hasBoolParameter (index))
            bools.setProperty (getBoolParameterId (index), store->getBool (index));
}

void LoudnessPresetManager::deleteSelected()
{
    const auto selected = selectedListIndices();
    if (selected.empty())
        return;
    // Index 0 of the preset list has no row, so it is never among the selected ones and stays.
    replaceList (LoudnessPresetListEdits::without (copyList(), selected));
    refreshAfterListChange();
    // The row numbers now stand for other entries, so the old selection is dropped.
    list->deselectAllRows();
}

void LoudnessPresetManager::moveSelectedUp() { moveSelected (-1); }

void LoudnessPresetManager::moveSelectedDown() { moveSelected (+1); }

void LoudnessPresetManager::moveSelected (int delta)
{
    const auto selected = selectedListIndices();
    if (selected.empty())
        return;
    auto entries = copyList();
    // firstListedIndex is the upper stop. Preset rows 0 and 1 are list indices 1 and 2; moved up,
    // the first is refused index 0, the second finds 1 still taken, and both stay.
    const auto moved = LoudnessPresetListEdits::move (entries, selected, delta, firstListedIndex);
    replaceList (entries);
    // The row count is unchanged by a move, so selecting works even before updateContent().
    selectListIndices (moved);
    refreshAfterListChange();
}

void LoudnessPresetManager::importEntries()
{
    // The chooser answers later, when the page may be closed; the safe pointer is null then and
    // the answer is dropped. An empty file is treated the same way.
    juce::Component::SafePointer<LoudnessPresetManager> page (this);
    chooser.launchForFile ("Select a file to import", juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                    filePattern (kind), juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                    [page] (const juce::File& file)
                    {
                        if (page == nullptr || file == juce::File())
                            return;
                        juce::Array<juce::var> records;
                        if (! file.existsAsFile() || ! file.hasReadAccess())
                        {
                            page->showMessage ("Import failed", "The file " + file.getFullPathName() + " cannot be read.");
                            return;
                        }
                        // The size limit goes to the reader, the number of records is checked next
                        // and the combined list last. A failure at any of these points leaves the
                        // library untouched.
                        if (const auto read = LoudnessPresetFile::read (file, records, LoudnessPresetLimits::maxImportFileBytes);
                            read.failed())
                        {
                            juce::Logger::writeToLog ("Failed to parse JSON data");
                            page->showMessage ("Import failed", "The file " + file.getFullPathName()
                                                                    + " holds no list of entries: " + read.getErrorMessage());
                            return;
                        }
                        if (const auto refused = LoudnessPresetLimits::checkImport (records.size()); refused.isNotEmpty())
                        {
                            page->showMessage ("Import failed", refused);
                            return;
                        }

                        // Copied only now, so that changes made to the list while the chooser was
                        // open are kept.
                        auto entries = page->copyList();
                        juce::StringArray renamed;
                        for (const auto& entry : records)
                        {
                            bool wasRenamed = false;
                            const auto imported = LoudnessPresetListEdits::prepareImported (entry, page->factoryNames, wasRenamed);
                            if (wasRenamed)
                                renamed.add (LoudnessPresetRecord::getName (imported));
                            // Imports are appended and replace nothing, even when a user entry has
                            // the same name.
                            entries.add (imported);
                        }
                        if (const auto refused = LoudnessPresetLimits::checkList (entries, page->kind); refused.isNotEmpty())
                        {
                            page->showMessage ("Import failed", refused);
                            return;
                        }
                        page->replaceList (entries);
                        page->refreshAfterListChange();
                        if (! renamed.isEmpty())
                            page->showMessage ("Import", "Factory entries keep their names, so these were imported as:\n"
                                                             + renamed.joinIntoString ("\n"));
                    },
                    this);
}

void LoudnessPresetManager::exportSelected()
{
    // Collected before the chooser opens, so the file gets what was selected at the click,
    // whatever happens to the list or the selection meanwhile.
    const auto entries = LoudnessPresetListEdits::collect (copyList(), selectedListIndices());
    if (entries.isEmpty())
        return;
    juce::Component::SafePointer<LoudnessPresetManager> page (this);
    chooser.launchForFile ("Select a file to export", juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                    filePattern (kind),
                    juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting,
                    [page, entries] (const juce::File& file)
                    {
                        if (page == nullptr || file == juce::File())
                            return;
                        if (const auto written = LoudnessPresetFile::write (file, entries); written.failed())
                            page->showMessage ("Export failed", written.getErrorMessage());
                    },
                    this);
}

void LoudnessPresetManager::confirmSaveAsDefault()
{
    auto window = std::make_unique<juce::AlertWindow> (
        "Save as default?",
        "Save the current settings as the default for all instances? You can always restore the original defaults using the Factory Reset button.",
        juce::MessageBoxIconType::NoIcon, this);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    showDialog (std::move (window), [this] (int result)
    {
        // 1 is OK. Cancel gives 0 and a dialog pushed aside by another one gives -1, so neither
        // saves anything.
        if (result == 1)
            saveAsDefault();
    });
}

void LoudnessPresetManager::saveAsDefault()
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    juce::var entry (new juce::DynamicObject());
    // The entry gets no user mark, unlike one made by saveUnder(). The true passed below narrows a
    // theme to its colours.
    entry.getDynamicObject()->setProperty (nameKey, "default");
    captureCurrentSettings (entry, true);
    engine->setDefaultPreset (entry);
    if (selectors != nullptr)
        selectors->reloadSelected (kind);
    refreshAfterListChange();
}

void LoudnessPresetManager::confirmFactoryReset()
{
    auto window = std::make_unique<juce::AlertWindow> (
        "Factory Reset?",
        "Replace the " + kindWord (kind).toLowerCase() + " list by the factory set and remove the saved default? Your own "
            + kindWord (kind).toLowerCase() + "s are deleted; export them first to keep them.",
        juce::MessageBoxIconType::NoIcon, this);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    showDialog (std::move (window), [this] (int result)
    {
        if (result == 1)
            factoryReset();
    });
}

void LoudnessPresetManager::factoryReset()
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    // The saved default is removed for either kind, not only when the presets are reset.
    engine->clearDefaultPreset();
    {
        // The lock must end with this block: the refresh below reads the list through
        // copyLibraryList(), which takes the same non-recursive mutex.
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        if (kind == 0)
            LoudnessGlobals::resetPresetsToFactory();
        else
            LoudnessGlobals::resetThemesToFactory();
    }
    if (selectors != nullptr)
        selectors->reloadSelected (kind);
    refreshAfterListChange();
}

// ---------------------------------------------------------------------------------------------
// Dialogs: asynchronous, so that a host's editor window is never blocked by a nested loop; a
// closed page ignores the answer.

void LoudnessPresetManager::showDialog (std::unique_ptr<juce::AlertWindow> window, std::function<void (int)> onResult)
{
    // A dialog that is still up gives way; its answer no longer counts.
    if (dialog != nullptr && dialog->isCurrentlyModal())
        dialog->exitModalState (-1);
    if (auto* manager = getLookAndFeelManager())
        applyLookAndFeelStyle (*manager, 1, window.get());
    // dialog only watches the window. release() below hands the window to the modal state, which
    // deletes it on dismissal, and the pointer then becomes null by itself.
    dialog = window.get();
    juce::Component::SafePointer<LoudnessPresetManager> page (this);
    window.release()->enterModalState (true, juce::ModalCallbackFunction::create ([page, onResult] (int result)
    {
        // A plain message comes with an empty onResult, and calling that would throw.
        if (page != nullptr && onResult)
            onResult (result);
    }), true);
}

void LoudnessPresetManager::showMessage (const juce::String& title, const juce::String& message)
{
    // Also kept in the log, where a report on a problem file can be found again.
    juce::Logger::writeToLog (title + ": " + message);
    auto window = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon, this);
    // Return and Escape both close a message; its result is not used.
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    showDialog (std::move (window), {});
}

void LoudnessPresetManager::askForName (const juce::String& proposed, const juce::String& message,
                                        std::function<void (juce::String)> onName)
{
    auto window = std::make_unique<juce::AlertWindow> ("Enter preset name", message, juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("text", proposed, "Name:");
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    auto* field = window->getTextEditor ("text");
    showDialog (std::move (window), [this, field, onName] (int result)
    {
        if (result != 1)
            return;
        // field belongs to the dialog, which is deleted only after this callback has run, so its
        // text can still be read here.
        const auto name = field->getText();
        // A refused name opens a new dialog with the typed text and the reason, so onName gets
        // only names that pass checkUserName(). As the dialogs are asynchronous, repeated attempts
        // do not nest.
        if (const auto problem = LoudnessPresetListEdits::checkUserName (name, factoryNames); problem.isNotEmpty())
            askForName (name, problem + " Please enter another name:", onName);
        else
            onName (name);
    });
    // The field can take the focus only once its window is on screen, hence after showDialog().
    if (dialog != nullptr)
        field->grabKeyboardFocus();
}
