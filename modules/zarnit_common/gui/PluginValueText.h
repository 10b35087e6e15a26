#pragma once

#include <juce_core/juce_core.h>

// A slider value as a whole number, truncated towards zero (512.7 gives "512").
juce::String integerValueText (double value);
