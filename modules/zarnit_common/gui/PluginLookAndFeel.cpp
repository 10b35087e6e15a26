/*
 * Turns the manager's four effective theme colours into a palette, and the palette into JUCE's
 * colour scheme and colour ids. updateColourScheme drives this path: it gathers the colours,
 * computes the palette, installs the scheme, then sets the single ids on top. The two compute
 * functions depend on their arguments alone, while the results live in the object as palette,
 * light flag and change counter, which the drawing code reads. Helpers for style keys, pixel
 * rounding and shortening text in the middle sit alongside and touch none of that state.
 */
#include "zarnit_common/gui/PluginLookAndFeel.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"

namespace
{
    const juce::Colour opaqueBlack { 0xff000000 };
    const juce::Colour opaqueWhite { 0xffffffff };

    // Replaces the alpha instead of scaling it. The cast picks JUCE's byte overload, as the other
    // takes a fraction from 0 to 1; alpha must lie in 0..255 or it wraps.
    juce::Colour withAlphaByte (juce::Colour colour, int alpha) { return colour.withAlpha ((juce::uint8) alpha); }

    struct ColourIdEntry
    {
        int id;
        juce::Colour colour;
    };
}

// Works in order: base colour, light flag, then one branch per theme. Within a branch later
// colours build on earlier ones (knob on panel, selected on field and deep accent), so moving a
// line up would read a colour not yet set.
PluginPalette computePluginPalette (const PluginThemeColours& e, int styleIndex)
{
    PluginPalette p;
    p.styleColour = styleIndex >= 0 && styleIndex < 4 ? e[(size_t) styleIndex] : e[THEME_COLOUR_NORMAL];
    p.accentColour = e[THEME_COLOUR_SOURCE];
    p.baseColour = e[THEME_COLOUR_NORMAL];
    // brighter (1.0f) halves each channel's distance to white, so a grey of 200 becomes about 227.
    // It can only raise the brightness, so a base that enters here also passes the light test that
    // follows.
    if (p.baseColour.getBrightness() >= 0.5f)
        p.baseColour = p.baseColour.brighter (1.0f);
    p.isLightTheme = p.baseColour.getBrightness() >= 0.5f;

    const auto e0 = e[THEME_COLOUR_SOURCE];
    const auto e3 = e[THEME_COLOUR_OUTPUT];
    if (p.isLightTheme)
    {
        auto foreground = e3.interpolatedWith (opaqueBlack, 0.045f);
        // The cap matters for vivid colours: 0.98 * 1.04 would give 1.019.
        foreground = foreground.withSaturation (std::min (1.0f, foreground.getSaturation() * 1.04f));
        p.foregroundColour = withAlphaByte (foreground, 250);
        p.panelColour = p.baseColour.interpolatedWith (opaqueWhite, 0.55f).interpolatedWith (e0, 0.01f);
        p.knobColour = p.panelColour.interpolatedWith (opaqueWhite, 0.42f);
        p.fieldColour = p.baseColour.interpolatedWith (opaqueWhite, 0.82f).interpolatedWith (e0, 0.004f);
        p.trackColour = p.baseColour.interpolatedWith (p.foregroundColour, 0.1f).interpolatedWith (e0, 0.008f);
        p.deepAccentColour = e0.darker (0.08f);
        // In the light theme a selection is a slight tint of the field, so normal text stays on
        // it. The dark theme uses the full foreground colour instead, which is why text on a
        // selection takes the base colour there.
        p.selectedColour = p.fieldColour.interpolatedWith (p.deepAccentColour, 0.16f);
        p.outlineColour = withAlphaByte (p.foregroundColour, 56);
        p.dividerColour = withAlphaByte (p.foregroundColour, 46);
        p.accentWashColour = withAlphaByte (e0, 33);
        p.frameColour = withAlphaByte (p.foregroundColour, 76);
    }
    else
    {
        p.foregroundColour = e3;
        p.panelColour = withAlphaByte (p.baseColour, 232);
        p.knobColour = p.baseColour.brighter (0.08f);
        p.fieldColour = p.baseColour;
        p.trackColour = p.baseColour;
        p.selectedColour = e3;
        p.outlineColour = p.baseColour;
        p.dividerColour = withAlphaByte (p.foregroundColour, 51);
        p.accentWashColour = withAlphaByte (e0, 46);
        p.frameColour = e3;
        // Not an accent shade in the dark theme: it is the style's own colour, so code wanting a
        // darkened accent in both themes has to derive it from accentColour.
        p.deepAccentColour = p.styleColour;
    }
    // Comes after the branches because both set the foreground first.
    p.headerTextColour = withAlphaByte (p.foregroundColour, 214);
    return p;
}

// The values are positional, in JUCE's order: window, widget and menu background, outline, default
// text, default fill, highlighted text, highlighted fill, menu text. Swapping two still compiles.
// The widget background is fully transparent in both themes.
juce::LookAndFeel_V4::ColourScheme computePluginColourScheme (const PluginPalette& p)
{
    const auto transparentBase = withAlphaByte (p.baseColour, 0);
    if (p.isLightTheme)
        return { p.baseColour, transparentBase, p.fieldColour, withAlphaByte (p.foregroundColour, 56),
                 p.foregroundColour, p.fieldColour, opaqueWhite, p.deepAccentColour.darker (0.12f),
                 p.foregroundColour };
    return { p.baseColour, transparentBase, p.panelColour, withAlphaByte (p.foregroundColour, 26),
             p.foregroundColour, p.foregroundColour, p.baseColour, p.selectedColour, p.foregroundColour };
}

bool hasStyleKey (const juce::Component& component, const juce::Identifier& key)
{
    // A key that is present but set to false reads the same as a missing one, so a style is
    // switched off either way.
    return (bool) component.getProperties().getWithDefault (key, false);
}

// The size is rounded by itself, not from the right and bottom edges: x 0.4 with width 10.4 gives
// 0 and 10, although the true right edge, 10.8, is nearer 11.
juce::Rectangle<float> roundRectangleToPixels (juce::Rectangle<float> r)
{
    return { std::nearbyint (r.getX()), std::nearbyint (r.getY()), std::nearbyint (r.getWidth()),
             std::nearbyint (r.getHeight()) };
}

// Searches by halving for the largest number of kept characters whose shortened form fits,
// measuring real glyph widths at each step. This relies on the width not shrinking as more
// characters are kept.
juce::String middleTruncateText (const juce::Font& font, const juce::String& text, float maxWidth)
{
    const auto widthOf = [&font] (const juce::String& candidate)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, candidate, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    if (widthOf (text) <= maxWidth)
        return text;

    const int length = text.length();
    const auto candidate = [&text, length] (int kept)
    {
        // For "Compressor" with 5 kept, the head is 3 and the tail 2, giving "Com…or". With 0 kept
        // just the ellipsis remains.
        const int head = (kept + 1) / 2, tail = kept / 2;
        return text.substring (0, head).trimEnd() + juce::String::charToString ((juce::juce_wchar) 0x2026)
             + text.substring (length - tail).trimStart();
    };

    // fits is the best count so far and tooLong a count known to fail; the full length starts as
    // failing because the whole text was too wide. If 5 of 10 is the most that fits, the loop
    // tries 5, 7 and 6, then stops at 5. The starting 0 is taken without measuring, so the loop
    // always has an answer.
    int fits = 0, tooLong = length;
    while (tooLong - fits > 1)
    {
        const int kept = (fits + tooLong) / 2;
        if (maxWidth >= widthOf (candidate (kept)))
            fits = kept;
        else
            tooLong = kept;
    }
    return candidate (fits);
}

// Keeps a pointer to the manager, which must outlive this object. The palette holds default
// colours until updateColourScheme has run.
PluginLookAndFeel::PluginLookAndFeel (PluginLookAndFeelManager& manager, int style)
    : lookAndFeelManager (&manager), styleIndex (style)
{
}

PluginLookAndFeel::~PluginLookAndFeel() = default;

void PluginLookAndFeel::updateColourScheme()
{
    // Style objects are shared by every window; a theme change from another thread is posted
    // to the message thread by the manager.
    JUCE_ASSERT_MESSAGE_THREAD

    PluginThemeColours effective;
    for (int i = 0; i < 4; ++i)
        effective[(size_t) i] = lookAndFeelManager->getEffectiveColour (i);
    palette = computePluginPalette (effective, styleIndex);
    isLightTheme = palette.isLightTheme;
    // JUCE resets its standard colour ids from the new scheme in this call, so applyColourIds has
    // to come after it or its values would be overwritten.
    setColourScheme (computePluginColourScheme (palette));
    applyColourIds();
    ++changeCounter;
}

// Reads the palette, the light flag and the installed scheme, so all three must be current;
// updateColourScheme sets them just before the call.
void PluginLookAndFeel::applyColourIds()
{
    const auto& p = palette;
    const bool light = isLightTheme;
    const auto scheme = getCurrentColourScheme();
    const auto highlightedFill = scheme.getUIColour (ColourScheme::highlightedFill);
    const auto highlightedText = scheme.getUIColour (ColourScheme::highlightedText);
    // Matches deepAccentColour in the light theme, the one place it is used below; in the dark
    // theme that palette entry holds the style colour.
    const auto e0Deep = p.accentColour.darker (0.08f);

    // In this order, after JUCE's own initialisation from the scheme, so that they override it.
    const ColourIdEntry entries[] = {
        { juce::BooleanPropertyComponent::backgroundColourId, p.baseColour },
        { juce::ResizableWindow::backgroundColourId, p.baseColour },
        { juce::TabbedButtonBar::tabOutlineColourId, p.baseColour.interpolatedWith (p.foregroundColour, light ? 0.14f : 0.2f) },
        { juce::TooltipWindow::backgroundColourId, p.fieldColour },
        { juce::ProgressBar::backgroundColourId, p.trackColour },
        { juce::AlertWindow::backgroundColourId, p.baseColour },
        { juce::TextEditor::backgroundColourId, p.fieldColour },
        { juce::ComboBox::backgroundColourId, p.fieldColour },
        { juce::ComboBox::outlineColourId, p.outlineColour },
        { juce::ListBox::backgroundColourId, p.fieldColour },
        { juce::ListBox::outlineColourId, p.dividerColour },
        { juce::TableHeaderComponent::backgroundColourId, p.knobColour },
        { juce::TableHeaderComponent::outlineColourId, p.dividerColour },
        { juce::TableHeaderComponent::highlightColourId, p.accentWashColour },
        { juce::Slider::backgroundColourId, p.fieldColour },
        { juce::Slider::textBoxBackgroundColourId, p.fieldColour },
        { juce::Slider::textBoxOutlineColourId, p.outlineColour },
        { juce::Slider::textBoxHighlightColourId, highlightedFill },
        { juce::TextButton::buttonColourId, p.fieldColour },
        { juce::TextButton::buttonOnColourId, p.selectedColour },
        { juce::TabbedButtonBar::tabTextColourId, p.foregroundColour },
        { juce::TabbedButtonBar::frontOutlineColourId, withAlphaByte (p.foregroundColour, 153) },
        { juce::TabbedButtonBar::frontTextColourId, p.foregroundColour },
        { juce::ScrollBar::thumbColourId, light ? withAlphaByte (p.foregroundColour, 117) : p.foregroundColour },
        { juce::TooltipWindow::textColourId, p.foregroundColour },
        { juce::TooltipWindow::outlineColourId, p.frameColour },
        { juce::ToggleButton::textColourId, p.foregroundColour },
        { juce::ProgressBar::foregroundColourId, light ? e0Deep : p.foregroundColour },
        { juce::AlertWindow::textColourId, p.foregroundColour },
        { juce::AlertWindow::outlineColourId, p.frameColour },
        { juce::CaretComponent::caretColourId, p.foregroundColour },
        { juce::TextEditor::outlineColourId, p.foregroundColour.withAlpha (light ? 0.22f : 0.6f) },
        { juce::TextEditor::focusedOutlineColourId, light ? withAlphaByte (e0Deep, 140) : withAlphaByte (p.foregroundColour, 153) },
        { juce::TextEditor::highlightColourId, highlightedFill },
        { juce::TextEditor::highlightedTextColourId, highlightedText },
        { juce::ComboBox::arrowColourId, p.foregroundColour },
        { juce::ComboBox::textColourId, p.foregroundColour },
        { juce::Label::textColourId, p.foregroundColour },
        { juce::ListBox::textColourId, p.foregroundColour },
        { juce::TableHeaderComponent::textColourId, p.headerTextColour },
        { juce::TextEditor::textColourId, p.foregroundColour },
        { juce::TextButton::textColourOffId, p.foregroundColour },
        { juce::TextButton::textColourOnId, light ? p.foregroundColour : p.baseColour },
        { juce::HyperlinkButton::textColourId, p.foregroundColour },
        { juce::Slider::thumbColourId, p.styleColour },
    };
    // These are defaults of the look and feel: a component that sets a colour id itself keeps its
    // own colour.
    for (const auto& entry : entries)
        setColour (entry.id, entry.colour);
}
