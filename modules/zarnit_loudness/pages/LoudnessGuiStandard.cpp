/*
 * Builds the plugin's main control surface, wires it to the engine and holds back edits of
 * latency-relevant settings until Apply. managerAttached does the construction in numbered steps:
 * controls first, then their lists, callbacks and engine values, and at the end the visualisation
 * and the first layout. For deferred settings the widgets themselves hold the pending values;
 * updateSettingsButtons compares them with the engine, and apply and discard copy them one way or
 * the other, all through forEachDeferred. managerDetached and the destructor take back the
 * registrations with engine and editor, which would otherwise keep pointers to this surface.
 */
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginUiScaleGui.h"
#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#if ZARNIT_ARA_BUILD
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#endif

namespace
{
    constexpr int standardPageStyle = 1;

    struct RangeListInfo
    {
        const char* name;
        // Shown while nothing is selected, and used as the tooltip too.
        const char* emptyText;
    };
    // The row number is the list's index in rangeCombos. A missing row would still compile and
    // leave null strings, so a new list needs its row here.
    constexpr RangeListInfo rangeLists[LoudnessGuiStandard::rangeListCount] = {
        { "Source range combo box", "Source ranges .." },
        { "Target range combo box", "Target ranges .." },
        { "Visual range combo box", "Visual ranges .." },
        { "Reference SPL combo box", "Reference SPL presets .." },
        { "Target SPL combo box", "Target SPL presets .." },
    };

    struct ColourPickerInfo
    {
        const char* name;
        const char* tooltip;
    };
    // Read with the index of colourPickers, so it needs a row for each picker. That index is also
    // the look-and-feel style the picker gets, which makes the order matter.
    constexpr ColourPickerInfo colourPickerInfos[] = {
        { "m_sourceColorPicker", "Source color picker" },
        { "m_normalColorPicker", "Normal color picker" },
        { "m_targetColorPicker", "Target color picker" },
        { "m_outputColorPicker", "Output color picker" },
    };

    bool gateModesSet (const Loudness& engine)
    {
        // One mode other than 0 is enough. createTabBars uses this to decide whether the gate or
        // the compressor tab is selected at first.
        return engine.getInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE) != 0 || engine.getInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE) != 0;
    }

    bool isStandaloneProgram() { return getPluginBuildKind() == PLUGIN_BUILD_STANDALONE; }

    void applyStyle (PluginLookAndFeelManager* manager, int style, juce::Component* component)
    {
        // Does nothing when either pointer is null, so callers pass the manager and the controls
        // on without testing them.
        if (manager != nullptr && component != nullptr)
            applyLookAndFeelStyle (*manager, style, component);
    }
}

LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& processorToUse)
    : LoudnessGuiTab (*this), processor (processorToUse), widgets (processorToUse, *this), ranges (*this)
{
    // The range sliders are already children at this point; the combo boxes, tab bars and buttons
    // come in managerAttached, which can use the engine.
    setSize (800, 420);
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    // An open menu may hold widgets of ours.
    juce::PopupMenu::dismissAllActiveMenus();
    closeColourPicker();
    // The button belongs to the component manager, not to this surface, so it must not keep a key
    // listener that is about to be destroyed.
    if (auto* button = getPresetButton())
        button->removeKeyListener (this);
    leaveEngine();
    if (mouseSource != nullptr)
        mouseSource->removeMouseListener (this);
    removeVisualization();
}

int LoudnessGuiStandard::levelerTabForIndex (int index)
{
    // Both tables must list the tabs in the order of the labels given to levelerTabBar in
    // createTabBars. The standalone program has no sidechain tab, so index 3 is the low-level tab
    // there and the sidechain tab in the plug-in; index 4 yields -1 in the standalone program.
    static constexpr int plugInTabs[] = { levelerTarget, levelerAttackRelease, levelerLookahead, levelerSidechain, levelerLowLevel };
    static constexpr int standaloneTabs[] = { levelerTarget, levelerAttackRelease, levelerLookahead, levelerLowLevel };
    const bool standalone = isStandaloneProgram();
    const int count = standalone ? (int) std::size (standaloneTabs) : (int) std::size (plugInTabs);
    if (index < 0 || index >= count)
        return -1;
    return standalone ? standaloneTabs[index] : plugInTabs[index];
}

std::unique_ptr<juce::ComboBox> LoudnessGuiStandard::makeComboBox (const char* name, const char* emptyText, const char* tooltip)
{
    // The caller owns the box and the surface holds it only as a child. On a later attach,
    // assigning the new box deletes the old one, and a JUCE component removes itself from its
    // parent when it is destroyed.
    auto box = std::make_unique<juce::ComboBox> (name);
    box->setEditableText (false);
    box->setScrollWheelEnabled (true);
    box->setJustificationType (juce::Justification::centredLeft);
    box->setTextWhenNothingSelected (emptyText);
    box->setTextWhenNoChoicesAvailable ("(no choices)");
    box->setTooltip (tooltip);
    addAndMakeVisible (*box);
    return box;
}

std::unique_ptr<juce::TextButton> LoudnessGuiStandard::makeTextButton (const char* name, const juce::String& text, const char* tooltip)
{
    auto button = std::make_unique<juce::TextButton> (name);
    button->setButtonText (text);
    button->setTooltip (tooltip);
    addAndMakeVisible (*button);
    return button;
}

void LoudnessGuiStandard::createTabBars()
{
    auto* engine = getEngine();
    // Shared by all five bars: a tab change asks for a new layout.
    const auto relayout = [this] { requestLayout(); };
    // Without an engine the compressor tabs are the ones selected.
    const bool gate = engine != nullptr && gateModesSet (*engine);
    using Orientation = juce::TabbedButtonBar::Orientation;

    mainTabBar = std::make_unique<LoudnessGuiTabBar> (Orientation::TabsAtTop, 27, mainTabIndex, relayout);
    mainTabBar->setSize (800, 30);
    mainTabBar->setTabs ({ "Leveling", "Loudness", "Limiter", "Visualization", "Theme", "Settings", "Update", "About" }, 0);

    loudnessTypeTabBar = std::make_unique<LoudnessGuiTabBar> (Orientation::TabsAtTop, 24, limiterTabIndex, relayout);
    loudnessTypeTabBar->setSize (800, 30);
    loudnessTypeTabBar->setTabs ({ "Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak" }, 5);

    gateTabBar = std::make_unique<LoudnessGuiTabBar> (Orientation::TabsAtLeft, 24, gateTabIndex, relayout);
    gateTabBar->setTabs ({ "gate", "comp" }, gate ? 0 : 1);

    levelerTabBar = std::make_unique<LoudnessGuiTabBar> (Orientation::TabsAtLeft, 32, levelerTabIndex, relayout);
    // The labels must match the tables in levelerTabForIndex, position by position.
    if (isStandaloneProgram())
        levelerTabBar->setTabs ({ "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "LOW-LEVEL" }, 0);
    else
        levelerTabBar->setTabs ({ "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "SIDECHAIN", "LOW-LEVEL" }, 0);

    ballisticsTabBar = std::make_unique<LoudnessGuiTabBar> (Orientation::TabsAtTop, 24, ballisticsTabIndex, relayout);
    // The order is the reverse of gateTabBar's, so the same flag selects index 1 here and index 0
    // there.
    ballisticsTabBar->setTabs ({ "COMP", "GATE" }, gate ? 1 : 0);

    for (auto* bar : { mainTabBar.get(), loudnessTypeTabBar.get(), gateTabBar.get(), levelerTabBar.get(), ballisticsTabBar.get() })
        addAndMakeVisible (*bar);
}

// Runs on every attach: what an earlier attach created is replaced, named components of the
// manager are reused, and listener registrations are never doubled.
void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager& manager)
{
    auto* engine = getEngine();
    auto* lookAndFeel = getLookAndFeelManager();
    // Stays false while the controls are being replaced, and becomes true once setup() has run.
    guiReady = false;

    // 1. The widget set and the range sliders receive the hub's interfaces.
    manager.attachObserver (widgets);
    manager.attachObserver (ranges);

    // 2. Combo boxes.
    presetCombo = makeComboBox ("Preset combo box", "Presets ...", "Parameter presets");
    // makeComboBox makes its boxes visible, so this one has to be hidden afterwards.
    presetCombo->setVisible (false);
    colourSchemeCombo = makeComboBox ("Color scheme combo box", "Color schemes ...", "Theme presets (changes color scheme only)");
    bitsPerPixelCombo = makeComboBox ("Bits per pixel combo box", "Default Quality", "Rendering bits per pixel, saved with user scope");
    // Item ids start at 1 because JUCE reserves 0 for no selection.
    bitsPerPixelCombo->addItem ("8-Bit Int", 1);
    bitsPerPixelCombo->addItem ("16-Bit Float", 2);
    bitsPerPixelCombo->addItem ("32-Bit Float", 3);
    for (int k = 0; k < rangeListCount; ++k)
        rangeCombos[(size_t) k] = makeComboBox (rangeLists[k].name, rangeLists[k].emptyText, rangeLists[k].emptyText);
    uiScaleCombo = makeComboBox ("Scale factor combo box", "UI scale factor ...", "User interface scaling factor");
    PluginUiScaleGui::fillComboBox (*uiScaleCombo, "UI Scaling");
    axisScaleCombo = makeComboBox ("Scale factor axis combo box", "Axis scale factor ...", "Axis scaling factor");
    PluginUiScaleGui::fillComboBox (*axisScaleCombo, "Axis Scaling");

    // 3. Settings buttons, colour pickers, the velocity switch.
    applyButton = makeTextButton ("Settings apply", "Apply", "Apply settings changes");
    discardButton = makeTextButton ("Settings discard", "Discard", "Discard settings changes");
    for (size_t i = 0; i < colourPickers.size(); ++i)
    {
        colourPickers[i] = makeTextButton (colourPickerInfos[i].name, {}, colourPickerInfos[i].tooltip);
        colourPickers[i]->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                             | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    }
    velocityToggle = std::make_unique<juce::ToggleButton> ("Velocity sensitive knobs");
    velocityToggle->setName ("Velocity sensitive knobs");
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        // The settings object is shared, so it is read under its mutex. The block ends the lock
        // before the toggle is added to the surface, and setting the state without notification
        // runs no callback while it is held.
        const std::scoped_lock lock (settings.mutex);
        velocityToggle->setToggleState (settings.values.velocitySensitiveKnobs, juce::dontSendNotification);
    }
    addAndMakeVisible (*velocityToggle);

    // 4.-5. The preset browser, hidden until its button opens it; tab bars.
    presetBrowser = std::make_unique<LoudnessPresetBrowser> (*this);
    // Unlike addAndMakeVisible, this leaves the browser invisible.
    addChildComponent (*presetBrowser);
    applyStyle (lookAndFeel, standardPageStyle, presetBrowser.get());
    createTabBars();

    // 6. Named buttons of the component manager.
    auto* presetButton = getButton ("Presets ...", "browser");
    presetButton->getProperties().set ("comboBoxLike", true);
    presetButton->setTooltip ("Open preset browser");
    // Key presses reach the listener only while the button has the keyboard focus, so it has to
    // accept the focus and take it on a click. Adding the same listener again on a later attach
    // has no effect in JUCE.
    presetButton->setWantsKeyboardFocus (true);
    presetButton->setMouseClickGrabsKeyboardFocus (true);
    presetButton->addKeyListener (this);
    getButton ("<edit>", "preset")->setTooltip ("Open Preset Manager");
    auto* openFile = getButton ("Open file ...", {});
    auto* closeFile = getButton ("Close file", {});
    auto* play = getButton ("<play>", {});
    auto* stop = getButton ("<stop>", {});
    auto* resetMeters = getButton ("Reset meters", {});
    auto* analyzeAll = getToggleButton ("analyzeAll", "<layers_clear>", {});
    analyzeAll->setTooltip ("Analyze all. If enabled, all loudness types will be analyzed (slower). Otherwise, only the current "
                            "loudness type will be analyzed (faster).");
    juce::ignoreUnused (play, stop);

    // 7.-9. Range slider ranges, the shared controls, ready.
    ranges.setRangesFromParameters (processor);
    setup();
    guiReady = true;

    // 10. The selectors' lists.
    updatePresetList();
    // The lists are filled before the callbacks below are assigned, so on a first attach a
    // synchronous change during filling cannot mark a selection as pending.
    updateThemeList();
    reloadGlobalPresetsComboboxes();

    // 11. Actions.
    presetCombo->onChange = [this]
    {
        // The handler loads nothing itself: it raises the flag and leaves the rest to the refresh.
        // The flag must be set first, or this refresh would run without it.
        presetSelectionPending = true;
        refreshFromEngine();
    };
    colourSchemeCombo->onChange = [this]
    {
        themeSelectionPending = true;
        refreshFromEngine();
    };
    presetButton->onClick = [this]
    {
        // The browser gets its bounds each time it is opened, before it is shown.
        layoutPresetBrowser();
        presetBrowser->showBrowser();
    };
    getButton ("<edit>", "preset")->onClick = [this] { openPresetManager (0); };
    analyzeAll->onClick = [this, engine]
    {
        // The new state is the inverse of the engine's value, not of the button's own toggle
        // state.
        engine->setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, ! engine->getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL));
        requestLayout();
    };

    // 12. Every widget from the engine.
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        updateFloatWidget (index, engine->getFloat (index));
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        updateIntWidget (index, engine->getInt (index));
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        updateBoolWidget (index, engine->getBool (index));

    // 14.-15. Presentation and styles.
    for (auto& picker : colourPickers)
        picker->getProperties().set ("themed", true);
    for (auto* button : std::initializer_list<juce::Component*> { openFile, closeFile, resetMeters, analyzeAll })
        button->getProperties().set ("highlight", true);
    applyStyle (lookAndFeel, standardPageStyle, presetCombo.get());
    for (juce::Component* component : std::initializer_list<juce::Component*> {
             colourSchemeCombo.get(), discardButton.get(), applyButton.get(), mainTabBar.get(), loudnessTypeTabBar.get(),
             gateTabBar.get(), levelerTabBar.get(), ballisticsTabBar.get() })
        applyStyle (lookAndFeel, standardPageStyle, component);
    for (auto& box : rangeCombos)
        applyStyle (lookAndFeel, standardPageStyle, box.get());
    // The picker's index serves as its style number, unlike the other controls here, which share
    // standardPageStyle.
    for (size_t i = 0; i < colourPickers.size(); ++i)
        applyStyle (lookAndFeel, (int) i, colourPickers[i].get());

    // 16. Range slider styles and the host bindings.
    ranges.applyStyles();
    widgets.updateParameterAttachments (processor, *engine);

    // 17. Clicks anywhere in the editor (the visualisation's among them) reach this surface.
    if (auto* editor = getEditor(); editor != nullptr && editor != mouseSource)
    {
        // Leaves the former editor before the new one is remembered; afterwards nothing would know
        // where the old registration was.
        if (mouseSource != nullptr)
            mouseSource->removeMouseListener (this);
        mouseSource = editor;
        mouseSource->addMouseListener (this, true);
    }

    // 18.-19. Deferred settings wait for Apply. A choice the page was laid out by (the block size
    // unit picks the sliders shown) lays it out again; other edits only change Apply and Discard.
    forEachDeferred ([this] (int kind, int index)
    {
        // These assignments replace the handlers of the deferred widgets, so an edit changes the
        // widget and the two buttons but writes nothing to the engine.
        if (kind == PLUGIN_PARAM_KIND_FLOAT)
            widgets.slider (index).onValueChange = [this] { updateSettingsButtons(); };
        else if (kind == PLUGIN_PARAM_KIND_INT)
            widgets.comboBox (index).onChange = [this, index]
            {
                // layoutReads is asked when the choice is made, not when the handler is installed,
                // so the answer reflects the latest layout pass.
                updateSettingsButtons();
                if (layoutReads.readsInt (index))
                    requestLayout();
            };
        else
            widgets.button (index).onClick = [this] { updateSettingsButtons(); };
    });
    // With synchronous notification the handlers above run during the discard. Taking back a
    // choice the page was laid out by therefore asks for a new layout as well.
    discardButton->onClick = [this] { discardSettingsChanges (juce::sendNotificationSync); };
#if ZARNIT_ARA_BUILD
    applyButton->onClick = [this] { requestApplySettingsChanges(); };
#else
    applyButton->onClick = [this] { applySettingsChanges(); };
#endif

    // 20.-21. Tooltips; the visualisation behind everything.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this);
    // Created after the controls, then sent behind them by createVisualization.
    createVisualization();

    // 22. Style, first layout, buttons off until something is edited.
    applyStyle (lookAndFeel, standardPageStyle, this);
    updateLayout();
    refreshFromEngine();
    updateSettingsButtons();
    // Both buttons start disabled, whatever the comparison just before has found.
    discardButton->setEnabled (false);
    applyButton->setEnabled (false);
}

void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager& manager)
{
    // It draws in the editor's OpenGL context: it goes before the editor closes that.
    removeVisualization();
    manager.detachObserver (widgets);
    manager.detachObserver (ranges);
    leaveEngine();
    if (mouseSource != nullptr)
        mouseSource->removeMouseListener (this);
    // Must be cleared: a later attach to the same editor registers the listener only if the editor
    // differs from mouseSource.
    mouseSource = nullptr;
}

void LoudnessGuiStandard::leaveEngine()
{
    if (listenedEngine == nullptr)
        return;
    // The engine keeps two listener lists, and this surface is in both. The cast selects the
    // overload for loudness events, and the qualified call below reaches the parameter list of the
    // base class. Leaving one of them registered would keep a pointer to this surface in the
    // engine.
    listenedEngine->removeListener (static_cast<LoudnessListener*> (this));
    listenedEngine->PluginParams::removeListener (this);
    listenedEngine = nullptr;
}

void LoudnessGuiStandard::interfacesChanging() { leaveEngine(); }

void LoudnessGuiStandard::interfacesChanged()
{
    // Takes care of a registration that is still in place, so that none is doubled.
    leaveEngine();
    listenedEngine = getEngine();
    if (listenedEngine == nullptr)
        return;
    listenedEngine->PluginParams::addListener (this);
    listenedEngine->addListener (static_cast<LoudnessListener*> (this));
    // The button is null until the first attach, when there are no widgets to reset. Later the
    // deferred widgets take the new engine's values, which drops edits made against the former
    // one; no notification is sent, so their handlers do not run.
    if (discardButton != nullptr)
        discardSettingsChanges (juce::dontSendNotification);
}

void LoudnessGuiStandard::createVisualization()
{
    // The old visualisation goes first, even when there is no editor to make a new one for.
    removeVisualization();
    auto* editor = getEditor();
    if (editor == nullptr)
        return;
    // Made here, where the hub is not broadcasting: it registers itself as the editor's renderer
    // and its meters join the hub.
    visualization = std::make_unique<LoudnessVisualizationComponent> (*editor);
    addAndMakeVisible (*visualization);
    if (auto* manager = getLookAndFeelManager())
        applyLookAndFeelStyle (*manager, standardPageStyle, visualization.get());
    visualization->setBounds (getLocalBounds());
    visualization->setVisualizationBounds (getLocalBounds().toFloat());
    // As the child added last it would otherwise lie in front of the controls.
    visualization->toBack();
}

void LoudnessGuiStandard::removeVisualization()
{
    if (visualization == nullptr)
        return;
    // Does nothing when there is none, so detaching and then destroying the surface may both call
    // this.
    removeChildComponent (visualization.get());
    visualization = nullptr;
}

void LoudnessGuiStandard::openPresetManager (int kind)
{
    if (auto* editor = getEditor())
        presetManagers.open (processor, *editor, kind, this);
}

void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    // Both arguments are ignored: a change of the optimisation state is passed on as a parameter
    // notification.
    if (auto* engine = getEngine())
        engine->notifyParametersChanged();
}

// ---------------------------------------------------------------------------------------------
// Deferred settings

template <typename Visit>
void LoudnessGuiStandard::forEachDeferred (Visit&& visit)
{
    // Visits floats, then ints, then bools, and without an engine nothing. The index counts within
    // its kind, so float 3 and int 3 are different parameters and a visitor needs both arguments.
    // A parameter is visited only if the engine defers it and the processor has it.
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        if (engine->isLatencyDeferredParameter (PLUGIN_PARAM_KIND_FLOAT, index) && processor.hasFloatParameter (index))
            visit (PLUGIN_PARAM_KIND_FLOAT, index);
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        if (engine->isLatencyDeferredParameter (PLUGIN_PARAM_KIND_INT, index) && processor.hasIntParameter (index))
            visit (PLUGIN_PARAM_KIND_INT, index);
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        if (engine->isLatencyDeferredParameter (PLUGIN_PARAM_KIND_BOOL, index) && processor.hasBoolParameter (index))
            visit (PLUGIN_PARAM_KIND_BOOL, index);
}

void LoudnessGuiStandard::updateSettingsButtons()
{
    auto* engine = getEngine();
    if (engine == nullptr || applyButton == nullptr || discardButton == nullptr)
        return;
    // No separate record of edits is kept: the widgets are compared with the engine each time, so
    // turning a control back to the stored value disables both buttons again.
    bool changed = false;
    forEachDeferred ([&] (int kind, int index)
    {
        // The engine holds floats and the slider doubles, so equal settings can differ slightly:
        // 0.1 as a float is off by about 0.0000000015. Differences below 0.001 count as unchanged.
        if (kind == PLUGIN_PARAM_KIND_FLOAT)
            changed |= std::abs (widgets.slider (index).getValue() - (double) engine->getFloat (index)) >= 0.001;
        else if (kind == PLUGIN_PARAM_KIND_INT)
            changed |= widgets.comboBox (index).getSelectedItemIndex() != engine->getInt (index);
        else
            changed |= widgets.button (index).getToggleState() != engine->getBool (index);
    });
    // The two buttons are switched together, so the state of one stands for both.
    if (discardButton->isEnabled() != changed)
    {
        discardButton->setEnabled (changed);
        applyButton->setEnabled (changed);
    }
}

void LoudnessGuiStandard::applySettingsChanges()
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
#if ZARNIT_ARA_BUILD
    // With ARA controls present they take over the whole apply; the direct path below is for the
    // case without them.
    if (auto* controls = getARAControls())
        applyARASettingsChanges (*controls, *engine);
    else
#endif
    {
        processor.refreshAudioFilePlayback();
        // Playback is refreshed and a running optimisation cancelled before the first deferred
        // value changes.
        engine->cancelOptimization();
        writeSettingsChanges();
    }
    discardButton->setEnabled (false);
    applyButton->setEnabled (false);
}

void LoudnessGuiStandard::writeSettingsChanges()
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    // Writes every deferred parameter, edited or not. Int parameters hold the item's position in
    // the box, counted from 0, not its id.
    forEachDeferred ([&] (int kind, int index)
    {
        if (kind == PLUGIN_PARAM_KIND_FLOAT)
            engine->setFloat (index, (float) widgets.slider (index).getValue());
        else if (kind == PLUGIN_PARAM_KIND_INT)
            engine->setInt (index, widgets.comboBox (index).getSelectedItemIndex());
        else
            engine->setBool (index, widgets.button (index).getToggleState());
    });
}

void LoudnessGuiStandard::discardSettingsChanges (juce::NotificationType notification)
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    // The reverse of writeSettingsChanges. The caller decides whether the widgets' handlers run:
    // the Discard button notifies, a change of engine does not.
    forEachDeferred ([&] (int kind, int index)
    {
        if (kind == PLUGIN_PARAM_KIND_FLOAT)
            widgets.slider (index).setValue (engine->getFloat (index), notification);
        else if (kind == PLUGIN_PARAM_KIND_INT)
        {
            auto& box = widgets.comboBox (index);
            // The engine stores a position but the box selects by id, so the position is
            // translated first: in a box with ids 1, 2, 3 the value 1 selects id 2.
            box.setSelectedId (box.getItemId (engine->getInt (index)), notification);
        }
        else
            widgets.button (index).setToggleState (engine->getBool (index), notification);
    });
    // Comes after the loop, because with notification the handlers run updateSettingsButtons after
    // each widget and can leave the buttons enabled while others still differ.
    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}
