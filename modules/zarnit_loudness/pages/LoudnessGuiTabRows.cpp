/*
 * Builds rows and columns of the loudness page as flex boxes and sets up their widgets from the
 * current parameter values. A column method takes a box from flexBoxPool, fills it itself or from
 * a row method, and returns it by reference for the caller to nest further. Nested boxes are
 * referred to, not copied, so the pool has to keep them in place until the layout has run. Clicks
 * travel the other way: the mode and compensation handlers read the engine afresh, work out the
 * next value and write it back.
 */
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

using LoudnessGuiRowItems::gap;
using LoudnessGuiRowItems::rowHeight;
using LoudnessGuiRowItems::setSuffix;

namespace
{
    // The item refers to the component without owning it. Only the height is fixed here, so the
    // caller adds a width or a flex share.
    juce::FlexItem rowItem (juce::Component& component) { return juce::FlexItem (component).withHeight (rowHeight); }

    struct ContourType
    {
        int value;
        const char* text;
    };
    // The order of the entries is also the order in which clicks step through them, as stepContour
    // moves by position and not by value.
    constexpr ContourType contourTypes[] = { { 0, "LUFS" }, { 1, "ECMA-418" }, { 2, "ITU-R 468" }, { 3, "A-Weighting" }, { 4, "C-Weighting" } };

    // A linear search by value. A number without an entry, such as -1 or 5, falls through to the
    // text below the loop.
    const char* contourText (int value)
    {
        for (const auto& type : contourTypes)
            if (type.value == value)
                return type.text;
        return "K-weighting";
    }

    // Modes other than 1 and 2 read as OFF, which matches stepLimiter treating an unknown mode as
    // 0.
    const char* limiterText (int mode) { return mode == 1 ? "True Peak" : mode == 2 ? "Peak" : "OFF"; }

    // The next value of a mode button: forward on a left click, back on a right click.
    int stepContour (int current, bool back)
    {
        // Stepping back adds count - 1 instead of subtracting 1, which keeps the index from going
        // negative: from entry 0 a right click gives (0 + 4) % 5 = 4, C-Weighting, and from entry
        // 4 a left click gives (4 + 1) % 5 = 0, LUFS.
        constexpr int count = (int) std::size (contourTypes);
        for (int i = 0; i < count; ++i)
            if (contourTypes[i].value == current)
                return contourTypes[(i + (back ? count - 1 : 1)) % count].value;
        // A value outside the table has no neighbours, so a left click enters at the first entry
        // and a right click at the last.
        return back ? contourTypes[count - 1].value : contourTypes[0].value;
    }

    int stepLimiter (int current, bool back)
    {
        // Left: OFF, Peak, True Peak, OFF; right: the other way round.
        const int mode = current >= 0 && current <= 2 ? current : 0;
        // Both tables are indexed by the current mode and hold the next one. Forward: 0 gives 2, 2
        // gives 1, 1 gives 0; backward: 0 gives 1, 1 gives 2, 2 gives 0. The numbers do not follow
        // the click order, so adding 1 would not do.
        static constexpr int forward[] = { 2, 0, 1 }, backward[] = { 1, 2, 0 };
        return back ? backward[mode] : forward[mode];
    }

    // A press with the right button is remembered until the click it leads to.
    void rememberPopupPress (juce::Button& button, const char* property)
    {
        // The closure keeps the property pointer itself, not a copy of the text, so callers have
        // to pass a string that lives as long as the button, such as a literal. Assigning it again
        // at the next layout replaces the earlier closure.
        button.onStateChange = [&button, property]
        {
            // Only the change to the down state writes the flag. The change on release leaves it
            // alone, so it is still there for the click handler.
            if (button.getState() == juce::Button::buttonDown)
                button.getProperties().set (property, juce::ModifierKeys::getCurrentModifiers().isRightButtonDown());
        };
    }

    // Reads the flag and clears it in one go, so that one right press counts for one click. A
    // property that was never set reads as a left click.
    bool takePopupPress (juce::Button& button, const char* property)
    {
        const bool popup = (bool) button.getProperties().getWithDefault (property, false);
        button.getProperties().set (property, false);
        return popup;
    }

    // In dB, compared with the absolute delta: 0.004 counts as no compensation, -0.5 as a stored
    // one.
    constexpr float zeroDelta = 0.01f;

    // Derived from two parameters whenever it is needed and not stored anywhere, so it cannot
    // drift from the engine.
    enum class CompensationState
    {
        learning,
        idle,
        stored
    };

    // The learn flag is tested first and wins over the delta: while learning with a delta of 3 dB
    // the state is learning, and only once the flag is off does the same delta make it stored.
    CompensationState compensationState (const Loudness& engine)
    {
        if (engine.getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN))
            return CompensationState::learning;
        const float delta = engine.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
        return std::abs (delta) < zeroDelta ? CompensationState::idle : CompensationState::stored;
    }
}

juce::FlexBox& LoudnessGuiTab::getRowPresets()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    // The browser button takes the width that the gap and the 60 wide edit button leave.
    row.items.add (rowItem (*getButton ("Presets ...", "browser")).withFlex (1.0f));
    row.items.add (gap (5.0f));
    row.items.add (rowItem (*getButton ("<edit>", "preset")).withWidth (60.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowTiming()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    auto& timing = surface.getWidgets().comboBox (PLUGIN_PARAM_INT_TIMING_MODE);
    timing.setVisible (true);
    row.items.add (rowItem (timing).withFlex (1.0f));
    row.items.add (gap (5.0f));
    const bool linked = readBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK);
    // Set without notification, so bringing the button in line with the parameter is not reported
    // to its listeners as a change by the user.
    channelLinkButton->setToggleState (linked, juce::dontSendNotification);
    setButtonIconText (*channelLinkButton, linked ? "<link>" : "<link_off>");
    channelLinkButton->setVisible (true);
    row.items.add (rowItem (*channelLinkButton).withWidth (60.0f));
    row.items.add (gap (5.0f));
    styleTimingButton (*timingButton, readBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY));
    timingButton->setVisible (true);
    row.items.add (rowItem (*timingButton).withWidth (60.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowContourMode()
{
    auto* engine = getEngine();
    auto& button = *getButton ("LUFS", "contourMode");
    // Replaces the text given to getButton above, so the button shows the parameter's value as of
    // this layout.
    button.setButtonText (contourText (readInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE)));
    // A click steps through several values here, so the button must not flip a toggle state of its
    // own.
    button.setClickingTogglesState (false);
    button.setTooltip ("IIR contour type. Determines the type of IIR filter used for loudness contour.");
    button.setVisible (contourApplies());
    button.getProperties().set ("levelerContourMode", true);
    rememberPopupPress (button, "levelerContourPopupPress");
    button.onClick = [this, engine, &button]
    {
        // The flag is taken before the check below, so a right press on a click that does nothing
        // is not left over for the next click.
        const bool back = takePopupPress (button, "levelerContourPopupPress");
        if (! contourApplies())
            return;
        // Steps from the engine's value at the time of the click, not from the one read at layout,
        // as the parameter may have changed in between.
        engine->setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, stepContour (engine->getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE), back));
    };
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (rowItem (button).withFlex (1.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowLimiterMode()
{
    auto* engine = getEngine();
    auto& button = *getButton ("OFF", "limiterMode");
    const int mode = readInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    button.setButtonText (limiterText (mode));
    // True for the same modes that limiterText names as something other than OFF, so the property
    // and the text agree on unknown values.
    button.getProperties().set ("levelerLimiterActive", mode == 1 || mode == 2);
    button.setClickingTogglesState (false);
    button.setTooltip ("Limiter mode. Determines the behavior of the limiter.");
    button.getProperties().set ("levelerLimiterMode", true);
    rememberPopupPress (button, "levelerLimiterPopupPress");
    button.onClick = [engine, &button]
    {
        const bool back = takePopupPress (button, "levelerLimiterPopupPress");
        // Works like the contour button, with stepLimiter giving the order; the text changes when
        // this row is built again.
        engine->setInt (PLUGIN_PARAM_INT_LIMITER_MODE, stepLimiter (engine->getInt (PLUGIN_PARAM_INT_LIMITER_MODE), back));
    };
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (rowItem (button).withFlex (1.0f));
    return row;
}

// In the ARA build a Freeze renders the output the compensation is measured from.
#if ZARNIT_ARA_BUILD
static constexpr const char* learnCompensationTooltip = "Measure compensation from the selected output when Freeze renders";
static constexpr const char* lockCompensationTooltip = "Lock and store the compensation the last Freeze measured";
#else
static constexpr const char* learnCompensationTooltip = "Start learning compensation from the selected output meter";
static constexpr const char* lockCompensationTooltip = "Lock and store the current learned compensation";
#endif

// Sets text, tooltip, properties and click action from one reading of the state. The clicks form a
// loop: Learn turns the learn flag on, Lock turns it off, and if that leaves a delta of at least
// zeroDelta the button offers Reset, which writes 0 and leads back to Learn.
void LoudnessGuiTab::syncCompensationActionButton (juce::TextButton& button)
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    button.setClickingTogglesState (false);
    const auto state = compensationState (*engine);
    switch (state)
    {
        case CompensationState::learning:
            button.setButtonText ("Lock");
            button.setTooltip (lockCompensationTooltip);
            break;
        case CompensationState::idle:
            button.setButtonText ("Learn");
            button.setTooltip (learnCompensationTooltip);
            break;
        case CompensationState::stored:
            button.setButtonText ("Reset");
            button.setTooltip ("Reset stored compensation to 0.00 dB");
            break;
    }
    button.getProperties().set ("levelerCompensationAction", true);
    // Active while learning and also while a delta is stored, not only during a measurement.
    button.getProperties().set ("levelerCompensationActionActive", state != CompensationState::idle);
    button.onClick = [this, engine, &button]
    {
        // The write may reach this button again (the slider's attachment answers at once and
        // re-syncs it), which replaces this very action: keep what it needs on the stack.
        auto* self = this;
        auto* target = &button;
        auto* store = engine;
        // Worked out again instead of captured, as the learn flag or the delta may have changed
        // since the button was last synced.
        switch (compensationState (*store))
        {
            case CompensationState::learning: store->setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false); break;
            case CompensationState::idle: store->setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true); break;
            case CompensationState::stored: store->setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 0.0f); break;
        }
        // Reassigns onClick while this closure is still running, so anything added after it may
        // use the stack copies only, not the captures.
        self->syncCompensationActionButton (*target);
    };
}

// Drops whatever the box held and stores a copy of the item with its height and margin overridden.
// If the item stands for a nested box, the copy still points at that same box.
void LoudnessGuiTab::setSingleRowColumn (juce::FlexBox& box, const juce::FlexItem& item)
{
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.clear();
    box.items.add (juce::FlexItem (item).withHeight (rowHeight).withMargin (rowMargin));
}

juce::FlexBox& LoudnessGuiTab::getColumnPresets()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    setSingleRowColumn (column, juce::FlexItem (getRowPresets()));
    return column;
}

// The three buttons have equal flex shares: a row 308 wide loses 8 to the two gaps and gives 100
// to each.
juce::FlexBox& LoudnessGuiTab::getColumnOutputType()
{
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (rowItem (*outputNormalButton).withFlex (1.0f));
    row.items.add (gap (4.0f));
    row.items.add (rowItem (*outputBypassButton).withFlex (1.0f));
    row.items.add (gap (4.0f));
    row.items.add (rowItem (*outputDeltaButton).withFlex (1.0f));
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    setSingleRowColumn (column, juce::FlexItem (row));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getColumnContourMode()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    setSingleRowColumn (column, juce::FlexItem (getRowContourMode()));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getColumnLimiterMode()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    setSingleRowColumn (column, juce::FlexItem (getRowLimiterMode()));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getColumnRates()
{
    auto& widgets = surface.getWidgets();
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    column.items.add (rowItem (widgets.comboBox (PLUGIN_PARAM_INT_RATE_MODE)));
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    for (int index : { PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_RELEASE_RATE })
        setSuffix (widgets.slider (index), " dB/s");
    row.items.add (juce::FlexItem (widgets.slider (PLUGIN_PARAM_FLOAT_ATTACK_RATE)).withFlex (1.0f));
    row.items.add (juce::FlexItem().withWidth (4.0f));
    row.items.add (juce::FlexItem (widgets.slider (PLUGIN_PARAM_FLOAT_RELEASE_RATE)).withFlex (1.0f));
    // The combo box above has a fixed height, so the slider row grows into the rest of the column.
    column.items.add (juce::FlexItem (row).withFlex (1.0f));
    return column;
}

// Serves four cases, attack or release, for the gate or for the main ballistics: a combo box on
// top and below it the pair of sliders that fits the choice.
juce::FlexBox& LoudnessGuiTab::getBlockBallistics (bool isAttack, bool isGate)
{
    auto& widgets = surface.getWidgets();
    // Added to an attack index to reach its release counterpart, so in the parameter list the
    // release entry has to come directly after the attack one wherever side is used.
    const int side = isAttack ? 0 : 1;
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    const auto addPair = [&] (int first, int second, const char* suffix)
    {
        // A null suffix leaves the sliders' text alone, as for the beats pair, whose two values
        // are numerator and denominator.
        if (suffix != nullptr)
        {
            setSuffix (widgets.slider (first), suffix);
            setSuffix (widgets.slider (second), suffix);
        }
        row.items.add (juce::FlexItem (widgets.slider (first)).withFlex (1.0f));
        row.items.add (juce::FlexItem().withWidth (4.0f));
        row.items.add (juce::FlexItem (widgets.slider (second)).withFlex (1.0f));
    };
    if (isGate)
    {
        const int mode = PLUGIN_PARAM_INT_GATE_ATTACK_MODE + side;
        column.items.add (rowItem (widgets.comboBox (mode)));
        addPair (PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS + side, PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS + side, " ms");
        const int gateMode = readInt (mode);
        // In other gate modes the two sliders stay in the row, so the layout does not jump, but
        // they cannot be moved.
        const bool timed = gateMode == 1 || gateMode == 2;
        widgets.slider (PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS + side).setEnabled (timed);
        widgets.slider (PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS + side).setEnabled (timed);
    }
    else
    {
        const int units = PLUGIN_PARAM_INT_ATTACK_UNITS + side;
        column.items.add (rowItem (widgets.comboBox (units)));
        // The widgets of the side's time unit: samples, milliseconds, beats, percent of look-ahead.
        struct UnitPair
        {
            int attack, attackHold, release, releaseHold;
            const char* suffix;
        };
        // Indexed by the unit parameter, so the order of the rows has to match its values.
        static constexpr UnitPair pairs[] = {
            { PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_HOLD, PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_RELEASE_HOLD, " smp" },
            { PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS, PLUGIN_PARAM_FLOAT_RELEASE_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS, " ms" },
            { PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM,
              PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, nullptr },
            { PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT,
              PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, "%" },
        };
        const int unit = readInt (units);
        // A unit outside 0 to 3 leaves the row empty under the combo box instead of reading past
        // the table.
        if (unit >= 0 && unit < (int) std::size (pairs))
        {
            const auto& pair = pairs[unit];
            // With unit 1 on the release side this picks PLUGIN_PARAM_FLOAT_RELEASE_MS and
            // PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS, shown in ms.
            addPair (isAttack ? pair.attack : pair.release, isAttack ? pair.attackHold : pair.releaseHold, pair.suffix);
        }
    }
    column.items.add (juce::FlexItem (row).withFlex (1.0f));
    return column;
}
