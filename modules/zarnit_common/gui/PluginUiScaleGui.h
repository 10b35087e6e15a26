#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The process-wide user-interface scale (PluginUiScale) in a combo box: items 70 % to 150 % in
// steps of 10, ids 1..9 (id 4 is 100 %). Message thread.
struct PluginUiScaleGui
{
    // Replaces the items (without notification); each text is the percentage, "%", a space and
    // the suffix.
    static void fillComboBox (juce::ComboBox& comboBox, const juce::String& suffix);

    // The selected item's percentage as a scale text ("120%"), "100%" without a valid selection.
    static juce::String getScaleText (const juce::ComboBox& comboBox);

    // A user choice stores the scale and then calls onChanged (may be empty). Selects the item of
    // the current scale without notification, or 100 % when the scale is between the steps.
    static void bindComboBox (juce::ComboBox& comboBox, std::function<void()> onChanged);
};
