/*
 * Compares the palette a look and feel computes from a theme with fixed expected values, in light
 * and dark mode, and then checks that the palette reaches JUCE's colour scheme and the single
 * colour ids. Most tests get their look and feel from the manager in a theme fixture, chosen by a
 * style number that also selects a theme colour. The limit between light and dark is tested on the
 * palette function directly. The last two tests cover the change counter and the shortening of
 * texts in the middle.
 */
#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginLookAndFeel.h"

#include "GuiThemeFixture.h"
#include "support/GuiTestEnvironment.h"

namespace
{
// Expected values: a separate model of the colour arithmetic (brighter, darker, premultiplied
// tween, HSB saturation, alpha replacement) in 32-bit floats, applied to the factory theme.
struct PaletteCase
{
    const char* name;
    bool dark;
    // All values are ARGB with the alpha in the top byte. In the light case outline and divider
    // are the same RGB as the foreground, with the alphas 0x38 and 0x2e.
    juce::uint32 style, accent, base, foreground, panel, knob, field, track, selected, outline, divider, accentWash,
        frame, deepAccent, headerText;
    bool light;
    // In the order of JUCE's UIColour enumeration, from the window background to the menu text.
    // The second entry, the widget background, is the base colour with alpha 0 in both cases.
    juce::uint32 scheme[9];
};

const PaletteCase paletteCases[] = {
    { "light factory theme, style 1", false,
      0xfff1f1f1, 0xff3d6882, 0xfff8f8f8, 0xfa464b50, 0xfff8f9f9, 0xfffafbfb, 0xfffcfcfc, 0xfee1e3e3, 0xffdce3e6,
      0x38464b50, 0x2e464b50, 0x213d6882, 0x4c464b50, 0xff386078, 0xd6464b50, true,
      { 0xfff8f8f8, 0x00f8f8f8, 0xfffcfcfc, 0x38464b50, 0xfa464b50, 0xfffcfcfc, 0xffffffff, 0xff32556b, 0xfa464b50 } },
    { "the same theme in dark mode, style 1", true,
      0xff1a1b1b, 0xff399eda, 0xff1a1b1b, 0xffa5b0b6, 0xe81a1b1b, 0xff2a2b2b, 0xff1a1b1b, 0xff1a1b1b, 0xffa5b0b6,
      0xff1a1b1b, 0x33a5b0b6, 0x2e399eda, 0xffa5b0b6, 0xff1a1b1b, 0xd6a5b0b6, false,
      { 0xff1a1b1b, 0x001a1b1b, 0xe81a1b1b, 0x1aa5b0b6, 0xffa5b0b6, 0xffa5b0b6, 0xff1a1b1b, 0xffa5b0b6, 0xffa5b0b6 } },
};

TEST (PluginLookAndFeelPalette, FactoryThemeLightAndDark)
{
    for (const auto& c : paletteCases)
    {
        SCOPED_TRACE (c.name);
        GuiThemeFixture fixture (c.dark);
        auto& lookAndFeel = fixture.manager.getLookAndFeel (1);
        const auto& p = lookAndFeel.getPalette();
        // The entries stand in the order of the fields in PaletteCase, so the index in a failure
        // message can be counted off there.
        const std::pair<juce::Colour, juce::uint32> entries[] = {
            { p.styleColour, c.style }, { p.accentColour, c.accent }, { p.baseColour, c.base },
            { p.foregroundColour, c.foreground }, { p.panelColour, c.panel }, { p.knobColour, c.knob },
            { p.fieldColour, c.field }, { p.trackColour, c.track }, { p.selectedColour, c.selected },
            { p.outlineColour, c.outline }, { p.dividerColour, c.divider }, { p.accentWashColour, c.accentWash },
            { p.frameColour, c.frame }, { p.deepAccentColour, c.deepAccent }, { p.headerTextColour, c.headerText },
        };
        // Compared as raw ARGB numbers, so a difference of one step in one channel or in the alpha
        // already fails.
        for (size_t i = 0; i < std::size (entries); ++i)
            EXPECT_EQ (entries[i].first.getARGB(), entries[i].second) << "palette entry " << i;
        EXPECT_EQ (lookAndFeel.isLightLook(), c.light);

        const auto scheme = lookAndFeel.getCurrentColourScheme();
        for (int i = 0; i < juce::LookAndFeel_V4::ColourScheme::numColours; ++i)
            EXPECT_EQ (scheme.getUIColour ((juce::LookAndFeel_V4::ColourScheme::UIColour) i).getARGB(), c.scheme[i])
                << "scheme colour " << i;
    }
}

TEST (PluginLookAndFeelPalette, ExplicitColourIdsOverrideTheScheme)
{
    for (bool dark : { false, true })
    {
        GuiThemeFixture fixture (dark);
        auto& lookAndFeel = fixture.manager.getLookAndFeel (2);
        const auto& p = lookAndFeel.getPalette();
        // JUCE's own initialisation sets these from the scheme; the palette's values win.
        EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonOnColourId), p.selectedColour);
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::outlineColourId), p.outlineColour);
        // A pressed button is filled with the selected colour, which in the dark table equals the
        // foreground colour. Text in the foreground colour would vanish on it, so dark mode takes
        // the base colour.
        EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::textColourOnId), dark ? p.baseColour : p.foregroundColour);
        EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId), p.styleColour);
        // The style colour comes from the effective colours, which in dark mode differ from the
        // ones stored in the theme.
        EXPECT_EQ (p.styleColour, fixture.manager.getEffectiveColour (2));
        // The alphas are 153 of 255, or 60 %, in dark mode and 140 of 255, about 55 %, in light
        // mode.
        EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::focusedOutlineColourId),
                   dark ? p.foregroundColour.withAlpha ((juce::uint8) 153) : p.accentColour.darker (0.08f).withAlpha ((juce::uint8) 140));
    }
}

TEST (PluginLookAndFeelPalette, BrightnessOfHalfIsLightAndForeignStylesTakeTheNormalColour)
{
    // The second colour decides between light and dark. Its largest and smallest channels are 128
    // and 127, which gives a lightness of (128 + 127) / 2 / 255 = 0.5, just enough for light.
    const PluginThemeColours half { juce::Colour (0xff3d6882), juce::Colour (0xff807f7f), juce::Colour (0xff728997),
                                    juce::Colour (0xff4a4f54) };
    // Style 7 lies outside the four theme colours, so the style colour falls back to the normal
    // one.
    const auto p = computePluginPalette (half, 7);
    EXPECT_TRUE (p.isLightTheme);
    EXPECT_EQ (p.baseColour, juce::Colour (0xff807f7f).brighter (1.0f));
    EXPECT_EQ (p.styleColour, half[THEME_COLOUR_NORMAL]);

    // With all channels at 127 the lightness is 127 / 255 = 0.498, and the theme counts as dark.
    // Base and deep accent are then theme colours taken over unchanged.
    const PluginThemeColours dim { half[0], juce::Colour (0xff7f7f7f), half[2], half[3] };
    const auto q = computePluginPalette (dim, 0);
    EXPECT_FALSE (q.isLightTheme);
    EXPECT_EQ (q.baseColour, dim[THEME_COLOUR_NORMAL]);
    EXPECT_EQ (q.deepAccentColour, dim[THEME_COLOUR_SOURCE]);
}

TEST (PluginLookAndFeelPalette, EveryUpdateCountsEvenWithoutChange)
{
    GuiThemeFixture fixture;
    auto& lookAndFeel = fixture.manager.getLookAndFeel (0);
    const int first = lookAndFeel.getChangeCounter();
    // Building the fixture has already applied a theme once.
    EXPECT_EQ (first, 1);
    lookAndFeel.updateColourScheme();
    fixture.manager.setThemeColours (fixture.params);
    // The direct update and the repeated theme add one each, so the counter goes from 1 to 3. Code
    // that compares counters will therefore see a change even when the colours are equal.
    EXPECT_EQ (lookAndFeel.getChangeCounter(), first + 2);
}

TEST (PluginLookAndFeelPalette, MiddleTruncation)
{
    const auto font = createMonospaceFont (17.0f);
    const auto widthOf = [&font] (const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        // Whitespace is included in the measured box, because one of the cases has spaces next to
        // the ellipsis.
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    struct Case
    {
        juce::String text;
        // The width of this text is the space offered to the function. An empty string stands for
        // one pixel, too narrow for any character.
        juce::String fitsExactly;
        juce::String expected;
        const char* why;
    };
    // In the third case the space is 8 characters wide. Cutting the head "ab   " back to "ab"
    // frees three places, and "ab", the ellipsis and "defgh" again make 8. In the last case the
    // ellipsis is returned although it does not fit either.
    const Case cases[] = {
        { "abcdefg", "abcdefg", "abcdefg", "a text that fits stays" },
        { "abcdefg", "abc" + ellipsis + "fg", "abc" + ellipsis + "fg", "five kept: the head is one longer" },
        { "ab   cdefgh", "ab   " + ellipsis + "gh", "ab" + ellipsis + "defgh",
          "whitespace at the head's inner end is dropped, so more of the tail fits" },
        { "x", "", ellipsis, "one character that does not fit" },
    };
    for (const auto& c : cases)
    {
        const float maxWidth = c.fitsExactly.isEmpty() ? 1.0f : widthOf (c.fitsExactly);
        EXPECT_EQ (middleTruncateText (font, c.text, maxWidth), c.expected) << c.why;
    }
}
}
