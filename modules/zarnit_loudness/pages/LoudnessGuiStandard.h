#pragma once

#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_loudness/engine/LoudnessListener.h"
#include "zarnit_loudness/pages/LoudnessGuiComponents.h"
#include "zarnit_loudness/pages/LoudnessGuiRanges.h"
#include "zarnit_loudness/pages/LoudnessGuiTab.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetManagerHolder.h"
#include "zarnit_loudness/pages/LoudnessGuiTabBars.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <bitset>
#include <mutex>

class LoudnessAudioProcessor;
class LoudnessPresetBrowser;
class LoudnessVisualizationComponent;

// The control surface: the one component that holds every control of the pages, the tab bars
// that switch them, their widget set and range sliders, and the visualisation behind them. It is
// built in two stages: the constructor makes what needs no engine (the widgets), managerAttached
// (when the editor's hub attaches the surface) creates and wires the rest; attaching again
// replaces what the first attach created.
//
// Each layout pass parks every child but the visualisation off-screen and lets the builder of the
// current main tab place its controls. Widgets follow the engine through three dirty bitsets that
// store notifications fill on any thread; the refresh pass on the message thread empties them,
// and asks for a new layout pass only when the page shown was built from one of the changed
// parameters (LoudnessGuiLayoutReads). Requests fold into one pass from a message of its own.
//
// Message thread, except the store notifications.
class LoudnessGuiStandard : public LoudnessGuiTab,
                            public LoudnessListener,
                            public PluginParamsListener,
                            public juce::KeyListener,
                            public juce::ChangeListener,
                            public LoudnessPresetSelectors
{
public:
    enum MainTab : int
    {
        tabLeveling,
        tabLoudness,
        tabLimiter,
        tabVisualization,
        tabTheme,
        tabSettings,
        tabUpdate,
        tabAbout
    };

    // Kinds of the leveler bar's tabs (the standalone program has no sidechain tab).
    enum LevelerTab : int
    {
        levelerTarget,
        levelerAttackRelease,
        levelerLookahead,
        levelerSidechain,
        levelerLowLevel
    };

    static constexpr int rangeListCount = 5;
    static constexpr int parkedOffset = -10000;

    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    void managerAttached (LoudnessInterfaceManager& manager) override;
    void managerDetached (LoudnessInterfaceManager& manager) override;
    void interfacesChanging() override;
    void interfacesChanged() override;

    LoudnessGuiComponents& getWidgets() noexcept { return widgets; }
    LoudnessGuiRanges& getRanges() noexcept { return ranges; }
    LoudnessAudioProcessor& getAudioProcessor() noexcept { return processor; }
    bool isGuiReady() const noexcept { return guiReady; }
    bool isZoomed() const noexcept { return zoomed; }
    // The visualisation behind every control, made by managerAttached; null without an editor.
    LoudnessVisualizationComponent* getVisualization() const noexcept { return visualization.get(); }

    // The leveler bar's tab kind for a bar index; -1 outside the bar.
    static int levelerTabForIndex (int index);

    // 0 refresh, 1 relayout (requested, see requestLayout); other ids are ignored.
    void handleCommandMessage (int commandId) override;
    // The layout pass: parks every control and lets the current page place its own. Runs at once
    // (a resize, a capture between two frames); what reacts to a change calls requestLayout.
    void updateLayout();
    // Marks the page as stale: one layout pass follows from a message of its own, however many
    // changes ask for it before that message arrives. A pass that is running takes what it is
    // asked while it runs; a pass run at once takes what was asked before it.
    void requestLayout();
    void refreshFromEngine();
    void resized() override { updateLayout(); }
    void paint (juce::Graphics& g) override;
    void setZoomed (bool shouldBeZoomed);
    // After a reset of every parameter: the sub-tabs go back to their first pages.
    void resetLayoutSelectors();

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    // One widget from the engine, with its enable rules.
    void updateFloatWidget (int index, float value);
    void updateIntWidget (int index, int value);
    void updateBoolWidget (int index, bool value);

    // Deferred settings (block size, look-ahead budget, delay compensation): Apply and Discard.
    void updateSettingsButtons();
    void applySettingsChanges();
#if ZARNIT_ARA_BUILD
    // ARA build (LoudnessGuiStandardARA.cpp): the layouts of a frozen target and of an instance
    // the host never bound, and the prompts before a change discards a target's analysis.
    void layoutFrozenARATarget();
    void layoutARANotBound();
    juce::String getPresetAnalysisPrompt() const;
    void confirmPresetLoad (const juce::String& presetName, Loudness* engineAtPrompt);
    juce::String describeARAResetTarget() const;
    // The Apply button: asks first when the change resets a started target.
    void requestApplySettingsChanges();
    void applyARASettingsChanges (LoudnessARATargetControls& controls, Loudness& engine);
    // False when the chosen preset waits for the user's confirmation instead.
    bool confirmPresetBeforeLoad (int id, const juce::var& preset);

    // The preset name last confirmed in "Load preset?"; the next pending preset pass takes it.
    juce::String confirmedPresetName;
#endif
    void discardSettingsChanges (juce::NotificationType notification);

    // A colour selector for theme colour index (0 source, 1 normal, 2 target, 3 output) in a
    // call-out box at the anchor; in dark mode only after the user agreed to leave it.
    void showColourPicker (juce::Component& anchor, int colourIndex, const juce::String& name);
    // The open colour selector, if any.
    juce::ColourSelector* getOpenColourSelector() const noexcept { return openColourSelector.getComponent(); }
    // A colour selector's change: its colour into the three floats of the colour its name says.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Opens the preset (0) or theme (1) manager window, replacing the kind's open one.
    void openPresetManager (int kind);

    // Presets, themes and range lists (LoudnessGuiStandardPresets.cpp). Selector ids are the
    // entries' list positions + 1; entries without a name are not held.
    void updatePresetList();
    void updateThemeList();
    void reloadGlobalPresetsComboboxes();
    // true: load what the selector holds (through a refresh); false: follow the engine, or load a
    // pending choice.
    void updatePresets (bool request);
    void updateThemes (bool request);
    void applyThemeByName (const juce::String& name);
    void updatePresetButton();
    void layoutPresetBrowser();
    // Selects and loads the preset of that id; nothing when the selector holds no such id.
    void selectPresetItem (int id);
    // The previous (-1) or next (+1) held preset, wrapping around.
    void stepPresetSelection (int delta);
    // The "Presets ..." button that stands in for the hidden preset selector; null before the build.
    juce::TextButton* getPresetButton();

    // LoudnessPresetSelectors, for the manager windows.
    bool loadListEntry (int kind, int listIndex) override;
    void reloadSelected (int kind) override;
    void refillSelector (int kind) override;

    // The content rectangle of a group's bounds by inset kind (0 to 4).
    static juce::Rectangle<int> getGroupContentArea (juce::Rectangle<int> groupBounds, int insetKind);
    juce::Rectangle<int> getGroupContentArea (juce::Component& group, int insetKind) const;
    void layoutInGroup (juce::FlexBox& box, const juce::String& title, int insetKind);
    void layoutInGroupBelow (juce::FlexBox& box, const juce::String& title, int offset);
    juce::FlexBox& getGroupRow (const juce::String& title);

    // LoudnessListener
    void optimizationStateChanged (int oldState, int newState) override;

    // PluginParamsListener (any thread): marks the widget for the next refresh.
    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override;

    // juce::KeyListener: up and down on the preset button step through the presets.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    // The wheel on the preset button steps through the presets.
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    int mainTabIndex = 0, limiterTabIndex = 0, gateTabIndex = 0, levelerTabIndex = 0, ballisticsTabIndex = 0;
    int lastPresetId = 0, lastThemeId = 0;
    std::array<int, rangeListCount> lastRangeIds {};
    std::array<bool, rangeListCount> rangeSelectionPending {};
    bool presetSelectionPending = false, themeSelectionPending = false;

    std::unique_ptr<LoudnessGuiTabBar> mainTabBar, loudnessTypeTabBar, gateTabBar, levelerTabBar, ballisticsTabBar;
    std::unique_ptr<juce::ComboBox> presetCombo, colourSchemeCombo, bitsPerPixelCombo, uiScaleCombo, axisScaleCombo;
    std::array<std::unique_ptr<juce::ComboBox>, rangeListCount> rangeCombos;
    std::unique_ptr<juce::ToggleButton> velocityToggle;
    std::unique_ptr<juce::TextButton> applyButton, discardButton;
    std::array<std::unique_ptr<juce::TextButton>, 4> colourPickers;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    // Where the visualisation draws, as the last layout gave it (surface coordinates).
    juce::Rectangle<float> drawingArea;
    std::unique_ptr<LoudnessPresetBrowser> presetBrowser;
    // The preset (0) and theme (1) manager windows, one per kind.
    LoudnessPresetManagerSlots presetManagers;

private:
    void leaveEngine();
    void openColourPicker (juce::Component& anchor, int colourIndex, const juce::String& name);
    void closeColourPicker();
    bool isVisualizationEvent (const juce::MouseEvent& event) const;
    void setEnabled (std::initializer_list<int> floats, std::initializer_list<int> ints, bool enabled);
    std::unique_ptr<juce::ComboBox> makeComboBox (const char* name, const char* emptyText, const char* tooltip);
    std::unique_ptr<juce::TextButton> makeTextButton (const char* name, const juce::String& text, const char* tooltip);
    void createTabBars();
    void createVisualization();
    void removeVisualization();
    void buildPage();
    void refreshRangeLists();
    // The settings-page widgets whose values differ are written into their parameters.
    void writeSettingsChanges();
#if ZARNIT_ARA_BUILD
    // frozenLayout follows the attached target; a change asks the editor for a relayout.
    void followARAFrozenLayout();
#endif
    template <typename Visit>
    void forEachDeferred (Visit&& visit);

    LoudnessAudioProcessor& processor;
    LoudnessGuiComponents widgets;
    LoudnessGuiRanges ranges;
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    Loudness* listenedEngine = nullptr;
    juce::Component* mouseSource = nullptr;
    juce::Component::SafePointer<juce::ColourSelector> openColourSelector;
    juce::Time lastDoubleClickTime, lastRightClickTime;

    bool guiReady = false;
    bool zoomed = false;
    bool layingOut = false;
    // Set by a latency change on any thread; the message thread then drops pending edits.
    std::atomic<bool> discardRequested { false };

    std::mutex dirtyMutex;
    std::bitset<PluginParameterState::floatCount> dirtyFloats;
    std::bitset<PluginParameterState::intCount> dirtyInts;
    std::bitset<PluginParameterState::boolCount> dirtyBools;

    // The message of a requested layout pass.
    struct PendingLayout : juce::AsyncUpdater
    {
        explicit PendingLayout (LoudnessGuiStandard& owner) : surface (owner) {}
        void handleAsyncUpdate() override { surface.updateLayout(); }
        LoudnessGuiStandard& surface;
    };
    PendingLayout pendingLayout { *this };

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiStandard)
};
