// Popup menus: the rounded background and the items with their highlight, tick, shortcut and
// submenu arrow.
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

// Cuts one row into columns: the icon on the left, then the arrow and the shortcut taken from the
// right, and the text gets what is left. "free" holds the width still unassigned to the right of
// the icon, and each column is capped by it, so columns neither overlap nor get a negative width.
// For a row of 200 x 24 at 0, 0 the icon is 17 wide at x 6, and the text starts at 23 with 171 px
// before arrow and shortcut are taken off.
PluginMenuItemLayout layoutPopupMenuItem (juce::Rectangle<int> area, juce::Font font, bool hasSubMenu,
                                          const juce::String& shortcutKeyText)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth();
    const int rw = std::max (w - 2, 0), rh = std::max (area.getHeight() - 2, 0);
    // A font may take the row's inner height divided by 1.3. A 24 px row allows 22 / 1.3 = 16.9,
    // so a 14 px font stays; a 16 px row allows 10.8 and shrinks it. The floor of 1 keeps the
    // height positive for a row with no height.
    const float maxFontHeight = std::max ((float) rh / 1.3f, 1.0f);
    if (font.getHeight() > maxFontHeight)
        font.setHeight (juce::jlimit (0.1f, 10000.0f, maxFontHeight));

    PluginMenuItemLayout layout;
    const int margin = juce::jlimit (0, 5, w / 20);
    int free = std::max (rw - 2 * margin, 0);
    // The icon column is reserved whether or not the item has an icon or a tick, so the texts of
    // rows of equal size start at the same x.
    const int iw = std::min (std::max (juce::roundToInt (maxFontHeight), 1), free);
    layout.icon = { x + 1 + margin, y + 1, iw, rh };
    const int tx = x + 1 + margin + iw;
    free -= iw;

    if (hasSubMenu)
    {
        const float ascent = font.getAscent(), descent = font.getDescent();
        // The arrow column is measured from the font after any shrinking. It must be cut before
        // the shortcut, which then ends to the left of it.
        const int aw = std::min (std::max ((int) std::ceil (0.6f * font.getHeight() * ascent / (ascent + descent)), 1), free);
        layout.arrow = { tx + free - aw, y + 1, aw, rh };
        free -= aw;
        free -= std::min (free, 3);
    }
    if (shortcutKeyText.isNotEmpty())
    {
        // A shortcut wider than the space left takes all of it, which leaves the text column
        // empty.
        const int sw = std::min (free, (int) std::ceil (font.getStringWidthFloat (shortcutKeyText)));
        free -= sw;
        layout.shortcut = { tx + free, y + 1, sw, rh };
        // The gap between text and shortcut is three spaces wide, or whatever is still free.
        free -= std::min (free, (int) std::ceil (font.getStringWidthFloat ("   ")));
    }
    layout.text = { tx, y + 1, free, rh };
    layout.font = font;
    return layout;
}

void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    // Without options the parent is unknown, so the menu is drawn as one in its own window, with
    // the transparent margin.
    drawMenuBackground (g, w, h, false);
}

void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int w, int h,
                                                            const juce::PopupMenu::Options& options)
{
    drawMenuBackground (g, w, h, options.getParentComponent() != nullptr);
}

void PluginLookAndFeel::drawMenuBackground (juce::Graphics& g, int w, int h, bool menuHasParent)
{
    // A menu in a window of its own is not opaque and keeps a transparent margin for its corners.
    const int inset = menuHasParent ? 0 : 2;
    // An inset menu of 200 x 100 gets the shape 2, 2, 196 x 96. A size below twice the inset gives
    // zero, not a negative extent.
    const juce::Rectangle<float> r ((float) inset, (float) inset, (float) std::max (w - 2 * inset, 0),
                                    (float) std::max (h - 2 * inset, 0));
    const float radius = std::min (0.18f * r.getHeight(), 7.0f);
    const bool light = isLightTheme;
    const auto& base = palette.baseColour;

    // A menu inside a parent has no margin, so the whole area is filled first; otherwise the
    // corners outside the rounded shape would stay unpainted.
    if (menuHasParent)
        g.fillAll (base.brighter (light ? 0.2f : 0.04f));

    const auto b = base.brighter (light ? 0.24f : 0.05f).interpolatedWith (palette.styleColour, 0.02f);
    const auto top = light ? b.brighter (0.03f) : contrastShade (b, 0.1f);
    const auto bottom = light ? b.darker (0.14f) : recessShade (b, 0.35f);
    const auto middle = light ? b.darker (0.06f) : recessShade (b, 0.18f);
    const auto shape = roundedPath (r, radius);
    fillPathWith (g, shape, makeGradient (top, { r.getX() + 0.2f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                                          bottom, r.getBottomRight(), true, 0.55, middle));
    drawTextureOverlay (g, shape, r, (light ? 0.08f : 0.12f) * 0.48f);

    const auto inner = clampedRect (r.getX() + 1.0f, r.getY() + 1.0f, r.getWidth() - 2.0f, r.getHeight() - 2.0f);
    const float innerRadius = std::max (radius - 1.0f, 1.0f);
    strokeRounded (g, r, radius, alphaFraction (juce::Colours::black, light ? 0.12f : 0.42f));
    strokeRounded (g, inner, innerRadius, alphaFraction (juce::Colours::black, light ? 0.1f : 0.28f));
    // The light line lies one pixel below the inner dark one and is drawn after it, which makes
    // the edge look bevelled.
    strokeRounded (g, inner.translated (0.0f, 1.0f), innerRadius, alphaFraction (juce::Colours::white, light ? 0.12f : 0.06f));
}

// Paints from back to front: the highlight first, then the icon or tick, the text, the shortcut
// and the arrow. The column positions come from layoutPopupMenuItem, so a change of spacing
// belongs there.
void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        const float cy = (float) y + (float) std::max (h, 0) * 0.5f;
        // The line stops 8 px short of both sides, so a row 100 px wide gets an 84 px line at half
        // its height.
        const auto line = clampedRect ((float) (x + 8), cy, (float) std::max (w - 16, 0), 1.0f);
        fillRectangle (g, line, alphaFraction (juce::Colours::black, isLightTheme ? 0.1f : 0.35f));
        if (! isLightTheme)
            fillRectangle (g, line.translated (0.0f, 1.0f), alphaByte (juce::Colours::white, 13));
        return;
    }

    if (isHighlighted)
    {
        const juce::Rectangle<float> hr ((float) (x + 3), (float) (y + 1), (float) std::max (w - 6, 0),
                                         (float) std::max (h - 2, 0));
        const float rr = std::min (0.45f * hr.getHeight(), 6.0f);
        const auto shape = roundedPath (hr, rr);
        const auto bar = clampedRect (hr.getX(), hr.getY() + 4.0f, 2.0f, hr.getHeight() - 8.0f);
        if (isLightTheme)
        {
            const auto b = palette.accentColour.darker (0.08f);
            // A highlighted item that is not active still gets a highlight, but a weaker one: less
            // accent is mixed in, and the result is then pulled about halfway back to the base
            // colour.
            auto f = palette.baseColour.interpolatedWith (juce::Colours::white, 0.58f).interpolatedWith (b, isActive ? 0.13f : 0.05f);
            if (! isActive)
                f = palette.baseColour.interpolatedWith (f, 0.48f);
            fillPathIn (g, shape, f);
            strokePathIn (g, shape, alphaFraction (b, isActive ? 0.32f : 0.14f), 1.0f);
            if (isActive)
                fillRounded (g, bar, 1.0f, alphaByte (b, 209));
        }
        else
        {
            auto b = palette.baseColour.brighter (0.06f).interpolatedWith (palette.styleColour, 0.1f);
            if (! isActive)
                b = alphaTimes (b, 0.6f);
            fillPathWith (g, shape, makeGradient (contrastShade (b, 0.1f), { hr.getX() + 0.2f * hr.getWidth(), hr.getY() + 0.1f * hr.getHeight() },
                                                  recessShade (b, 0.34f), hr.getBottomRight(), true, 0.55, recessShade (b, 0.18f)));
            drawTextureOverlay (g, shape, hr, 0.0528f);
            strokePathIn (g, shape, alphaByte (juce::Colours::black, 71), 1.0f);
            if (isActive)
            {
                // The glow goes under the bar: 5 px wide at low alpha, starting 1 px further left,
                // so it shows 1 px on each side of the 3 px bar drawn next.
                fillRounded (g, clampedRect (hr.getX() - 1.0f, hr.getY() + 4.0f, 5.0f, hr.getHeight() - 8.0f), 1.0f,
                             alphaByte (palette.styleColour, 89));
                fillRounded (g, bar.withWidth (3.0f), 1.0f, alphaByte (palette.styleColour, 204));
            }
        }
    }

    const auto layout = layoutPopupMenuItem (area, getPopupMenuFont(), hasSubMenu, shortcutKeyText);
    // An item's own text colour also tints its shortcut and submenu arrow; the tick keeps the
    // palette's colours.
    const auto k = textColour != nullptr ? *textColour : palette.foregroundColour;
    const auto textInk = ! isActive ? alphaTimes (k, 0.45f) : alphaByte (k, isHighlighted ? 255 : 219);

    // The icon and the tick share one column and the icon wins: a ticked item that has an icon
    // shows no tick.
    if (icon != nullptr)
    {
        const auto iconArea = layout.icon.toFloat();
        const auto fitted = clampedRect (iconArea.getX() + 2.0f, iconArea.getY() + 2.0f, iconArea.getWidth() - 4.0f,
                                         iconArea.getHeight() - 4.0f);
        if (hasArea (fitted))
            icon->drawWithin (g, fitted, juce::RectanglePlacement::centred, isActive ? 1.0f : 0.45f);
    }
    else if (isTicked)
    {
        const int iw = layout.icon.getWidth(), rh = layout.icon.getHeight();
        // For an icon column of 17 x 22 the insets are 3 and 6, which leaves a tick box of 11 x
        // 10.
        const int dx = juce::roundToInt (std::max (0.18f * (float) iw, 1.0f));
        const int dy = juce::roundToInt (std::max (0.25f * (float) rh, 1.0f));
        const auto box = layout.icon.reduced (dx, dy).toFloat();
        const auto tickColour = isActive ? alphaByte (palette.foregroundColour.interpolatedWith (palette.styleColour, 0.25f), 242)
                                         : alphaTimes (palette.foregroundColour, 0.45f);
        strokeTick (g, box, { 0.18f, 0.5f }, { 0.42f, 0.78f }, { 0.86f, 0.22f }, tickColour);
    }

    // One font serves both the text and the shortcut, and it must be the layout's, since the
    // column widths were measured with it.
    g.setFont (layout.font);
    if (! layout.text.isEmpty())
    {
        g.setColour (textInk);
        g.drawText (text, layout.text, juce::Justification::centredLeft, true);
    }
    if (! layout.shortcut.isEmpty())
    {
        g.setColour (alphaFraction (k, ! isActive ? 0.35f : (isHighlighted ? 0.85f : 0.65f)));
        g.drawText (shortcutKeyText, layout.shortcut, juce::Justification::centredRight, true);
    }
    if (! layout.arrow.isEmpty())
    {
        const float cx = (float) layout.arrow.getX() + (float) layout.arrow.getWidth() / 2.0f;
        const float cy = (float) layout.arrow.getY() + (float) layout.arrow.getHeight() / 2.0f;
        juce::Path arrow;
        // The triangle has a fixed size of 5 x 6 px, centred in its column; the font affects the
        // column's width, not the arrow.
        arrow.addTriangle (cx - 2.5f, cy - 3.0f, cx + 2.5f, cy, cx - 2.5f, cy + 3.0f);
        fillPathIn (g, arrow, alphaFraction (k, ! isActive ? 0.35f : (isHighlighted ? 0.9f : 0.7f)));
    }
}

// This is the starting size; layoutPopupMenuItem reduces it for low rows.
juce::Font PluginLookAndFeel::getPopupMenuFont() { return lookAndFeelManager->getFont (14.0f); }
