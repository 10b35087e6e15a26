/*
 * Rounds dragged dB and LU values to tenths, with snapValue passing the slider's state to the
 * static snapLevel, and rounds integers up to a multiple.
 */
#include "zarnit_loudness/pages/LoudnessDragSnapSlider.h"

#include <cmath>

double LoudnessDragSnapSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    return snapLevel (attemptedValue, dragMode != notDragging, getTextValueSuffix());
}

double LoudnessDragSnapSlider::snapLevel (double value, bool dragging, const juce::String& suffix)
{
    if (! dragging || ! (suffix.containsIgnoreCase ("dB") || suffix.containsIgnoreCase ("LU")))
        return value;
    // The step is the single-precision tenth, as the parameter store keeps floats.
    constexpr double step = (double) 0.1f;
    return std::round (value / step) * step;
}

int roundUpToMultiple (int value, int multiple)
{
    if (value == 0)
        return 0;
    // With multiple 4, 10 gives 10 + 4 - 1 - 1 = 12, while 8 gives 8 + 4 - 3 - 1 = 8.
    return value + multiple - ((value - 1) % multiple) - 1;
}
