/*
 * Keeps the control surface in step with the engine's parameters and lays out the page of the
 * selected tab. The parameter callbacks only mark an index and notify; refreshFromEngine later
 * takes the marks, moves the widgets and asks for a new layout if the shown page had read one of
 * the changed ints or bools. updateLayout starts with that refresh, parks the controls off-screen
 * and lets one page builder bring back what it needs. layoutReads links the two halves: each pass
 * clears it, the read helpers of the page builders fill it, and the next refresh tests the marks
 * against it.
 */
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

namespace
{
    // Narrower ranges than this count as a single fixed value in updateFloatWidget. A range from
    // -20 to -19.995 spans 0.005, so its slider is shown disabled.
    constexpr float collapsedRange = 0.01f;

    // updateFloatWidget leaves the sliders of these indices alone, but still passes their values
    // on to the range controls.
    bool isTrueGain (int index)
    {
        return index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V1 || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2
            || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN;
    }

    // Relies on the theme colour floats being numbered in one unbroken run from the first to the
    // last. A parameter inserted between them would set off a recolouring on every change.
    bool isThemeColour (int index) { return index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B; }

    // The controls of each equalizer band toggle (bools 74..81: band 1..8).
    constexpr int eqBandCount = 8;
}

// The refresh updates the widgets at once, while the reload only queues a layout. As a layout
// begins with a refresh of its own, the widgets catch up either way.
void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    if (commandId == LoudnessEditorCommands::refreshFromParameters)
        refreshFromEngine();
    else if (commandId == LoudnessEditorCommands::reloadFromEngine)
        requestLayout();
}

// Requests made before the message loop gets to run collapse into one pass. A request raised while
// a pass is running is dropped; without that test, a refresh inside the pass could keep queueing
// the next one.
void LoudnessGuiStandard::requestLayout()
{
    if (! layingOut)
        pendingLayout.triggerAsyncUpdate();
}

// Runs one whole pass: refresh, park, build, then dividers and button colours. A call made before
// the GUI is ready, without an engine or from inside a running pass returns without effect and
// isn't queued for later. Parking tests each child's x against half of parkedOffset, so a control
// parked by an earlier pass isn't pushed out further by this one.
void LoudnessGuiStandard::updateLayout()
{
    auto* engine = getEngine();
    if (! guiReady || engine == nullptr || layingOut)
        return;
    // Goes back to false when the function ends. Until then requestLayout and a nested
    // updateLayout both do nothing.
    const juce::ScopedValueSetter<bool> inPass (layingOut, true);
    // This pass covers whatever a queued one would have done.
    pendingLayout.cancelPendingUpdate();
    // What the page builders read from here on decides which later changes lay it out again.
    layoutReads.clear();
    // The widgets have to be current before a builder runs, since builders also measure what is
    // shown, such as the selected item of a combo box or the width of its text.
    refreshFromEngine();

    // Every control goes off-screen; the page builder brings back what its page shows.
    for (auto* child : getChildren())
        if (child->getName() != "LoudnessVisualizationComponent" && child->getX() > parkedOffset / 2)
            child->setTopLeftPosition (child->getX() + parkedOffset, child->getY() + parkedOffset);
    // These two groups start every pass hidden, whatever the page before showed.
    getGroup ("Visualization", {})->setVisible (false);
    getGroup ("Dynamics", {})->setVisible (false);
    if (visualization != nullptr)
    {
        visualization->setBounds (getLocalBounds());
        visualization->setVisible (true);
    }
    // The whole surface is the starting value. A page without a drawing empties it again through
    // hideVisualization, and mouseDown tests right clicks against it.
    drawingArea = getLocalBounds().toFloat();
#if ZARNIT_ARA_BUILD
    followARAFrozenLayout();
#endif

    // Read through readBool so that the parameter is noted: switching mini mode on or off then
    // counts as a stale page and brings the next layout. No builder runs in this mode, so the
    // controls stay parked, and pageNone keeps the timer away from the leveling controls.
    if (readBool (PLUGIN_PARAM_BOOL_MINI_MODE))
    {
        flexBoxPool.used = 0;
        currentPageId = pageNone;
    }
#if ZARNIT_ARA_BUILD
    else if (! LoudnessGuiRowItems::isStandaloneProcess() && getARAControls() == nullptr)
        layoutARANotBound();
    else if (frozenLayout)
    {
        flexBoxPool.used = 0;
        layoutFrozenARATarget();
    }
#endif
    else if (zoomed)
    {
        // With no builder run, the parked controls stay away and the visualisation fills the
        // surface. It comes to the front without taking the keyboard focus.
        if (visualization != nullptr)
        {
            visualization->resetVisualizationBounds();
            visualization->toFront (false);
        }
    }
    else
    {
        // Hands the boxes of the previous pass out again. This has to come before the builder
        // takes its first row, and no reference to a box may be kept from one pass to the next.
        flexBoxPool.used = 0;
        buildPage();
        if (visualization != nullptr)
            visualization->toBack();
    }

    // Laid out after the page and outside the branches above, so an open browser is placed in mini
    // mode and in the zoomed view too.
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        layoutPresetBrowser();
    updateGroupDividers();
    if (auto* manager = getLookAndFeelManager())
    {
        // The refresh starts at the window, so it also reaches components outside this surface. It
        // is left out while the surface has no parent.
        if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
            manager->refreshComponentLookAndFeel (top);
        const auto normal = manager->getEffectiveColour (1), source = manager->getEffectiveColour (0);
        // These buttons get the same colours for on and off, so toggling one doesn't change how it
        // is filled or written.
        for (auto* button : std::initializer_list<juce::Button*> { getButton ("Open file ...", {}), getButton ("Close file", {}),
                                                                    getButton ("<play>", {}), getButton ("<stop>", {}),
                                                                    getToggleButton ("analyzeAll", "<layers_clear>", {}) })
        {
            button->setColour (juce::TextButton::buttonColourId, normal);
            button->setColour (juce::TextButton::buttonOnColourId, normal);
            button->setColour (juce::TextButton::textColourOffId, source);
            button->setColour (juce::TextButton::textColourOnId, source);
        }
    }
}

// Each builder places the controls of its own tab. An index without a case leaves the page empty,
// because updateLayout has already parked everything.
void LoudnessGuiStandard::buildPage()
{
    switch (mainTabIndex)
    {
        case tabLeveling: updatePageLeveler(); return;
        case tabLoudness: updatePageLoudness(); return;
        case tabLimiter: updatePageLimiter(); return;
        case tabVisualization: updatePageVisualization(); return;
        case tabTheme: updatePageTheme(); return;
        case tabSettings: updatePageSettings(); return;
        case tabUpdate: updatePageUpdate(); return;
        case tabAbout: updatePageAbout(); return;
        default: return;
    }
}

// Brings the widgets up to the engine's values; it runs on its own for a refresh command and as
// the first step of each layout. A discard request is used up here even if the button is missing
// or disabled, so it can't hit edits the user makes later.
void LoudnessGuiStandard::refreshFromEngine()
{
    auto* engine = getEngine();
    if (! guiReady || engine == nullptr)
        return;
    // Comes before the marks are taken out below, so that a float it writes can still be shown by
    // this same refresh.
    engine->applyThresholdLink();

    // A latency change from any thread drops the user's unapplied settings edits.
    if (discardRequested.exchange (false) && discardButton != nullptr && discardButton->isEnabled())
        discardSettingsChanges (juce::sendNotificationSync);

    // The stored index wins over what a bar shows. With 5 stored and the bar at 2, the bar is
    // switched to 5; a bar that already agrees is left alone.
    const std::pair<LoudnessGuiTabBar*, int> bars[] = { { mainTabBar.get(), mainTabIndex },
                                                        { loudnessTypeTabBar.get(), limiterTabIndex },
                                                        { gateTabBar.get(), gateTabIndex },
                                                        { levelerTabBar.get(), levelerTabIndex },
                                                        { ballisticsTabBar.get(), ballisticsTabIndex } };
    for (const auto& [bar, stored] : bars)
        if (bar != nullptr && bar->getCurrentTabIndex() != stored)
            bar->setCurrentTabIndex (stored, true);

    // The audio thread marks parameters under this mutex for every value it writes: take the
    // marks out and update the widgets after releasing it.
    std::bitset<PluginParameterState::floatCount> floats;
    std::bitset<PluginParameterState::intCount> ints;
    std::bitset<PluginParameterState::boolCount> bools;
    {
        const std::scoped_lock lock (dirtyMutex);
        // The local sets start empty, so each swap reads the marks and clears them in one step. A
        // parameter written after the lock is released is marked for the next refresh.
        std::swap (floats, dirtyFloats);
        std::swap (ints, dirtyInts);
        std::swap (bools, dirtyBools);
    }
    // The value is fetched now and not stored with the mark, so ten writes to one parameter since
    // the last refresh cost one widget update, with the latest value.
    for (size_t index = 0; index < floats.size(); ++index)
        if (floats[index])
            updateFloatWidget ((int) index, engine->getFloat ((int) index));
    for (size_t index = 0; index < ints.size(); ++index)
        if (ints[index])
            updateIntWidget ((int) index, engine->getInt ((int) index));
    for (size_t index = 0; index < bools.size(); ++index)
        if (bools[index])
            updateBoolWidget ((int) index, engine->getBool ((int) index));
    // A change the shown page was built from makes it stale; any other only moved its widget.
    if (layoutReads.readsAnyOf (ints, bools))
        requestLayout();

    updatePresets (false);
    updateThemes (false);
    refreshRangeLists();
#if ZARNIT_ARA_BUILD
    updateLevelerARACommitItems();
#endif
}

// Each range selector works in two directions: a choice the user has just made is applied to the
// engine, and otherwise the selector follows the preset that matches the engine's current range.
// The engine must exist; refreshFromEngine checks that before it calls.
void LoudnessGuiStandard::refreshRangeLists()
{
    auto* engine = getEngine();
    for (int k = 0; k < rangeListCount; ++k)
    {
        auto& box = rangeCombos[(size_t) k];
        if (box == nullptr)
            continue;
        if (rangeSelectionPending[(size_t) k])
        {
            // Item ids start at 1 while list entries start at 0, so id 3 applies entry 2.
            const int selected = box->getSelectedId();
            engine->applyRangePreset (engine->getListEntry (k, selected - 1), k);
            // Picking a source or target range by hand switches the learning of that range off.
            if (k == LoudnessGlobals::RANGE_PRESET_SOURCE)
                engine->setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, false);
            else if (k == LoudnessGlobals::RANGE_PRESET_TARGET)
                engine->setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, false);
            // Remembered so that the next refresh, if the engine reports this same match, leaves
            // the selector as it is.
            lastRangeIds[(size_t) k] = selected;
            rangeSelectionPending[(size_t) k] = false;
            // Comes after the pending flag is cleared, so a refresh set off by this call doesn't
            // apply the same choice again.
            engine->notifyStateChanged();
        }
        else if (const int match = engine->findRangePresetIndex (k); match != lastRangeIds[(size_t) k])
        {
            lastRangeIds[(size_t) k] = match;
            // The match is used directly as an item id, and id 0 leaves the box with nothing
            // selected. Without a notification the box doesn't report this as a choice by the
            // user.
            box->setSelectedId (match, juce::dontSendNotification);
            // The page sized the selector by the entry it showed.
            if (layoutReads.readsRangeList (k))
                requestLayout();
        }
    }
}

// Puts the inner tab bars back to their defaults and leaves the main tab where it is. The stored
// indices are set before the bars, so refreshFromEngine finds both in agreement.
void LoudnessGuiStandard::resetLayoutSelectors()
{
    // Position 5 is the last of the six entries in limiterTypeOrder and stands for type 3, true
    // peak.
    limiterTabIndex = 5;
    gateTabIndex = 1;
    levelerTabIndex = 0;
    ballisticsTabIndex = 0;
    const std::pair<LoudnessGuiTabBar*, int> bars[] = { { loudnessTypeTabBar.get(), limiterTabIndex },
                                                        { gateTabBar.get(), gateTabIndex },
                                                        { levelerTabBar.get(), levelerTabIndex },
                                                        { ballisticsTabBar.get(), ballisticsTabIndex } };
    for (const auto& [bar, index] : bars)
        if (bar != nullptr)
            bar->setCurrentTabIndex (index, false);
    requestLayout();
}

// The flag must change before the layout runs, because updateLayout chooses its branch by it.
// Asking for the state already in force costs no layout.
void LoudnessGuiStandard::setZoomed (bool shouldBeZoomed)
{
    if (shouldBeZoomed == zoomed)
        return;
    zoomed = shouldBeZoomed;
    // The layout runs now (a capture zooms between two frames); the editor's content hears of it
    // through a refresh, which shows or hides the header.
    updateLayout();
    if (auto* editor = getEditor())
        LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::refreshFromParameters);
}

void LoudnessGuiStandard::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isRightButtonDown() || ! isVisualizationEvent (event))
        return;
    // Once per click (the surface hears its own clicks twice), inside the drawing area only.
    if (event.eventTime == lastRightClickTime)
        return;
    // Stored before the area is tested, so the second arrival of a click outside the area is
    // dropped as well.
    lastRightClickTime = event.eventTime;
    // The event can come from the surface or from the visualisation, so its position is first
    // converted to the visualisation's coordinates. On pages that call hideVisualization the area
    // is empty, which contains no point, and no menu opens.
    if (drawingArea.contains (event.getEventRelativeTo (visualization.get()).position.roundToInt().toFloat()))
        triggerVisualizerPopupMenu (visualization.get());
}

// The visualisation lets clicks through to the surface behind the controls, so a click on the
// surface's own background is one on the visualisation.
bool LoudnessGuiStandard::isVisualizationEvent (const juce::MouseEvent& event) const
{
    return visualization != nullptr && (event.eventComponent == visualization.get() || event.eventComponent == this);
}

// Toggles the zoom. It keeps its own time stamp, apart from the one for right clicks, so neither
// kind of click hides the other.
void LoudnessGuiStandard::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || ! isVisualizationEvent (event))
        return;
    // A click on the surface itself arrives twice: as its own event and as the editor's listener.
    if (event.eventTime == lastDoubleClickTime)
        return;
    lastDoubleClickTime = event.eventTime;
    // Zooming in needs a click within the visualisation's bounds; once zoomed, a double click that
    // passed the tests above always leads back out.
    if (! zoomed && ! visualization->getLocalBounds().contains (event.getEventRelativeTo (visualization.get()).getPosition()))
        return;
    setZoomed (! zoomed);
}

// Draws only in mini mode, where no page covers the surface.
void LoudnessGuiStandard::paint (juce::Graphics& g)
{
    auto* engine = getEngine();
    auto* manager = getLookAndFeelManager();
    if (engine == nullptr || manager == nullptr || ! engine->getBool (PLUGIN_PARAM_BOOL_MINI_MODE))
        return;
    auto background = manager->getEffectiveColour (1);
    // A light background is moved halfway to white, channel by channel: 200 becomes 255 - 55 * 0.5
    // = 227.5, cut to 227. A dark background is used as it is.
    if (background.getBrightness() >= 0.5f)
    {
        const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0 - (255.0 - c) * 0.5); };
        background = juce::Colour (lighten (background.getRed()), lighten (background.getGreen()), lighten (background.getBlue()),
                                   background.getAlpha());
    }
    g.fillAll (background);
    const auto output = manager->getEffectiveColour (3);
    // The outline has 18 % of the output colour's own opacity: an alpha of 255 gives 45.9, rounded
    // to 46.
    g.setColour (output.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (output.getAlpha() * 0.18))));
    // The half pixel offset centres the one pixel line on the pixels. At a width of 200 it runs
    // from 0.5 to 199.5 and so stays inside. The limits at 0 cover a surface that has no size yet.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (getWidth() - 1, 0), (float) std::max (getHeight() - 1, 0), 4.0f, 1.0f);
}

// Gives the area for the rows of a group, in the same coordinates as the bounds passed in. Kinds 1
// to 4 pick their own inset; any other value falls back to the first entry.
juce::Rectangle<int> LoudnessGuiStandard::getGroupContentArea (juce::Rectangle<int> bounds, int insetKind)
{
    struct Inset
    {
        int top, bottom;
    };
    // A negative bottom inset lets the area reach past the group's lower edge. For a group 100
    // high, the first entry gives 100 - 16 + 8 = 92, ending 8 below the edge, while the last gives
    // 100 - 16 - 8 = 76, ending 8 above it.
    static constexpr Inset insets[] = { { 16, -8 }, { 16, -16 }, { 20, -12 }, { 16, 0 }, { 16, 8 } };
    const auto inset = insetKind >= 1 && insetKind <= 4 ? insets[insetKind] : insets[0];
    const int width = std::max (std::max (bounds.getWidth() - 8, 0) - 8, 0);
    // The limit is applied after each step, so the height never goes below zero, but a negative
    // bottom inset still counts in a very low group: 10 high gives 0, then 8.
    const int height = std::max (std::max (bounds.getHeight() - inset.top, 0) - inset.bottom, 0);
    return { bounds.getX() + 8, bounds.getY() + inset.top, width, height };
}

juce::Rectangle<int> LoudnessGuiStandard::getGroupContentArea (juce::Component& group, int insetKind) const
{
    return getGroupContentArea (group.getBounds(), insetKind);
}

// Reads the group's current bounds, so the page column has to be laid out first; see
// layOutPageGroups.
void LoudnessGuiStandard::layoutInGroup (juce::FlexBox& box, const juce::String& title, int insetKind)
{
    box.performLayout (getGroupContentArea (*getGroup (title, {}), insetKind));
}

// Starts the rows the given distance below the group's top and uses its full width, without the
// side insets of getGroupContentArea.
void LoudnessGuiStandard::layoutInGroupBelow (juce::FlexBox& box, const juce::String& title, int offset)
{
    const auto bounds = getGroup (title, {})->getBounds();
    box.performLayout (juce::Rectangle<int> (bounds.getX(), bounds.getY() + offset, bounds.getWidth(),
                                             offset + std::max (bounds.getHeight() - offset, 0)));
}

// The row comes from the pool and is good for the current pass only.
juce::FlexBox& LoudnessGuiStandard::getGroupRow (const juce::String& title) { return getRow (flexBoxPool, *getGroup (title, {})); }

// Moves the slider of one float, then hands the value to the range controls, which get it even
// when the slider is skipped.
void LoudnessGuiStandard::updateFloatWidget (int index, float value)
{
    if (index < 0 || index >= PluginParameterState::floatCount)
        return;
    if (processor.hasFloatParameter (index) && ! isTrueGain (index))
    {
        auto& slider = widgets.slider (index);
        const auto& range = processor.getFloatRange (index);
        // With a range of 3 to 3 and an interval of 0.1, the slider gets 3 to 3.1 and is disabled,
        // so the value is shown but can't be moved.
        if (std::abs (range.end - range.start) < collapsedRange)
        {
            // A range that collapsed to one value still needs a valid slider range.
            slider.setRange (range.start, std::max (range.start + range.interval, range.start), range.interval);
            slider.setValue (value, juce::dontSendNotification);
            slider.setEnabled (false);
        }
        else
        {
            LoudnessGuiRowItems::takeHostRange (slider, processor, index);
            // Set after the range, because a slider limits a new value to the range it has at that
            // moment.
            slider.setValue (value, juce::dontSendNotification);
        }
    }
    ranges.updateFromFloat (index, value);

    if (isThemeColour (index))
    {
        // A single colour can be used by several styles, so all of them are rebuilt. Inside a
        // running layout the request below has no effect, but that pass refreshes the window's
        // look itself near its end.
        if (auto* manager = getLookAndFeelManager())
            for (int style = 0; style < PluginLookAndFeelManager::styleCount; ++style)
                manager->getLookAndFeel (style).updateColourScheme();
        // The header's colour legend follows on the editor's refresh.
        requestLayout();
        if (auto* editor = getEditor())
            LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::refreshFromParameters);
    }
}

// Works on the widgets of the given parameters, not on this component's own state. The indices
// aren't checked here, so callers must pass valid ones.
void LoudnessGuiStandard::setEnabled (std::initializer_list<int> floats, std::initializer_list<int> ints, bool enabled)
{
    for (int index : floats)
        widgets.slider (index).setEnabled (enabled);
    for (int index : ints)
        widgets.comboBox (index).setEnabled (enabled);
}

void LoudnessGuiStandard::updateIntWidget (int index, int value)
{
    ranges.updateFromInt (index, value);
    if (index < 0 || index >= PluginParameterState::intCount)
        return;
    auto& box = widgets.comboBox (index);
    // The parameter holds an item's position, which is turned into the item's id. A position
    // without an item gives id 0 and clears the selection.
    box.setSelectedId (box.getItemId (value), juce::dontSendNotification);

    if (index == PLUGIN_PARAM_INT_RATE_MODE)
    {
        // Rate mode 2 drives the ballistics by rates alone, 0 by times alone.
        setEnabled ({ PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM,
                      PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT,
                      PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_RELEASE_MS, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM,
                      PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
                      PLUGIN_PARAM_FLOAT_ATTACK_HOLD, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS,
                      PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_HOLD,
                      PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT },
                    { PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_INT_RELEASE_UNITS }, value != 2);
        // Mode 1 passes both tests, so times and rates can then be edited together.
        setEnabled ({ PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_RELEASE_RATE }, {}, value != 0);
    }
}

// Sets the toggle, then enables or disables the controls that depend on it. The visual range
// sliders are handled first, and each may be missing.
void LoudnessGuiStandard::updateBoolWidget (int index, bool value)
{
    if (index == PLUGIN_PARAM_BOOL_RANGE_AUTO)
        for (int slot : { LoudnessGuiRanges::visualLoudness, LoudnessGuiRanges::visualDelta, LoudnessGuiRanges::visualSample })
            if (auto* slider = ranges.getSlider (slot))
                slider->setEnabled (! value);
    if (index < 0 || index >= PluginParameterState::boolCount)
        return;
    widgets.button (index).setToggleState (value, juce::dontSendNotification);

    switch (index)
    {
        // Works the other way round from the filters below: automatic ranging on means the manual
        // limits are locked.
        case PLUGIN_PARAM_BOOL_RANGE_AUTO:
            setEnabled ({ PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, PLUGIN_PARAM_FLOAT_DELTA_MIN,
                          PLUGIN_PARAM_FLOAT_DELTA_MAX, PLUGIN_PARAM_FLOAT_SAMPLE_MIN, PLUGIN_PARAM_FLOAT_SAMPLE_MAX },
                        {}, ! value);
            break;
        case PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ }, { PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE }, value);
            break;
        case PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN,
                          PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q },
                        { PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE }, value);
            break;
        case PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ }, { PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE }, value);
            break;
        case PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_Q }, { PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE }, value);
            break;
        case PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_Q }, { PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE }, value);
            break;
        // While learning is on, the gain can't be edited by hand.
        case PLUGIN_PARAM_BOOL_COMPENSATION_LEARN:
            widgets.slider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).setEnabled (! value);
            break;
        default:
            if (index >= PLUGIN_PARAM_BOOL_EQ_BAND_1_ENABLED && index < PLUGIN_PARAM_BOOL_EQ_BAND_1_ENABLED + eqBandCount)
            {
                // The toggle of band 3 gives 2, which is added to the first band's index in each
                // family. This needs frequency, gain, Q and type each to be numbered band by band
                // without gaps.
                const int band = index - PLUGIN_PARAM_BOOL_EQ_BAND_1_ENABLED;
                setEnabled ({ PLUGIN_PARAM_FLOAT_EQ_BAND_1_FREQ + band, PLUGIN_PARAM_FLOAT_EQ_BAND_1_GAIN + band,
                              PLUGIN_PARAM_FLOAT_EQ_BAND_1_Q + band },
                            { PLUGIN_PARAM_INT_EQ_BAND_1_TYPE + band }, value);
            }
    }
}

// Can run on the audio thread, so it touches no widget: it sets a mark and notifies. The values
// passed in are ignored, because the refresh reads the current one from the engine.
void LoudnessGuiStandard::floatParameterChanged (int index, float, float, uint8_t)
{
    if (index < 0 || index >= PluginParameterState::floatCount)
        return;
    // Latency settings changed elsewhere (a state restore, a program change, the host): the
    // message thread drops the user's unapplied edits at its next refresh.
    if (listenedEngine != nullptr && listenedEngine->isLatencyParameter (PLUGIN_PARAM_KIND_FLOAT, index))
        discardRequested = true;
    {
        // Held for the one bit only and released before the notification, so a listener that
        // refreshes at once doesn't wait for this lock.
        const std::scoped_lock lock (dirtyMutex);
        dirtyFloats.set ((size_t) index);
    }
    // The meter-rate floats change with every block; their widgets catch up with other changes.
    if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && index != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE && listenedEngine != nullptr)
        listenedEngine->notifyParametersChanged();
}

// Marks and notifies like the float callback. The index is checked first because a bitset throws
// when asked to set a position beyond its size.
void LoudnessGuiStandard::intParameterChanged (int index, int32_t, int32_t, uint8_t)
{
    if (index < 0 || index >= PluginParameterState::intCount)
        return;
    {
        const std::scoped_lock lock (dirtyMutex);
        dirtyInts.set ((size_t) index);
    }
    if (listenedEngine != nullptr)
        listenedEngine->notifyParametersChanged();
}

// Bool and int marks do more than move a widget: refreshFromEngine also compares them with what
// the page has read, to decide on a new layout. Float marks take no part in that test.
void LoudnessGuiStandard::boolParameterChanged (int index, bool, bool, uint8_t)
{
    if (index < 0 || index >= PluginParameterState::boolCount)
        return;
    {
        const std::scoped_lock lock (dirtyMutex);
        dirtyBools.set ((size_t) index);
    }
    if (listenedEngine != nullptr)
        listenedEngine->notifyParametersChanged();
}
