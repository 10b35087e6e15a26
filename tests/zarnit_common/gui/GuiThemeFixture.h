#pragma once

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParams.h"

#include <array>

// The factory theme "Zarnit Default" (source, normal, target, output; a light theme) in a
// parameter store, light or dark, pushed into a manager on the message thread.
struct GuiThemeFixture
{
    static constexpr std::array<juce::uint32, 4> defaultTheme { 0xff3d6882, 0xfff1f1f1, 0xff728997, 0xff4a4f54 };

    explicit GuiThemeFixture (bool dark = false) { applyTheme (defaultTheme, dark); }

    void applyTheme (const std::array<juce::uint32, 4>& colours, bool dark)
    {
        PluginParams::setColours (params, colours);
        params.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark);
        manager.setThemeColours (params);
    }

    PluginParams params;
    PluginLookAndFeelManager manager;
};
