// Tab bars (flat tabs, a hover wash, an accent bar on the current tab) and table header columns.
#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

namespace
{
    bool isSideways (juce::TabbedButtonBar::Orientation orientation)
    {
        return orientation == juce::TabbedButtonBar::TabsAtLeft || orientation == juce::TabbedButtonBar::TabsAtRight;
    }
}

// Adds up the text width rounded up, one overlap at each end, the extra component and 20 px of
// padding. A text 41.3 px wide with an overlap of 5 and no extra component gives 42 + 10 + 20 =
// 72.
int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const auto font = lookAndFeelManager->getFont (13.0f);
    int width = (int) std::ceil (font.getStringWidthFloat (button.getButtonText().trim())) + 2 * getTabButtonOverlap (tabDepth);
    // On a sideways bar the tab's length runs vertically, so the extra component takes up its
    // height there, not its width.
    if (auto* extra = button.getExtraComponent())
        width += isSideways (button.getTabbedButtonBar().getOrientation()) ? extra->getHeight() : extra->getWidth();
    return width + 20;
}

// Cuts a slice of at most 24 px off the left of the text area and returns it. textArea is also an
// output: the caller's rectangle shrinks to what is left for the text. From { 10, 0, 100, 28 } the
// slice is { 10, 2, 24, 28 } and the text keeps { 33, 1, 76, 28 }. An area narrower than 24 px
// goes wholly to the slice, leaving the text a width of 0.
juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&,
                                                                          juce::Rectangle<int>& textArea,
                                                                          juce::Component&)
{
    const int width = std::min (textArea.getWidth(), 24);
    const juce::Rectangle<int> bounds (textArea.getX(), textArea.getY() + 2, width, textArea.getHeight());
    // Must come after bounds is built, because this overwrites the x, y and width that the slice
    // is taken from.
    textArea = { textArea.getX() + width - 1, textArea.getY() + 1, textArea.getWidth() - width, textArea.getHeight() };
    return bounds;
}

// Paints from back to front: hover wash, focus ring, accent bar, then the text. The text comes
// last because it is drawn under a transform that must not affect the other layers.
void PluginLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const bool sideways = isSideways (orientation);
    const bool enabled = button.isEnabled();
    const bool focused = button.hasKeyboardFocus (false);
    const bool current = button.isFrontTab();
    const bool hot = enabled && (isMouseOver || isMouseDown || focused);
    const auto a = isLightTheme ? palette.deepAccentColour : palette.accentColour;

    const auto active = button.getActiveArea().toFloat();
    const float inset = sideways ? 2.0f : 2.5f;
    // Leaves a gap of 2 px at each end, so the shapes of neighbouring tabs do not touch. An active
    // area of 100 x 30 on a top bar becomes 96 x 25 before rounding to pixels.
    const auto area = roundRectangleToPixels (clampedRect (active.getX() + 2.0f, active.getY() + inset,
                                                           active.getWidth() - 4.0f, active.getHeight() - 2.0f * inset));
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The corner radius follows the shorter side until it reaches 6: a side of 10 gives 4.2, a
    // side of 25 would give 10.5 and is held at 6.
    const float radius = std::min (0.42f * std::min (w, h), 6.0f);

    // The current tab gets no wash, since the accent bar already marks it.
    if (hot && ! current)
        fillRounded (g, area, radius, alphaFraction (palette.foregroundColour, isMouseDown ? 0.08f : 0.05f));
    if (focused)
        strokeRounded (g, area.reduced (0.5f), radius, alphaByte (a, 107));
    if (current && enabled)
    {
        // The bar stops short of the tab's ends by 18 % of the length, at most 8 px: a width of 40
        // gives 7.2, a width of 60 would give 10.8 and is held at 8.
        const float k = std::min (0.18f * w, 8.0f), ks = std::min (0.18f * h, 8.0f);
        juce::Rectangle<float> bar;
        // The bar lies on the edge that faces the tab's content, the same edge where
        // drawTabbedButtonBarBackground puts its line. The two switches have to agree.
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtTop: bar = clampedRect (x + k, y + h - 2.0f, w - 2.0f * k, 2.0f); break;
            case juce::TabbedButtonBar::TabsAtBottom: bar = clampedRect (x + k, y, w - 2.0f * k, 2.0f); break;
            case juce::TabbedButtonBar::TabsAtLeft: bar = clampedRect (x + w - 2.0f, y + ks, 2.0f, h - 2.0f * ks); break;
            case juce::TabbedButtonBar::TabsAtRight: bar = clampedRect (x, y + ks, 2.0f, h - 2.0f * ks); break;
        }
        fillRounded (g, roundRectangleToPixels (bar), 1.0f, alphaByte (a, 235));
    }

    // Disabled wins over current, and current over hot, so a disabled front tab is still drawn at
    // 0.35.
    const float opacity = ! enabled ? 0.35f : (current ? 1.0f : (hot ? 0.88f : 0.62f));
    auto ink = palette.foregroundColour;
    if (current && enabled)
        ink = ink.interpolatedWith (a, 0.18f);
    ink = alphaFraction (ink, opacity);

    const auto textArea = roundRectangleToPixels (button.getTextArea().toFloat());
    const float tx = textArea.getX(), ty = textArea.getY(), tw = textArea.getWidth(), th = textArea.getHeight();
    // Without room for text the tab keeps its wash, ring and bar, and the layout work is skipped.
    if (tw <= 0.0f || th <= 0.0f)
        return;
    juce::TextLayout layout;
    // Sideways text runs along the tab's height, so the height is the width available to the
    // layout.
    layoutTabText (button, sideways ? th : tw, ink, layout);

    juce::Graphics::ScopedSaveState saved (g);
    // Rotating about the origin and then moving puts the layout's top left corner at the bottom
    // left of the text area for left tabs, reading upwards, and at the top right for right tabs,
    // reading downwards. The layout can then be drawn from (0, 0) in each case, with width and
    // height swapped when sideways.
    if (orientation == juce::TabbedButtonBar::TabsAtLeft)
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (tx, ty + th));
    else if (orientation == juce::TabbedButtonBar::TabsAtRight)
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (tx + tw, ty));
    else
        g.addTransform (juce::AffineTransform::translation (tx, ty));
    layout.draw (g, sideways ? juce::Rectangle<float> (0.0f, 0.0f, th, tw) : juce::Rectangle<float> (0.0f, 0.0f, tw, th));
}

void PluginLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const float w = (float) bar.getWidth(), h = (float) bar.getHeight();
    juce::Rectangle<float> line;
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtTop: line = { 0.0f, h - 1.0f, w, 1.0f }; break;
        case juce::TabbedButtonBar::TabsAtBottom: line = { 0.0f, 0.0f, w, 1.0f }; break;
        case juce::TabbedButtonBar::TabsAtLeft: line = { w - 1.0f, 0.0f, 1.0f, h }; break;
        case juce::TabbedButtonBar::TabsAtRight: line = { 0.0f, 0.0f, 1.0f, h }; break;
    }
    fillRectangle (g, line, alphaFraction (palette.foregroundColour, isLightTheme ? 0.1f : 0.08f));
}

void PluginLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                               const juce::String& columnName, int, int w, int h, bool isMouseOver,
                                               bool isMouseDown, int columnFlags)
{
    const auto highlightColour = header.findColour (juce::TableHeaderComponent::highlightColourId);
    if (isMouseDown)
        fillRectangle (g, { 0.0f, 0.0f, (float) w, (float) h }, highlightColour);
    else if (isMouseOver)
        fillRectangle (g, { 0.0f, 0.0f, (float) w, (float) h }, alphaTimes (highlightColour, 0.625f));

    const auto ink = header.findColour (juce::TableHeaderComponent::textColourId);
    // Keeps 4 px free on both sides; columns narrower than 8 px end up with a width of 0 rather
    // than a negative one.
    juce::Rectangle<int> area (4, 0, std::max (w - 8, 0), std::max (h, 0));
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    if (forwards || (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0)
    {
        // removeFromRight also shrinks area, so the name drawn below cannot run under the arrow.
        // With w = 100 and h = 24 the strip is 12 px wide, 8 x 20 after the margin, and the name
        // keeps 80 px.
        const auto strip = area.removeFromRight (std::min (area.getWidth(), h / 2)).reduced (2).toFloat();
        if (hasArea (strip))
        {
            juce::Path arrow;
            // y grows downwards, so the apex at -0.8 points up for a forward sort. Scaling keeps
            // the proportions: a strip of 8 x 20 gives an arrow of 8 x 6.4.
            arrow.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
            arrow.applyTransform (arrow.getTransformToScaleToFit (strip, true));
            fillPathIn (g, arrow, ink);
        }
    }
    // In a very narrow sorted column the arrow may have used up the whole width, and then the name
    // is left out.
    if (area.isEmpty())
        return;
    g.setColour (ink);
    g.setFont (getBoldMonospaceFont (uiFontHeightFor (h)));
    g.drawText (columnName, area, juce::Justification::centredLeft, true);
}
