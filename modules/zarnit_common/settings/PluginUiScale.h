#pragma once

#include <juce_core/juce_core.h>

// The process-wide editor scale as the user chose it, a text such as "125%". Every editor of the
// process follows it; the global settings read and write it under the key "scaleFactor".
class PluginUiScale
{
public:
    // Percent from a scale text: the number before "%" (the whole text without one), rounded.
    // Anything that is no number from 70 to 150 counts as 100. Never fails.
    static int parseScalePercent(const juce::String& text);

    // Scale factor for a text: the leading number before "%" divided by 100, or 1.0 when that is
    // no number from 70 to 150. Steps between the combo box's items count as they are (0.85).
    static float parseScaleFactor(const juce::String& text);

    // Stores the normalised text ("<percent>%") as the process-wide scale. Any thread.
    static void setScaleText(const juce::String& text);

    // The process-wide scale text, "100%" until set. Any thread.
    static juce::String getScaleText();
};
