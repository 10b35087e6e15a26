#pragma once

#include "zarnit_common/host/PluginAudioParameterState.h"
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

    // The slider takes the host range of its float parameter, from the start to the larger of
    // start and end; false (the slider keeps its range) where the deliverable publishes none.
    inline bool takeHostRange (juce::Slider& slider, const PluginAudioParameterState& parameters, int floatIndex)
    {
        if (! parameters.hasFloatParameter (floatIndex))
            return false;
        const auto& range = parameters.getFloatRange (floatIndex);
        slider.setRange (range.start, std::max (range.start, range.end), range.interval);
        return true;
    }

    inline bool isStandaloneProcess() { return getPluginBuildKind() == PLUGIN_BUILD_STANDALONE; }
}
