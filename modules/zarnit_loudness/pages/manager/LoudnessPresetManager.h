#pragma once

#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/gui/GuiComponentManager.h"
#include "zarnit_loudness/pages/LoudnessGuiComponentManager.h"
#include "zarnit_common/params/PluginParameterState.h"
#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class PluginParams;

// What the manager needs of the control surface that opened it: its preset and theme
// selectors, which load what the user picks and follow the library's lists.
class LoudnessPresetSelectors
{
public:
    virtual ~LoudnessPresetSelectors() = default;

    // Selects the entry at the list index (its item id is index + 1) in the kind's selector and
    // loads it as a user's choice would. False when the selector holds no item of that id.
    virtual bool loadListEntry (int kind, int listIndex) = 0;
    // Sets the kind's reload-pending mark and refreshes from the engine, which loads (or
    // applies) what the selector holds.
    virtual void reloadSelected (int kind) = 0;
    // Fills the kind's selector again from the library's list.
    virtual void refillSelector (int kind) = 0;
};

// The page of the preset manager (kind 0) or the theme manager (kind 1): the library's list of
// the kind with the buttons that load, edit, save, delete, reorder, import, export, store as
// default and reset it. Every change is written to the global settings file and read back, and
// the editor's selectors are filled again.
//
// The merge that reads the file back keeps only stored entries marked "user" whose names no
// factory entry has; the page therefore marks what it saves, commits and imports, and never
// lets a user entry take a factory name, so nothing the user stored disappears.
//
// Message thread, except the parameter notifications: while an entry is edited, changes made
// on the message thread are recorded at once, those of other threads (host automation, the
// audio thread) are marked and recorded by the page's timer, on the message thread.
class LoudnessPresetManager : public LoudnessGuiComponentManager,
                              public PluginParamsListener,
                              public juce::ListBoxModel,
                              private juce::Timer
{
public:
    // Kind 0 presets, 1 themes. The selectors (not owned, may be null) belong to the surface
    // that opened the page and outlive it.
    LoudnessPresetManager (int kind, LoudnessPresetSelectors* selectors);
    ~LoudnessPresetManager() override;

    const int kind;
    // The list index shown as row 0: "Full Reset", the first preset, is never listed.
    const int firstListedIndex;

    // Button actions.
    void loadSelected();
    void startEdit();
    void commitEdit();
    void cancelEdit();
    void saveCurrentSettings();
    void deleteSelected();
    void moveSelectedUp();
    void moveSelectedDown();
    void importEntries();
    void exportSelected();
    void confirmSaveAsDefault();
    void saveAsDefault();
    void confirmFactoryReset();
    void factoryReset();

    // Writes the library to the settings file, reads it back, refills list and selectors.
    void refreshAfterListChange();
    // Fills the record's three parameter maps from the current values of the registered host
    // parameters (never the gain-reduction meter or the gain-change value). A theme default
    // holds only the twelve colours.
    void captureCurrentSettings (juce::var& record, bool forDefault);

    bool isEditing() const noexcept { return editedEntry.isObject(); }
    const juce::var& getEditedEntry() const noexcept { return editedEntry; }
    juce::ListBox& getList() noexcept { return *list; }
    // The name or message dialog on show, if any (tests answer it).
    juce::AlertWindow* getOpenDialog() const noexcept { return dialog.getComponent(); }

    // LoudnessInterfaceHolder / LoudnessInterfaceObserver
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager& manager) override;

    // juce::Component
    void resized() override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    // PluginParamsListener (any thread)
    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override;

private:
    struct ButtonSpec;

    static const std::vector<ButtonSpec>& buttonSpecs();

    void timerCallback() override;
    void followTheme();
    void createButtons();
    juce::TextButton& button (const ButtonSpec& spec);
    PluginParams* getStore() const;

    juce::Array<juce::var> copyList() const;
    void replaceList (const juce::Array<juce::var>& newList);
    std::vector<int> selectedListIndices() const;
    void selectListIndices (const std::vector<int>& indices);
    void moveSelected (int delta);

    void record (int kind, int index);
    void recordValue (int kind, int index, const juce::var& value);
    void recordMarkedChanges();

    // Asks for a user entry's name until it is one the merge keeps; then calls onName.
    void askForName (const juce::String& proposed, const juce::String& message, std::function<void (juce::String)> onName);
    void showMessage (const juce::String& title, const juce::String& message);
    void showDialog (std::unique_ptr<juce::AlertWindow> window, std::function<void (int)> onResult);
    void saveUnder (const juce::String& name);
    void commitUnder (const juce::String& name);

    LoudnessPresetSelectors* const selectors;
    const juce::StringArray factoryNames;
    juce::var editedEntry;
    juce::ListBox* list = nullptr;
    FlexBoxPool pool { 8 };
    AsyncFileChooser chooser;
    juce::Component::SafePointer<juce::AlertWindow> dialog;
    PluginParams* listenedStore = nullptr;
    int appliedThemeCounter = -1;

    // Parameters changed off the message thread while editing, per kind and index.
    std::array<std::atomic<bool>, PluginParameterState::floatCount> markedFloats {};
    std::array<std::atomic<bool>, PluginParameterState::intCount> markedInts {};
    std::array<std::atomic<bool>, PluginParameterState::boolCount> markedBools {};
    std::atomic<bool> anyMarked { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManager)
};
