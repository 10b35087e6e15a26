#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

class PluginParams;

// The four theme colours, indexed like the measurement points.
enum ThemeColourIndex : int
{
    THEME_COLOUR_SOURCE = 0,
    THEME_COLOUR_NORMAL = 1,
    THEME_COLOUR_TARGET = 2,
    THEME_COLOUR_OUTPUT = 3
};

using PluginThemeColours = std::array<juce::Colour, 4>;

// The theme colours from the twelve colour parameters (red, green, blue of each, 0..255): every
// channel is the value truncated towards zero, of which the low eight bits count; opaque.
PluginThemeColours readThemeColours (const PluginParams& params);

// HSL lightness of a colour, (max + min) / 2 / 255.
float getHslLightness (juce::Colour colour);

// The colour drawing uses for one index. Outside dark mode, and in dark mode when the normal
// colour is already dark (lightness below 0.5), the theme colour itself; otherwise a fixed dark
// counterpart built on the source colour's hue.
juce::Colour deriveEffectiveColour (const PluginThemeColours& theme, int index, bool dark);

// The usual HSL to RGB rule, hue wrapped into [0, 1), channels rounded to bytes.
juce::Colour colourFromHsl (float hue, float saturation, float lightness, juce::uint8 alpha);
