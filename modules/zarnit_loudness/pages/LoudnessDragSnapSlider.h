#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The slider of every float parameter: while the mouse drags a level (a suffix with "dB" or
// "LU"), the value lands on tenths, so that a drag gives the round values users read; a typed or
// automated value stays as it is.
class LoudnessDragSnapSlider : public juce::Slider
{
public:
    double snapValue (double attemptedValue, DragMode dragMode) override;

    // The snapping rule alone: tenths for a level suffix while dragging.
    static double snapLevel (double value, bool dragging, const juce::String& suffix);
};

// The smallest multiple of multiple that is at least value (0 for 0); value and multiple >= 1.
int roundUpToMultiple (int value, int multiple);
