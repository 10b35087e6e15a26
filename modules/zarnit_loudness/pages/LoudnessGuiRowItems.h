#pragma once

#include "zarnit_common/params/PluginBuildKind.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The pieces the page rows are made of: every row item is 22 px high; margins are given as
// (top, right, bottom, left) like juce::FlexItem::Margin.
namespace LoudnessGuiRowItems
{
    constexpr float rowHeight = 22.0f;
    // Between the items of the ARA build's target and commit row.
    constexpr float araItemGap = 8.0f;

    inline juce::FlexItem item (juce::Component& component) { return juce::FlexItem (component).withHeight (rowHeight); }
    inline juce::FlexItem gap (float width) { return juce::FlexItem().withWidth (width).withHeight (rowHeight); }
    inline juce::FlexItem growingGap() { return juce::FlexItem().withFlex (1.0f).withHeight (rowHeight); }

    // A changed suffix redraws the value text; an unchanged one is left alone.
    inline void setSuffix (juce::Slider& slider, const juce::String& suffix)
    {
        if (slider.getTextValueSuffix() == suffix)
            return;
        slider.setTextValueSuffix (suffix);
        slider.updateText();
    }

    inline bool isStandaloneProcess() { return getPluginBuildKind() == PLUGIN_BUILD_STANDALONE; }
}
