/*
 * Connects a combo box to the process-wide scale. Item ids and percentages convert by one linear
 * rule, so filling, reading and preselecting must agree on it, and the box has to be filled before
 * it is bound.
 */
#include "zarnit_common/gui/PluginUiScaleGui.h"

#include "zarnit_common/settings/PluginUiScale.h"

namespace
{
    constexpr int itemCount = 9;
    int percentOfItem (int id) { return 60 + 10 * id; }
}

void PluginUiScaleGui::fillComboBox (juce::ComboBox& comboBox, const juce::String& suffix)
{
    comboBox.clear (juce::dontSendNotification);
    for (int id = 1; id <= itemCount; ++id)
        comboBox.addItem (juce::String (percentOfItem (id)) + "% " + suffix, id);
}

juce::String PluginUiScaleGui::getScaleText (const juce::ComboBox& comboBox)
{
    const int id = comboBox.getSelectedId();
    // With nothing selected the id is 0, which would otherwise compute as 60 %.
    if (id >= 1 && percentOfItem (id) <= 150)
        return juce::String (percentOfItem (id)) + "%";
    return "100%";
}

void PluginUiScaleGui::bindComboBox (juce::ComboBox& comboBox, std::function<void()> onChanged)
{
    comboBox.onChange = [&comboBox, onChanged = std::move (onChanged)]
    {
        PluginUiScale::setScaleText (getScaleText (comboBox));
        if (onChanged)
            onChanged();
    };
    const int percent = (int) std::lround (PluginUiScale::parseScaleFactor (PluginUiScale::getScaleText()) * 100.0f);
    const int d = percent - 70;
    // Inverse of percentOfItem(): 120 gives d = 50 and id 6, while 125 fails the modulo test and
    // falls back to id 4.
    comboBox.setSelectedId (d >= 0 && d <= 80 && d % 10 == 0 ? d / 10 + 1 : 4, juce::dontSendNotification);
}
