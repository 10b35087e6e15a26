/*
 * Checks how theme colours are read from the parameter store and turned into the colours in
 * effect. The parameters hold channels as floats, which become opaque colours. In dark mode a
 * light theme is replaced by counterparts built on the hue of its source colour, while a theme
 * that is already dark stays as it is. The manager keeps both sets, so the stored theme can be
 * brought back.
 */
#include "zarnit_common/gui/PluginThemeColours.h"

#include "GuiThemeFixture.h"
#include "support/GuiTestEnvironment.h"

namespace
{
TEST (PluginThemeColours, ChannelsAreTruncatedNotRounded)
{
    struct Case
    {
        float value;
        juce::uint8 channel;
    };
    // Rounding would turn 254.5 into 255 and 255.9 into 256, which does not fit into a byte.
    const Case cases[] = { { 255.9f, 255 }, { 254.5f, 254 }, { 0.99f, 0 }, { 12.0f, 12 } };
    for (const auto& c : cases)
    {
        PluginParams params;
        params.setFloat (PLUGIN_PARAM_FLOAT_TARGET_G, c.value);
        const auto colours = readThemeColours (params);
        EXPECT_EQ (colours[THEME_COLOUR_TARGET].getGreen(), c.channel) << c.value;
        EXPECT_EQ (colours[THEME_COLOUR_TARGET].getAlpha(), 255);
    }
}

TEST (PluginThemeColours, DarkTableOnlyForLightNormalColours)
{
    const juce::Colour source (0xff3d6882);
    struct Case
    {
        juce::uint32 normal;
        bool dark;
        bool derived;
        const char* why;
    };
    const Case cases[] = {
        { 0xff807f7f, true, true, "lightness exactly 0.5 counts as light" },
        { 0xff7f7f7f, true, false, "lightness 0.498 is already dark" },
        { 0xfff1f1f1, false, false, "outside dark mode the theme is used as it is" },
    };
    for (const auto& c : cases)
    {
        const PluginThemeColours theme { source, juce::Colour (c.normal), juce::Colour (0xff728997), juce::Colour (0xff4a4f54) };
        for (int i = 0; i < 4; ++i)
        {
            const auto effective = deriveEffectiveColour (theme, i, c.dark);
            // All four colours are either derived or left alone together. The decision rests on
            // the normal colour, here (128 + 127) / 2 / 255 = 0.5 in the first case and 127 / 255
            // = 0.498 in the second.
            EXPECT_EQ (effective != theme[(size_t) i], c.derived) << c.why << ", colour " << i;
        }
    }
}

TEST (PluginThemeColours, DarkCounterpartsFollowTheSourceHue)
{
    // Reference: Python's colorsys.hls_to_rgb with the hue of (61, 104, 130) and the dark
    // look's saturation and lightness per colour, rounded to bytes.
    GuiThemeFixture fixture (true);
    const juce::uint32 expected[4] = { 0xff399eda, 0xff1a1b1b, 0xff90a8b7, 0xffa5b0b6 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fixture.manager.getEffectiveColour (i).getARGB(), expected[i]) << "colour " << i;
        // The theme as it was set must survive, because later derivations start from it.
        EXPECT_EQ (fixture.manager.getThemeColour (i).getARGB(), GuiThemeFixture::defaultTheme[(size_t) i]);
    }

    // Leaving dark mode has to give back the exact theme bytes, which would not happen if the
    // colours were computed back from the dark ones.
    fixture.manager.updateDerivedColours (false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (fixture.manager.getEffectiveColour (i).getARGB(), GuiThemeFixture::defaultTheme[(size_t) i]);
}

TEST (PluginThemeColours, EverythingTransparentBeforeTheFirstTheme)
{
    PluginLookAndFeelManager manager;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (manager.getThemeColour (i).getARGB(), 0u);
        EXPECT_EQ (manager.getEffectiveColour (i).getARGB(), 0u);
    }
}

TEST (PluginThemeColours, HslRuleMatchesJuce)
{
    // The hue of 1.4 lies beyond a full turn, so it also checks that hues outside 0 to 1 are
    // treated as JUCE treats them.
    for (float hue : { 0.0f, 0.2f, 0.5f, 0.83f, 1.4f })
        for (float lightness : { 0.1f, 0.5f, 0.8f })
            EXPECT_EQ (colourFromHsl (hue, 0.6f, lightness, 200), juce::Colour::fromHSL (hue, 0.6f, lightness, 200.0f / 255.0f))
                << hue << " " << lightness;
    // A lightness of 0 is black whatever the hue, but the alpha is kept: 77 is 0x4d.
    EXPECT_EQ (colourFromHsl (0.3f, 0.5f, 0.0f, 77).getARGB(), 0x4d000000u);
}
}
