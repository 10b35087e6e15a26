/*
 * Goes through a 64-bit integer, so the text has no decimals.
 */
#include "zarnit_common/gui/PluginValueText.h"

#include <cmath>

juce::String integerValueText (double value)
{
    return juce::String ((juce::int64) std::trunc (value));
}
