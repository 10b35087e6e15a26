/*
 * Checks two pieces of slider arithmetic: rounding an integer up to a multiple, and snapping a
 * dragged level to tenths when its unit is dB, LU or LUFS. The snapping is tried through the
 * static function first, then through a slider, which has to take the unit from its text suffix
 * and the dragging flag from the drag mode.
 */
#include "zarnit_loudness/pages/LoudnessDragSnapSlider.h"

#include <gtest/gtest.h>

TEST (LoudnessGuiUtilities, RoundUpToMultiple)
{
    struct Case
    {
        int value, multiple, expected;
    };
    const Case cases[] = { { 0, 8, 0 }, { 1, 8, 8 }, { 8, 8, 8 }, { 9, 8, 16 }, { 1, 1, 1 }, { 1000, 512, 1024 }, { 1024, 512, 1024 } };
    for (const auto& c : cases)
        EXPECT_EQ (roundUpToMultiple (c.value, c.multiple), c.expected) << c.value << " to " << c.multiple;
}

TEST (LoudnessGuiUtilities, DraggedLevelsSnapToTenthsTypedValuesStay)
{
    // 0.1f widened to double is slightly more than 0.1, so the expected values are whole multiples
    // of it: 1.26 becomes 13 steps.
    constexpr double tenth = (double) 0.1f;
    struct Case
    {
        const char* what;
        double value;
        bool dragging;
        const char* suffix;
        double expected;
    };
    const Case cases[] = {
        { "a dragged dB value", 1.26, true, " dB", 13 * tenth },
        { "a dragged LU value, any case", -0.34, true, " lu", -3 * tenth },
        { "a dragged LUFS value", -23.04, true, " LUFS", -230 * tenth },
        { "halves round away from zero", -0.5 * tenth, true, " dB", -tenth },
        { "a typed dB value", 1.26, false, " dB", 1.26 },
        { "a dragged value of another unit", 1.26, true, " ms", 1.26 },
        { "no suffix", 1.26, true, "", 1.26 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (LoudnessDragSnapSlider::snapLevel (c.value, c.dragging, c.suffix), c.expected) << c.what;

    LoudnessDragSnapSlider slider;
    slider.setTextValueSuffix (" dB");
    EXPECT_DOUBLE_EQ (slider.snapValue (1.26, juce::Slider::absoluteDrag), 13 * tenth);
    EXPECT_DOUBLE_EQ (slider.snapValue (1.26, juce::Slider::notDragging), 1.26);
}
