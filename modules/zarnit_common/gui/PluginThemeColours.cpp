/*
 * Turns the colour parameters of the plugin into the four theme colours and works out which
 * colours are really drawn in dark mode. readThemeColours builds the array from the parameters,
 * and deriveEffectiveColour then picks either an entry of it or a replacement made by
 * colourFromHsl. The functions keep no state, so a changed parameter shows up only when the
 * colours are read again.
 */
#include "zarnit_common/gui/PluginThemeColours.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParams.h"

namespace
{
    struct DarkCounterpart
    {
        float saturation;
        float lightness;
    };

    // Saturation and lightness of each colour of the dark look, on the source colour's hue.
    constexpr DarkCounterpart darkCounterparts[4] = {
        { 0.6872038f, 0.54f },
        { 0.01748276f, 0.105f },
        { 0.21290323f, 0.64f },
        { 0.10810811f, 0.68f },
    };

    // Stores without host ranges do not clamp, so the cast is kept inside the int range.
    juce::uint8 channelFrom (float value)
    {
        const double bounded = juce::jlimit ((double) INT32_MIN, (double) INT32_MAX, (double) value);
        // Values outside a byte wrap instead of saturating: 300 becomes 44 and -1 becomes 255.
        return (juce::uint8) ((int64_t) bounded & 0xff);
    }

    juce::uint8 toByte (float unit)
    {
        return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (unit * 255.0f));
    }
}

PluginThemeColours readThemeColours (const PluginParams& params)
{
    PluginThemeColours colours;
    for (int i = 0; i < 4; ++i)
    {
        // Relies on the parameters lying in a row, red, green and blue for each colour, with the
        // colours in the order of ThemeColourIndex.
        const int first = PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * i;
        colours[(size_t) i] = juce::Colour (channelFrom (params.getFloat (first)),
                                            channelFrom (params.getFloat (first + 1)),
                                            channelFrom (params.getFloat (first + 2)),
                                            (juce::uint8) 255);
    }
    return colours;
}

float getHslLightness (juce::Colour colour)
{
    const int r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
    return (float) (std::max ({ r, g, b }) + std::min ({ r, g, b })) / 2.0f / 255.0f;
}

juce::Colour colourFromHsl (float hue, float saturation, float lightness, juce::uint8 alpha)
{
    // v is the largest channel and m below the smallest. Saturation 0.6872 and lightness 0.54 at
    // hue 0 give v = 0.856 and m = 0.224, so the result is (218, 57, 57).
    const float v = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    // Black leaves here, before the division by v.
    if (v <= 0.0f)
        return juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, alpha);

    hue -= std::floor (hue);
    const float m = 2.0f * lightness - v;
    const float sv = (v - m) / v;
    const float h6 = hue * 6.0f;
    // A tiny negative hue can round to exactly 1 when wrapped, which would give sextant 6; the
    // limit keeps it in the last one, where it still comes out as red.
    const int sextant = std::min ((int) h6, 5);
    const float vsf = v * sv * (h6 - (float) sextant);
    const float rising = m + vsf, falling = v - vsf;

    float r = v, g = m, b = m;
    switch (sextant)
    {
        case 0: r = v; g = rising; b = m; break;
        case 1: r = falling; g = v; b = m; break;
        case 2: r = m; g = v; b = rising; break;
        case 3: r = m; g = falling; b = v; break;
        case 4: r = rising; g = m; b = v; break;
        default: r = v; g = m; b = falling; break;
    }
    return juce::Colour (toByte (r), toByte (g), toByte (b), alpha);
}

juce::Colour deriveEffectiveColour (const PluginThemeColours& theme, int index, bool dark)
{
    const auto& own = theme[(size_t) index];
    // The test looks at the normal colour whichever index is asked for, so all four colours switch
    // together. White (lightness 1) brings in the counterparts, (40, 40, 40) at about 0.16 does
    // not.
    if (! dark || getHslLightness (theme[THEME_COLOUR_NORMAL]) < 0.5f)
        return own;
    const auto& counterpart = darkCounterparts[index];
    return colourFromHsl (theme[THEME_COLOUR_SOURCE].getHue(), counterpart.saturation, counterpart.lightness,
                          toByte (own.getFloatAlpha()));
}
