/*
 * Wires up the controls that the pages share and gives the page builders their tools. setup runs
 * once an engine exists and connects buttons and combo boxes to engine parameters or to the global
 * settings. While a page is built, the read helpers fetch values and note them in layoutReads, so
 * that a later change lays the page out again. The column helpers stack the tab bar and the groups
 * in pooled flex boxes, and a timer keeps the leveling page's live controls current between
 * layouts.
 */
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginUiScaleGui.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_common/settings/PluginUiScale.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/update/LoudnessUpdateTable.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#if ZARNIT_ARA_BUILD
#include "zarnit_loudness/pages/LoudnessARAStackChipComponent.h"
#endif

using LoudnessGuiRowItems::setSuffix;

namespace
{
    constexpr int tabPageStyle = 1;

    // The limiter's measurement types in the order of the loudness-type tab bar.
    constexpr int limiterTypeOrder[] = { 5, 1, 0, 2, 4, 3 }; // integrated, short term, momentary, RMS, peak, true peak

    void applyPageStyle (PluginLookAndFeelManager* manager, juce::Component& component)
    {
        if (manager != nullptr)
            applyLookAndFeelStyle (*manager, tabPageStyle, &component);
    }

    // Draws the logo in code, so no image file is needed. The ring's path lies 12 pixels inside
    // the 256 pixel square and its line is 14 wide, 7 to each side, which leaves 5 pixels clear at
    // the edge.
    juce::Image drawProductLogo()
    {
        constexpr int size = 256;
        juce::Image logo (juce::Image::ARGB, size, size, true);
        juce::Graphics g (logo);
        const auto area = logo.getBounds().toFloat().reduced (12.0f);
        g.setColour (juce::Colour (0xff2a6f97));
        g.drawEllipse (area, 14.0f);
        g.setColour (juce::Colour (0xffe9c46a));
        g.setFont (getTitleFont (120.0f));
        g.drawText ("ZC", area, juce::Justification::centred, false);
        return logo;
    }
}

LoudnessGuiTab::LoudnessGuiTab (LoudnessGuiStandard& owner) : surface (owner) { startTimer (timerPeriodMs); }

LoudnessGuiTab::~LoudnessGuiTab()
{
#if ZARNIT_ARA_BUILD
    destroyARAControls();
#endif
    stopTimer();
}

// Needs the engine, and the button callbacks set here keep a plain pointer to it, so the engine
// has to outlive those buttons.
void LoudnessGuiTab::setup()
{
    auto* engine = getEngine();
    jassert (engine != nullptr);
#if ZARNIT_ARA_BUILD
    setupARAControls();
#endif

    channelLinkButton = getButton ("<link_off>", "channelLink");
    // The click only flips the engine's parameter. With its own toggling off, the button can't
    // show a state that the engine doesn't have.
    channelLinkButton->setClickingTogglesState (false);
    channelLinkButton->setTooltip ("Channel-link. If enabled, loudness will be linked across channels.");
    channelLinkButton->onClick = [engine] { engine->setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, ! engine->getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK)); };

    timingButton = getButton ("LL", "timing");
    timingButton->setClickingTogglesState (false);
    timingButton->setTooltip ("Low-latency timing. If enabled, timing uses the selected loudness window with no real look-ahead budget.");
    timingButton->onClick = [engine]
    {
        engine->setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, ! engine->getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY));
    };

    // Output type: Bypass and Delta toggle back to Normal when clicked again.
    const auto makeOutputButton = [this, engine] (std::unique_ptr<juce::ToggleButton>& button, const char* text,
                                                  std::function<int (int)> next)
    {
        button = std::make_unique<juce::ToggleButton> (text);
        button->setTooltip ("Output type. Determines the type of output signal.");
        button->changeWidthToFitText();
        // The three buttons form one radio group, matching output types 0 for Normal, 1 for Bypass
        // and 2 for Delta.
        button->setRadioGroupId (2);
        surface.addAndMakeVisible (*button);
        button->onClick = [this, engine, next]
        {
            // The new type follows from the engine's current one: Bypass clicked at 1 gives 0, but
            // clicked at 2 gives 1, which moves straight from Delta to Bypass.
            engine->setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, next (engine->getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE)));
            // A radio button that is on stays on when clicked again, so this step is what moves
            // the highlight from Bypass or Delta back to Normal. It reads the type back from the
            // engine, so the buttons show what the engine really holds.
            syncOutputTypeButtons (engine->getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE));
        };
    };
    makeOutputButton (outputNormalButton, "Normal", [] (int) { return 0; });
    makeOutputButton (outputBypassButton, "Bypass", [] (int current) { return current == 1 ? 0 : 1; });
    makeOutputButton (outputDeltaButton, "Delta", [] (int current) { return current == 2 ? 0 : 2; });

    setupLogos();
    setupPageLimiting();

    auto* thresholdLink = getToggleButton ("Threshold link", "<sync_disabled>", {});
    thresholdLink->setTooltip ("Threshold-link. If enabled, limiter threshold+ceiling will be linked.");
    thresholdLink->onClick = [engine]
    {
        engine->setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, ! engine->getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK));
    };
    // Shows the current state at once, before any change has been reported.
    setButtonIconText (*thresholdLink, engine->getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK) ? "<sync>" : "<sync_disabled>");

    setupPageVisualization();

    auto* themeButton = getButton ("<edit>", "theme");
    themeButton->setTooltip ("Open Preset Manager");
    themeButton->onClick = [this] { surface.openPresetManager (1); };

    setupPageSettings();
#if ZARNIT_ARA_BUILD
    finishARASetup();
#endif
}

// Creates the logo for every plug-in format, but the badge only for VST and VST3. In other
// formats, or without a processor, pluginBadge stays null, so code that uses it has to test it.
void LoudnessGuiTab::setupLogos()
{
    productLogo = std::make_unique<juce::ImageComponent> ("productLogo");
    productLogo->setImage (drawProductLogo(), juce::RectanglePlacement::xMid);
    productLogo->setAlpha (1.0f);
    surface.addAndMakeVisible (*productLogo);

    pluginBadge = nullptr;
    auto* processor = getProcessor();
    if (processor == nullptr)
        return;
    const auto wrapper = processor->wrapperType;
    if (wrapper == juce::AudioProcessor::wrapperType_VST || wrapper == juce::AudioProcessor::wrapperType_VST3)
    {
        pluginBadge = std::make_unique<juce::Label> ("pluginBadge", wrapper == juce::AudioProcessor::wrapperType_VST ? "VST" : "VST3");
        pluginBadge->setJustificationType (juce::Justification::centred);
        pluginBadge->setFont (getFont());
        pluginBadge->getProperties().set ("themed", true);
        surface.addAndMakeVisible (*pluginBadge);
    }
}

// Sets up the controls of each limiter type. The type is added to the momentary parameter of every
// family, so all these families must number the types in the same order.
void LoudnessGuiTab::setupPageLimiting()
{
    auto* engine = getEngine();
    auto& widgets = surface.getWidgets();
    // Goes by bar position, not by type, as the tab index set at the end is a position. With types
    // 5 and 4 enabled, at positions 0 and 4, the index ends up as 4; with none enabled it keeps
    // its earlier value.
    for (int position = 0; position < (int) std::size (limiterTypeOrder); ++position)
    {
        const int type = limiterTypeOrder[position];
        const int channelLink = PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY + type;
        const int thresholdLink = PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + type;

        auto* linkButton = getToggleButton (juce::String::fromUTF8 (getBoolParameterLabel (channelLink)), "<link_off>", "channel");
        linkButton->setTooltip (juce::String::fromUTF8 (getBoolParameterDescription (channelLink)));
        // The parameter index is captured by value, because the loop's variable is gone by the
        // time of a click.
        linkButton->onClick = [engine, channelLink] { engine->setBool (channelLink, ! engine->getBool (channelLink)); };

        auto* thresholdButton = getToggleButton (juce::String::fromUTF8 (getBoolParameterLabel (thresholdLink)), "<sync_disabled>", "threshold");
        thresholdButton->setTooltip (juce::String::fromUTF8 (getBoolParameterDescription (thresholdLink)));
        thresholdButton->onClick = [engine, thresholdLink] { engine->setBool (thresholdLink, ! engine->getBool (thresholdLink)); };

        setSuffix (widgets.slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY + type), getLoudnessUnitSuffix (type));
        setSuffix (widgets.slider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY + type), getLoudnessUnitSuffix (type));
        setSuffix (widgets.slider (PLUGIN_PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY + type), " ms");

        setButtonIconText (*linkButton, engine->getBool (channelLink) ? "<link>" : "<link_off>");
        setButtonIconText (*thresholdButton, engine->getBool (thresholdLink) ? "<sync>" : "<sync_disabled>");

        // The last enabled limiter in the bar's order is the one shown first.
        if (engine->getBool (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + type))
            surface.limiterTabIndex = position;
    }
}

// Connects the combo box for the rendering depth to the global settings, which are shared and so
// are read and written under their mutex.
void LoudnessGuiTab::setupPageVisualization()
{
    auto& box = *surface.bitsPerPixelCombo;
    applyPageStyle (getLookAndFeelManager(), box);
    box.onChange = [this, &box]
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        {
            // Released before the layout request below, so the lock covers the setting alone.
            const std::scoped_lock lock (settings.mutex);
            const int id = box.getSelectedId();
            // Item ids 1, 2 and 3 stand for 8, 16 and 32; anything else, including no selection,
            // gives 8.
            settings.values.renderBPP = id == 2 ? 16 : id == 3 ? 32 : 8;
        }
        surface.requestLayout();
    };
    int stored = 8;
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        stored = settings.values.renderBPP;
    }
    // The reverse mapping goes by position, which starts at 0: a stored 16 selects the second
    // item. No notification is sent, so restoring the choice doesn't write it back.
    box.setSelectedItemIndex (stored == 16 ? 1 : stored == 32 ? 2 : 0, juce::dontSendNotification);
    surface.addAndMakeVisible (box);
}

// Connects the user-wide settings: velocity-sensitive knobs, interface scale and axis scale. Each
// handler stores its value and applies it at once.
void LoudnessGuiTab::setupPageSettings()
{
    auto* manager = getLookAndFeelManager();
    auto& velocity = *surface.velocityToggle;
    applyPageStyle (manager, velocity);
    applyPageStyle (manager, *surface.uiScaleCombo);
    applyPageStyle (manager, *surface.axisScaleCombo);

    velocity.setTooltip ("Enable/disable velocity-sensitive knobs, saved with user scope");
    // Also called when the mouse enters, presses or leaves the button, not just when it toggles.
    // Running it again with an unchanged state must therefore do no harm, and it simply sets the
    // same values once more.
    velocity.onStateChange = [this, &velocity]
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const bool on = velocity.getToggleState();
        {
            const std::scoped_lock lock (settings.mutex);
            settings.values.velocitySensitiveKnobs = on;
        }
        const std::scoped_lock lock (settings.mutex);
        // Entries without a slider are null and are skipped. Only knobs of this drag style change;
        // other sliders keep their mode.
        for (auto& slider : surface.getWidgets().floatControls)
            if (slider != nullptr && slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
                slider->setVelocityBasedMode (on);
    };

    // Shared by both scale combo boxes. Engine and editor are looked up at each call and tested
    // separately, since either can be missing.
    const auto rescale = [this]
    {
        if (auto* engine = getEngine())
            engine->synchronise (0);
        if (auto* editor = getEditor())
            editor->updateScale (-1, -1);
    };
    PluginUiScaleGui::bindComboBox (*surface.uiScaleCombo, rescale);

    auto& axis = *surface.axisScaleCombo;
    axis.onChange = [&axis, rescale]
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        {
            // Ends before rescale runs, so code that reads the settings while the editor is scaled
            // can take the mutex itself.
            const std::scoped_lock lock (settings.mutex);
            settings.values.scaleFactorAxis = PluginUiScaleGui::getScaleText (axis);
        }
        rescale();
    };
    juce::String storedAxis;
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        storedAxis = settings.values.scaleFactorAxis;
    }
    // Only the 10 % steps from 70 % to 150 % have an item; anything else shows 100 %.
    const int p = juce::roundToInt (PluginUiScale::parseScaleFactor (storedAxis) * 100.0f) - 70;
    // 120 % gives 50 and so id 6, and 70 % gives 0 and id 1. 125 % gives 55, which is no multiple
    // of ten, so id 4 is chosen, the item for 100 %.
    axis.setSelectedId (p >= 0 && p <= 80 && p % 10 == 0 ? p / 10 + 1 : 4, juce::dontSendNotification);
}

// Apart from the ARA chips, a tick does work only while the leveling page is the current one. Mini
// mode sets the page to none, which stops this part as well.
void LoudnessGuiTab::timerCallback()
{
#if ZARNIT_ARA_BUILD
    updateARAStackChips();
#endif
    if (currentPageId != pageLeveling)
        return;
    // Builds the slider's text again from its present value, without setting a value or sending a
    // change.
    surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).updateText();
    syncCompensationActionButton (*getButton ("Learn", "levelerCompensationAction"));
#if ZARNIT_ARA_BUILD
    updateLevelerARACommitItems();
#endif
}

// Page builders should read through these helpers and not straight from the engine. A value read
// directly isn't noted, so when it changes its widget moves but the page keeps its old
// arrangement.
int LoudnessGuiTab::readInt (int index)
{
    layoutReads.noteInt (index);
    return getEngine()->getInt (index);
}

bool LoudnessGuiTab::readBool (int index)
{
    layoutReads.noteBool (index);
    return getEngine()->getBool (index);
}

// The type isn't a parameter itself, so the two parameters noted here stand in for it. If the
// engine's choice came to depend on another one, that would have to be noted too.
int LoudnessGuiTab::readLoudnessType()
{
    layoutReads.noteInt (PLUGIN_PARAM_INT_TIMING_MODE);
    layoutReads.noteBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK);
    return getEngine()->getLoudnessType();
}

// Returns the position the combo box shows, or -1 if nothing is selected. It matches the engine
// because updateLayout refreshes the widgets before a page is built.
int LoudnessGuiTab::readShownChoice (int intIndex)
{
    layoutReads.noteInt (intIndex);
    return surface.getWidgets().comboBox (intIndex).getSelectedItemIndex();
}

// Noted per list, so refreshRangeLists can ask for a new layout when another entry, with another
// text width, is shown. The combo box of this list must exist.
int LoudnessGuiTab::readRangeListWidth (int list)
{
    layoutReads.noteRangeList (list);
    return getComboBoxTextWidth (*surface.rangeCombos[(size_t) list]);
}

// False without an engine or from optimisation state 3 upwards; in both cases the loudness type
// isn't read and nothing is noted. Otherwise only the types listed below qualify, so a new type is
// left out until it is added there.
bool LoudnessGuiTab::contourApplies()
{
    auto* engine = getEngine();
    if (engine == nullptr || engine->getOptimizationState() >= 3)
        return false;
    switch (readLoudnessType())
    {
        case 0: case 1: case 5: case 6: case 10: case 11: return true;
        default: return false;
    }
}

// Gives a button the look of the timing switch for a state the caller passes in. As clicks don't
// toggle it, it has to be styled again whenever that state changes.
void LoudnessGuiTab::styleTimingButton (juce::Button& button, bool active)
{
    button.setButtonText ("LL");
    button.setClickingTogglesState (false);
    button.setToggleState (active, juce::dontSendNotification);
    button.getProperties().set ("levelerLimiterMode", true);
    button.getProperties().set ("levelerLimiterActive", active);
    button.setTooltip ("Low-latency timing. If enabled, timing uses the selected loudness window with no real look-ahead budget.");
}

// Does nothing until all three buttons exist. A type outside 0 to 2 would switch all of them off.
void LoudnessGuiTab::syncOutputTypeButtons (int outputType)
{
    if (outputNormalButton == nullptr || outputBypassButton == nullptr || outputDeltaButton == nullptr)
        return;
    outputNormalButton->setToggleState (outputType == 0, juce::dontSendNotification);
    outputBypassButton->setToggleState (outputType == 1, juce::dontSendNotification);
    outputDeltaButton->setToggleState (outputType == 2, juce::dontSendNotification);
}

void LoudnessGuiTab::reloadLogoImage()
{
    if (productLogo != nullptr)
        productLogo->setImage (drawProductLogo(), juce::RectanglePlacement::xMid);
}

// Starts a page's column with the tab bar, 27 high, and a gap of 8, plus the header groups on
// request. The column is returned without being laid out: the caller adds its own items and then
// performs the layout.
juce::FlexBox& LoudnessGuiTab::beginPageColumn (bool withHeader)
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    column.items.clear();
    column.items.add (juce::FlexItem (getRow (flexBoxPool, *surface.mainTabBar)).withHeight (27.0f));
    column.items.add (juce::FlexItem().withHeight (8.0f));
    if (withHeader)
    {
        auto& header = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
        // The three groups share the width 1.5 to 1 to 1, so a header 700 wide gives them 300, 200
        // and 200.
        appendGroupItem (header, "Presets", 1.5f);
        appendGroupItem (header, "Timing", 1.0f);
        appendGroupItem (header, "Output type", 1.0f);
        column.items.add (juce::FlexItem (header).withMinHeight (52.0f).withMargin (rowMargin));
        column.items.add (juce::FlexItem().withHeight (8.0f));
    }
    return column;
}

void LoudnessGuiTab::appendGroupItem (juce::FlexBox& row, const juce::String& title, float flexGrow)
{
    // The item only refers to the pooled row and doesn't copy it, so the row has to stay in place
    // until the column has been laid out.
    row.items.add (juce::FlexItem (getRow (flexBoxPool, *getGroup (title, {}))).withFlex (flexGrow).withMinHeight (52.0f));
}

// The page column of a page with a visualisation: the "Visualization" group over the page's
// groups, laid out over the whole surface. The builder then lays each group's rows and calls
// finishPage.
void LoudnessGuiTab::layOutPageGroups (int pageId, std::initializer_list<PageGroup> groups)
{
    currentPageId = pageId;
    auto& column = beginPageColumn (false);
    // The only item here that grows, so it takes the height the others leave. On a surface 600
    // high with two groups of 100, that is 600 - 35 - 200 = 365, less the margins.
    column.items.add (juce::FlexItem (getRow (flexBoxPool, *getGroup ("Visualization", {}))).withFlex (1.0f).withMargin (rowMargin));
    for (const auto& group : groups)
        column.items.add (juce::FlexItem (getRow (flexBoxPool, *getGroup (group.title, {})))
                              .withMinHeight (group.minimumHeight)
                              .withMargin (rowMargin));
    // Gives the groups their bounds. The rows inside them can be laid out only after this, because
    // layoutInGroup starts from those bounds.
    column.performLayout (getLocalBounds());
}

// The last step of a page with a visualisation, once the rows of its groups are in place. The
// rectangle serves this one call and is dropped afterwards.
void LoudnessGuiTab::finishPage()
{
    juce::Rectangle<float> area;
    layoutVisualizationArea (area);
}

// Pages without a visualisation show neither its drawing nor its meters. The meters keep the
// visibility their settings give them: the visualisation places a meter whose visibility it has
// to change, so a change of those settings lays this page out again to take it back.
void LoudnessGuiTab::hideVisualization()
{
    // With an empty area, a right click on this page opens no visualisation menu.
    surface.drawingArea = {};
    if (auto* visualization = surface.getVisualization())
    {
        visualization->setVisualizationBounds ({});
        // Both settings are read through the noting helpers, which is what makes a later change
        // lay this page out again.
        visualization->getPeakMeter().setVisible (readBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER));
        visualization->getGuardMeter().setVisible (readInt (PLUGIN_PARAM_INT_GUARD_MODE) != 0);
        // Empty bounds keep the meters from showing, even where the lines above made them visible.
        visualization->getPeakMeter().setBounds ({});
        visualization->getGuardMeter().setBounds ({});
    }
}
