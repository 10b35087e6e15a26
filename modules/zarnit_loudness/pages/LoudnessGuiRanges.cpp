/*
 * Ties two-thumb sliders to pairs of float parameters and carries values both ways. A press picks
 * a drag mode through hitTest, mouseDrag works out the new ends from what the press recorded, and
 * the asynchronous change notification runs storeEdit, which checks the order of the pair before
 * writing it. In the other direction updateFromFloat and updateFromInt seat the thumbs without
 * notification, so a store change does not come back as an edit. The slot table serves both
 * directions, with the slot as row number. The registration with the store is dropped before the
 * interfaces change.
 */
#include "zarnit_loudness/pages/LoudnessGuiRanges.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiComponents.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"

#include <cmath>

namespace
{
    struct RangeSlotInfo
    {
        int minimumIndex, maximumIndex;
        bool hasSlider;
        // Where a double click puts the thumbs; rows without a slider leave them at zero, unread.
        float defaultMinimum, defaultMaximum;
        int style;
    };

    // Indexed by LoudnessGuiRanges::Slot, so the rows must stay in the order of that enum.
    constexpr RangeSlotInfo rangeSlots[LoudnessGuiRanges::slotCount] = {
        { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, true, -30.0f, -10.0f, 0 },
        { PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, true, -30.0f, -10.0f, 2 },
        { PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, true, -40.0f, -3.0f, 0 },
        { PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, true, -40.0f, -3.0f, 2 },
        { PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, 0.0f, 0.0f, 0 },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, 0.0f, 0.0f, 0 },
        { PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, true, -70.0f, 0.0f, 0 },
        { PLUGIN_PARAM_FLOAT_DELTA_MIN, PLUGIN_PARAM_FLOAT_DELTA_MAX, true, -70.0f, 70.0f, 0 },
        { PLUGIN_PARAM_FLOAT_SAMPLE_MIN, PLUGIN_PARAM_FLOAT_SAMPLE_MAX, true, -40.0f, -3.0f, 0 },
    };

    // Pixels. A thumb is caught up to 6 px to either side; at a gap of 12 px or less the two zones
    // leave no middle to grab, which is where Ctrl or Shift takes the whole range instead.
    constexpr int hitZone = 6, wholeRangeSpan = 12;
    // Value units that each end moves per pixel of vertical motion while a range is spread.
    constexpr double spreadPerPixel = 0.1;

    double roundToTenth (double value) { return std::round (value * 10.0) / 10.0; }

    // Without nudging, a thumb stops at the other one instead of pushing it. The notification is
    // asynchronous, so two calls in a row are reported once, after both ends have moved, and
    // storeEdit never sees a half-moved pair.
    void setMinimum (juce::Slider& slider, double value) { slider.setMinValue (value, juce::sendNotificationAsync, false); }
    void setMaximum (juce::Slider& slider, double value) { slider.setMaxValue (value, juce::sendNotificationAsync, false); }

    // Without notification; one end may push the other.
    void seat (juce::Slider* slider, double minimum, double maximum)
    {
        if (slider == nullptr)
            return;
        // Pushing makes the result independent of where the thumbs were: from -30/-10 to -5/0, the
        // minimum first takes the maximum along to -5, then the maximum goes on to 0. Without it
        // the minimum would stop at -10.
        slider->setMinValue (minimum, juce::dontSendNotification, true);
        slider->setMaxValue (maximum, juce::dontSendNotification, true);
    }
}

// ---------------------------------------------------------------------------------------------

LoudnessGuiRanges::RangeSlider::RangeSlider (juce::Component& controlSurface, int minimum, int maximum,
                                             float defaultMin, float defaultMax)
    : juce::Slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox),
      minimumIndex (minimum), maximumIndex (maximum), defaultMinimum (defaultMin), defaultMaximum (defaultMax),
      owner (controlSurface)
{
    // One tooltip serves both thumbs, taken from the minimum's parameter. The value range is still
    // JUCE's default here; setRangeFromParameters replaces it later.
    setTooltip (juce::String::fromUTF8 (getFloatParameterDescription (minimumIndex)));
    owner.addAndMakeVisible (this);
}

void LoudnessGuiRanges::RangeSlider::setRangeFromParameters (const PluginAudioParameterState& parameters)
{
    LoudnessGuiRowItems::takeHostRange (*this, parameters, minimumIndex);
}

int LoudnessGuiRanges::RangeSlider::hitTest (int x, bool ctrlOrShift) const
{
    // With thumbs at 100 and 200 px: 94 to 105 takes the minimum, 106 to 193 the range, 194 to 206
    // the maximum, and anything further out nothing. The order of the tests matters: the narrow
    // range with a modifier and the coinciding thumbs must be caught before the minimum's zone
    // claims those pixels.
    auto& self = const_cast<RangeSlider&> (*this);
    const int pMin = (int) self.getPositionOfValue (getMinValue());
    const int pMax = (int) self.getPositionOfValue (getMaxValue());
    if (ctrlOrShift && pMax - pMin <= wholeRangeSpan && x >= pMin - hitZone && x <= pMax + hitZone)
        return dragRange;
    if (pMin == pMax && std::abs (x - pMin) <= hitZone)
        return dragUndecided;
    if (x < pMin - hitZone)
        return dragNone;
    if (x < pMin + hitZone)
        return dragMinimum;
    if (x < pMax - hitZone)
        return dragRange;
    if (x <= pMax + hitZone)
        return dragMaximum;
    return dragNone;
}

void LoudnessGuiRanges::RangeSlider::setRangeInOrder (double minimum, double maximum)
{
    // The slider keeps its minimum at or below its maximum: an end set first across the other
    // would be clamped there, so the end that moves away from the other goes first.
    if (minimum > getMaxValue())
    {
        // From -30/-10 to -5/0 the new minimum lies above the old maximum, so the maximum moves
        // out of the way first.
        setMaximum (*this, maximum);
        setMinimum (*this, minimum);
    }
    else
    {
        setMinimum (*this, minimum);
        setMaximum (*this, maximum);
    }
}

bool LoudnessGuiRanges::RangeSlider::isEditable() const
{
    return isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled());
}

void LoudnessGuiRanges::RangeSlider::mouseDown (const juce::MouseEvent& event)
{
    // Slider's own mouse handling is not called; the drag runs on the state recorded here. A press
    // on a disabled slider records nothing, and mouseDrag repeats the test because the slider may
    // be disabled during a drag.
    if (! isEditable())
        return;
    const auto mods = event.mods;
    ctrlHeld = mods.isCtrlDown();
    anchorX = juce::roundToInt (event.position.x);
    anchorY = juce::roundToInt (event.position.y);
    dragMode = hitTest (anchorX, mods.isCtrlDown() || mods.isShiftDown());
    minimumAtDown = getMinValue();
    maximumAtDown = getMaxValue();
    // The value under the pointer, not that of a thumb. The clamp covers presses outside the
    // bounds, and the lower limit of 1 avoids a division by zero at zero width.
    valueAtDown = proportionOfLengthToValue (juce::jlimit (0.0, 1.0, (double) anchorX / std::max (1, getWidth())));
}

void LoudnessGuiRanges::RangeSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (! isEditable())
        return;
    const auto mods = event.mods;
    const bool ctrl = mods.isCtrlDown();
    const int x = juce::roundToInt (event.position.x), y = juce::roundToInt (event.position.y);
    // Ctrl pressed in mid-drag moves the anchor to the pointer, so the spread starts at 0 instead
    // of jumping by the distance already covered.
    if (ctrl && ! ctrlHeld)
    {
        anchorX = x;
        anchorY = y;
    }
    ctrlHeld = ctrl;

    // With Ctrl the range stays where it was grabbed and the vertical motion spreads it.
    const int position = ctrl ? anchorX : x;
    const int spread = ctrl ? y - anchorY : y - juce::roundToInt (event.mouseDownPosition.y);
    const double proportion = (double) position / std::max (1, getWidth());
    // Distance from the minimum to the grabbed point, kept through the drag so that the range does
    // not jump to the pointer. On a 400 px slider from -40 to 0 with thumbs at -30/-10, a press at
    // 200 px gives 0.25; at 240 px the minimum becomes (0.6 - 0.25) * 40 - 40 = -26 and the
    // maximum -6.
    const double grabOffset = valueToProportionOfLength (valueAtDown) - valueToProportionOfLength (minimumAtDown);
    const double span = getMaximum() - getMinimum();
    double newMinimum = roundToTenth ((proportion - grabOffset) * span + getMinimum());
    // The width comes from the press, not from the current thumbs, so rounding does not add up
    // over many drag events.
    double newMaximum = maximumAtDown - minimumAtDown + newMinimum;

    switch (dragMode)
    {
        case dragMinimum:
            setMinimum (*this, newMinimum);
            return;
        case dragMaximum:
            setMaximum (*this, newMaximum);
            return;
        case dragRange:
            if (ctrl || mods.isShiftDown())
            {
                // Downward motion widens and upward motion narrows: 30 px down moves each end
                // outwards by 3. With Shift alone the range follows the pointer horizontally as
                // well.
                newMinimum -= spreadPerPixel * spread;
                newMaximum += spreadPerPixel * spread;
            }
            setRangeInOrder (newMinimum, newMaximum);
            return;
        case dragUndecided:
        {
            // The thumbs coincide, so each can move only away from the other: left takes the
            // minimum, right the maximum. The choice holds for the rest of the drag; purely
            // vertical motion leaves it open.
            const int downX = juce::roundToInt (event.mouseDownPosition.x);
            if (x < downX)
            {
                dragMode = dragMinimum;
                setMinimum (*this, newMinimum);
            }
            else if (x > downX)
            {
                dragMode = dragMaximum;
                setMaximum (*this, newMaximum);
            }
            return;
        }
        default:
            return;
    }
}

void LoudnessGuiRanges::RangeSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto mods = event.mods;
    // Resets the part under the pointer. A single thumb still stops at the other one when its
    // default lies beyond it, while the whole range reaches both defaults.
    switch (hitTest (juce::roundToInt (event.position.x), mods.isCtrlDown() || mods.isShiftDown()))
    {
        case dragMinimum:
            setMinimum (*this, defaultMinimum);
            return;
        case dragMaximum:
            setMaximum (*this, defaultMaximum);
            return;
        case dragUndecided:
        case dragRange:
            setRangeInOrder (defaultMinimum, defaultMaximum);
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------------------------------------

LoudnessGuiRanges::LoudnessGuiRanges (juce::Component& controlSurface) : LoudnessInterfaceObserver ("LoudnessGuiRanges")
{
    for (int slot = 0; slot < slotCount; ++slot)
    {
        const auto& info = rangeSlots[slot];
        // Slots without a slider keep a null entry, which getSlider returns and the loops below
        // skip.
        if (info.hasSlider)
            sliders[(size_t) slot] = std::make_unique<RangeSlider> (controlSurface, info.minimumIndex, info.maximumIndex,
                                                                    info.defaultMinimum, info.defaultMaximum);
    }
}

LoudnessGuiRanges::~LoudnessGuiRanges() { leaveEngine(); }

bool LoudnessGuiRanges::isOrdered (int slot, float minimum, float maximum)
{
    // A target range is also seated as target minus and plus tolerance, which meet at tolerance 0.
    // So -23/-23 passes for a target slot and fails for a source slot.
    const bool zeroWidthAllowed = slot == targetLufs || slot == targetDbfs;
    return zeroWidthAllowed ? minimum <= maximum : minimum < maximum;
}

void LoudnessGuiRanges::applyStyles()
{
    auto* manager = getLookAndFeelManager();
    if (manager == nullptr)
        return;
    for (int slot = 0; slot < slotCount; ++slot)
        if (auto* slider = getSlider (slot))
            applyLookAndFeelStyle (*manager, rangeSlots[slot].style, slider);
}

void LoudnessGuiRanges::setRangesFromParameters (const PluginAudioParameterState& parameters)
{
    // Has to run before values are seated, since a JUCE slider clamps them to the range it has at
    // that moment.
    for (auto& slider : sliders)
        if (slider != nullptr)
            slider->setRangeFromParameters (parameters);
}

void LoudnessGuiRanges::storeEdit (int slot)
{
    // Runs from the slider's onValueChange. Without an engine the edit is dropped and the thumbs
    // stay where they are.
    auto* engine = getEngine();
    auto* slider = getSlider (slot);
    if (engine == nullptr || slider == nullptr)
        return;
    const auto& info = rangeSlots[slot];
    const auto minimum = (float) slider->getMinValue(), maximum = (float) slider->getMaxValue();
    if (! isOrdered (slot, minimum, maximum))
    {
        // Back to the stored pair, which is ordered.
        slider->setRangeInOrder (engine->getFloat (info.minimumIndex), engine->getFloat (info.maximumIndex));
        return;
    }
    // The audio thread reads the pair at any time: the end that moves away from the other goes
    // first, so that no write leaves the stored pair inverted.
    if (maximum > engine->getFloat (info.maximumIndex))
    {
        // Stored -30/-20, edited to -15/-5: writing the minimum first would leave -15/-20 in
        // between.
        engine->setFloat (info.maximumIndex, maximum);
        engine->setFloat (info.minimumIndex, minimum);
    }
    else
    {
        // Stored -30/-20, edited to -50/-40: the minimum goes down first, giving -50/-20 in
        // between, which is still ordered.
        engine->setFloat (info.minimumIndex, minimum);
        engine->setFloat (info.maximumIndex, maximum);
    }
}

void LoudnessGuiRanges::managerAttached (LoudnessInterfaceManager&)
{
    for (int slot = 0; slot < slotCount; ++slot)
        if (auto* slider = getSlider (slot))
            slider->onValueChange = [this, slot] { storeEdit (slot); };
}

void LoudnessGuiRanges::updateFromFloat (int index, float value)
{
    // An index that belongs to neither end of the slot changes nothing, so callers can try several
    // slots with one index.
    const auto set = [this, index, value] (int slot)
    {
        auto* slider = getSlider (slot);
        if (slider == nullptr)
            return;
        if (index == rangeSlots[slot].minimumIndex)
            slider->setMinValue (value, juce::dontSendNotification, true);
        else if (index == rangeSlots[slot].maximumIndex)
            slider->setMaxValue (value, juce::dontSendNotification, true);
    };
    set (visualLoudness);
    set (visualDelta);
    set (visualSample);

    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    // Only the source and target sliders of the current unit follow; updateFromInt seats the other
    // pair when the loudness type changes.
    if (engine->isDbfsLoudnessType (engine->getLoudnessType()))
    {
        set (sourceDbfs);
        set (targetDbfs);
    }
    else
    {
        set (sourceLufs);
        set (targetLufs);
    }
}

void LoudnessGuiRanges::updateFromInt (int index, int value)
{
    auto* engine = getEngine();
    if (index != PLUGIN_PARAM_INT_LOUDNESS_TYPE || engine == nullptr)
        return;
    const bool dbfs = engine->isDbfsLoudnessType (value);
    // A type whose unit differs from that of the engine's current type is ignored, so the sliders
    // of the unit not in use are not seated.
    if (dbfs != engine->isDbfsLoudnessType (engine->getLoudnessType()))
        return;
    const int sourceSlot = dbfs ? sourceDbfs : sourceLufs, targetSlot = dbfs ? targetDbfs : targetLufs;
    const auto& source = rangeSlots[sourceSlot];
    seat (getSlider (sourceSlot), engine->getFloat (source.minimumIndex), engine->getFloat (source.maximumIndex));
    const float target = engine->getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    const float tolerance = engine->getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    // The target thumbs are derived here, not read as a pair: target -23 with tolerance 2 gives
    // -25/-21.
    seat (getSlider (targetSlot), target - tolerance, target + tolerance);
}

void LoudnessGuiRanges::leaveEngine()
{
    // Uses the remembered store, because getEngine may already name another one. Clearing the
    // pointer makes repeated calls harmless.
    if (listenedStore != nullptr)
        listenedStore->removeListener (this);
    listenedStore = nullptr;
}

void LoudnessGuiRanges::interfacesChanging() { leaveEngine(); }

void LoudnessGuiRanges::interfacesChanged()
{
    // Leaving first keeps the listener from being registered twice when no interfacesChanging came
    // before.
    leaveEngine();
    if (auto* engine = getEngine())
    {
        listenedStore = engine;
        listenedStore->addListener (this);
    }
}

void LoudnessGuiRanges::managerDetached (LoudnessInterfaceManager&) { leaveEngine(); }

void LoudnessGuiRanges::floatParameterChanged (int index, float, float, uint8_t)
{
    if (! isCaptureMode())
        return;
    auto* editor = getEditor();
    auto* manager = getLookAndFeelManager();
    if (editor == nullptr || manager == nullptr)
        return;
    for (int slot = 0; slot < slotCount; ++slot)
    {
        auto* slider = getSlider (slot);
        if (slider != nullptr && (index == rangeSlots[slot].minimumIndex || index == rangeSlots[slot].maximumIndex))
            editor->registerCaptureArea (juce::String::fromUTF8 (getFloatParameterId (index)),
                                         getSliderCaptureArea (*slider, manager->getLookAndFeel (1)));
    }
}
