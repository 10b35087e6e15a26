// Toggle buttons (a hover wash in light themes, a bevelled plate with ring and underline in dark
// ones) and the tick box beside their text.
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

namespace
{
    constexpr float tickBoxSize = 15.4f;

    bool isToggleHot (const juce::Component& c, bool drawHighlighted, bool drawDown)
    {
        // A disabled component is never hot, whatever flags the caller passes. Mouse and focus on
        // a child count too.
        return c.isEnabled() && (c.isMouseOver (true) || c.hasKeyboardFocus (true) || drawHighlighted || drawDown);
    }
}

// Paints the plate, then the tick box, then the text. The "noshadow" style key drops only the
// plate; "highlight" swaps the dark theme's style colour for the accent colour and keeps a ring
// visible while the button is idle.
void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool drawHighlighted,
                                          bool drawDown)
{
    const int w = button.getWidth(), h = button.getHeight();
    const bool enabled = button.isEnabled();
    const bool ticked = button.getToggleState();
    const bool hot = isToggleHot (button, drawHighlighted, drawDown);
    const bool highlight = hasStyleKey (button, "highlight");
    const auto accent = isLightTheme ? palette.accentColour.darker (0.08f)
                                     : (highlight ? palette.accentColour : palette.styleColour);

    auto ink = alphaTimes (button.findColour (juce::ToggleButton::textColourId), enabled ? 1.0f : 0.5f);
    if (enabled && ticked)
        ink = ink.interpolatedWith (accent, hot ? 0.18f : 0.12f);

    if (! hasStyleKey (button, "noshadow"))
    {
        if (isLightTheme)
        {
            // In light themes an idle button has no plate at all, even when it is ticked.
            if (hot)
                fillRounded (g, clampedRect (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), 6.0f,
                             alphaFraction (accent, drawDown ? 0.075f : 0.045f));
        }
        else
        {
            const auto plate = roundRectangleToPixels (clampedRect (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f));
            const float x = plate.getX(), y = plate.getY(), W = plate.getWidth(), H = plate.getHeight();
            const auto shape = roundedPath (plate, 6.0f);

            auto k = palette.baseColour.interpolatedWith (juce::Colours::black, 0.18f);
            if (! enabled)
                k = alphaTimes (k, 0.55f);
            // Pressed is tested first because a pressed, enabled button is also hot and would
            // otherwise be brightened.
            if (drawDown)
                k = k.darker (0.1f);
            else if (hot)
                k = k.brighter (0.02f);
            // The share of accent in the gradient's middle colour is 0.02 when idle, 0.08 when
            // ticked and 0.1 when ticked and hot.
            const float tint = juce::jlimit (0.0f, 0.12f, 0.02f + (ticked ? 0.06f : 0.0f) + (hot ? 0.02f : 0.0f));
            fillPathWith (g, shape, makeGradient (contrastShade (k, 0.1f), { x + 0.18f * W, y }, recessShade (k, 0.42f),
                                                  { x + 0.82f * W, y + H }, false, 0.55,
                                                  k.interpolatedWith (accent, tint).darker (0.1f)));
            drawTextureOverlay (g, shape, plate, 0.048f * (hot ? 1.15f : 1.0f));

            const auto inner = clampedRect (x + 1.0f, y + 1.0f, W - 2.0f, H - 2.0f);
            // A dark edge, a dark inner line and a faint white line one pixel lower form the
            // bevel. They come after the gradient and texture, which would otherwise cover them.
            strokePathIn (g, shape, alphaByte (juce::Colours::black, 82), 1.0f);
            strokeRounded (g, inner, 5.0f, alphaByte (juce::Colours::black, 51));
            strokeRounded (g, inner.translated (0.0f, 1.0f), 5.0f, alphaByte (juce::Colours::white, 15));
            fillGloss (g, clampedRect (x + 2.0f, y + 2.0f, W - 4.0f, 0.55f * (H - 4.0f)), 4.0f,
                       alphaByte (juce::Colours::white, 18));

            if (enabled && (hot || highlight))
            {
                const auto ring = highlight ? palette.accentColour : palette.styleColour;
                const bool strong = hot;
                // The wide stroke is the glow and the narrow one the visible ring, so the wide one
                // has to be drawn first.
                strokePathIn (g, shape, alphaFraction (ring, strong ? 0.12f : 0.09f), 2.5f);
                strokePathIn (g, shape, alphaFraction (ring, strong ? 0.26f : 0.2f), highlight ? 1.5f : 1.0f);
            }
            if (ticked && enabled)
            {
                // The underline has two parts: a faint strip that starts 5 px above the plate's
                // bottom and reaches 2 px past it, and a strong one that fills the last 3 px. Both
                // stop 10 px short of the plate's sides.
                fillRounded (g, clampedRect (x + 10.0f, y + H - 5.0f, W - 20.0f, 7.0f), 1.0f, alphaByte (accent, 66));
                fillRounded (g, clampedRect (x + 10.0f, y + H - 3.0f, W - 20.0f, 3.0f), 1.0f, alphaByte (accent, 217));
            }
        }
    }

    // Centres the box vertically on a whole pixel: for h = 24, (24 - 15.4) / 2 = 4.3 becomes 4.
    drawTickBox (g, button, 6.0f, (float) juce::roundToInt (((float) h - tickBoxSize) / 2.0f), tickBoxSize, tickBoxSize,
                 ticked, enabled, drawHighlighted, drawDown);

    // The 31 px are the 29 px before the text, which clear the tick box (6 + 15.4 = 21.4), and 2
    // px at the right. A change to the box's size or position has to be matched here and in the
    // text's x below.
    const int textWidth = std::max (w - 31, 0);
    if (textWidth <= 0 || h <= 0)
        return;
    g.setFont (lookAndFeelManager->getFont (13.0f));
    g.setColour (ink);
    g.drawText (button.getButtonText(), 29, -1, textWidth, h, juce::Justification::centredLeft, false);
}

// Rounds the box to pixels, settles the hot state and accent, and passes them to the light or dark
// painter. The accent is chosen by the same rule as in drawToggleButton, so that box and plate
// match; change both together.
void PluginLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                     bool ticked, bool enabled, bool drawHighlighted, bool drawDown)
{
    const auto box = roundRectangleToPixels (clampedRect (x, y, w, h));
    if (! hasArea (box))
        return;
    // Needs both the caller's flag and the component itself to be enabled.
    const bool hot = enabled && isToggleHot (component, drawHighlighted, drawDown);
    const auto accent = isLightTheme ? palette.accentColour.darker (0.08f)
                                     : (hasStyleKey (component, "highlight") ? palette.accentColour : palette.styleColour);
    if (isLightTheme)
        drawLightTickBox (g, box, ticked, enabled, hot, drawDown, accent);
    else
        drawDarkTickBox (g, box, ticked, enabled, hot, drawDown, accent);
}

void PluginLookAndFeel::drawLightTickBox (juce::Graphics& g, juce::Rectangle<float> box, bool ticked, bool enabled,
                                          bool hot, bool down, juce::Colour a)
{
    const float u = std::min (box.getWidth(), box.getHeight());
    // Multiplied into the opacity of fill, outline and tick alike, so a disabled box fades evenly.
    const float e = enabled ? 1.0f : 0.55f;
    const float radius = std::min (0.25f * u, 3.0f);

    auto fill = ticked ? a : palette.fieldColour;
    // A ticked box is already filled with the accent, so hovering leaves its fill alone and shows
    // only in the thicker outline.
    if (down)
        fill = fill.interpolatedWith (palette.foregroundColour, ticked ? 0.1f : 0.04f);
    else if (hot && ! ticked)
        fill = fill.interpolatedWith (a, 0.055f);
    fillRounded (g, box, radius, alphaTimes (fill, e));

    const auto outline = ticked ? alphaFraction (a, 0.72f)
                                : (hot ? alphaFraction (a, 0.42f) : alphaFraction (palette.foregroundColour, 0.24f));
    strokeRounded (g, clampedRect (box.getX() + 0.5f, box.getY() + 0.5f, box.getWidth() - 1.0f, box.getHeight() - 1.0f),
                   radius, alphaTimes (outline, e), hot ? 1.5f : 1.0f);

    if (ticked)
    {
        // Rounded to whole pixels so that the tick's area stays on the pixel grid: a 15 px box
        // gives 3.45, so 3, and leaves 9 x 9 for the tick.
        const int inset = juce::roundToInt (0.23f * u);
        strokeTick (g, box.reduced ((float) inset), { 0.08f, 0.5f }, { 0.4f, 0.92f }, { 1.0f, 0.06f },
                    alphaFraction (juce::Colours::white, 0.95f * e));
    }
}

// Builds the box in two levels: a bevelled rim over the whole box, then a well set 2 px into it
// that carries the ticked state. The tick and the hot ring go on top, outside the well's clip.
void PluginLookAndFeel::drawDarkTickBox (juce::Graphics& g, juce::Rectangle<float> box, bool ticked, bool enabled,
                                         bool hot, bool down, juce::Colour a)
{
    const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const float u = std::min (w, h);
    const float e = enabled ? 1.0f : 0.55f;
    // The radii shrink with each level so the curves stay nested: a 15 px box has 5.25 at the rim,
    // 4.25 on the inner line and 3.25 at the well, the last two never below 1.
    const float r = std::min (0.35f * u, 6.0f);
    const auto black = juce::Colours::black, white = juce::Colours::white;

    auto k = palette.baseColour.interpolatedWith (black, 0.24f);
    if (! enabled)
        k = alphaTimes (k, 0.55f);
    if (down)
        k = k.darker (0.1f);
    else if (hot)
        k = k.brighter (0.02f);
    const auto shape = roundedPath (box, r);
    fillPathWith (g, shape, makeGradient (contrastShade (k, 0.1f), { x + 0.18f * w, y }, recessShade (k, 0.42f),
                                          { x + 0.82f * w, y + h }, false, 0.55, recessShade (k, 0.18f)));
    drawTextureOverlay (g, shape, box, 0.048f * (hot ? 1.15f : 1.0f));
    strokePathIn (g, shape, alphaByte (black, 76), 1.0f);
    const auto inner = box.reduced (1.0f);
    strokeRounded (g, inner, std::max (r - 1.0f, 1.0f), alphaByte (black, 46));
    strokeRounded (g, inner.translated (0.0f, 1.0f), std::max (r - 1.0f, 1.0f), alphaByte (white, 15));

    auto well = roundRectangleToPixels (box.reduced (2.0f));
    // Pressing moves the well one pixel right and down inside a fixed rim. Its gloss, edge,
    // underline and the tick are all placed from well, so they move with it.
    if (down)
        well.translate (1.0f, 1.0f);
    const float rw = std::max (r - 2.0f, 1.0f);
    // Ticked, the well takes the brightened accent; otherwise it is a darkened base colour with a
    // trace of accent, 3 % or 6 % when hot.
    auto q = ticked ? a.brighter (0.06f)
                    : palette.baseColour.darker (0.18f).interpolatedWith (black, 0.22f).interpolatedWith (a, hot ? 0.06f : 0.03f);
    if (ticked && hot)
        q = q.brighter (0.06f);
    if (! enabled)
        q = alphaTimes (q, 0.65f);

    const auto wellPath = roundedPath (well, rw);
    if (! wellPath.isEmpty())
    {
        // Cuts the layers below to the well's rounded shape. The clip ends with this block, so the
        // tick and the hot ring are not cut by it.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (wellPath);
        if (ticked && enabled)
            fillRounded (g, well.expanded (2.0f), rw + 2.0f, alphaFraction (q, 0.22f * e));
        // Both points lie on the left edge, so the gradient runs straight down, from the lighter
        // shade to the darker one.
        fillPathWith (g, wellPath, makeGradient (alphaFraction (contrastShade (q, ticked ? 0.18f : 0.1f), 0.95f * e),
                                                 well.getTopLeft(),
                                                 alphaFraction (recessShade (q, ticked ? 0.55f : 0.4f), 0.95f * e),
                                                 well.getBottomLeft()));
        // The clip path is left empty because the region is already cut to the well. The opacity
        // comes to 0.168 when ticked and 0.0864 when not, before fading by e.
        drawTextureOverlay (g, {}, well, (ticked ? 0.35f : 0.18f) * 0.48f * e, TEXTURE_SLOT_SLIDER);
        // A small highlight near the top left. For u = 15 and a well of 11 x 11 it starts 3 px in
        // and 2.25 px down and measures 2.75 x 2 before rounding; in a tiny box nothing may be
        // left of it, hence the check.
        const auto gloss = roundRectangleToPixels (clampedRect (well.getX() + 0.2f * u, well.getY() + 0.15f * u,
                                                                0.55f * (well.getWidth() - 0.4f * u),
                                                                0.4f * (well.getHeight() - 0.4f * u)));
        if (hasArea (gloss))
        {
            juce::Path ellipse;
            ellipse.addEllipse (gloss);
            const auto glossColour = alphaFraction (white, ticked ? 0.28f : 0.1f);
            // Fades to the same white at zero alpha, so only the opacity changes across the
            // ellipse.
            fillPathWith (g, ellipse, makeGradient (glossColour, gloss.getTopLeft(), glossColour.withAlpha ((juce::uint8) 0),
                                                    gloss.getBottomRight()));
        }
        strokeRounded (g, well.reduced (0.5f), rw,
                       alphaFraction (contrastShade (q, 0.4f), e * (hot ? 0.45f : (ticked ? 0.32f : 0.16f))));
        strokePathIn (g, wellPath, alphaByte (black, 66), 1.0f);
        if (ticked && enabled)
        {
            const float vx = well.getX(), vy = well.getY(), vw = well.getWidth(), vh = well.getHeight();
            // Like the underline of the plate: a faint 4 px strip at the well's bottom, then a
            // strong 2 px line that ends one pixel above the edge.
            fillRounded (g, roundRectangleToPixels (clampedRect (vx + 2.0f, vy + vh - 4.0f, vw - 4.0f, 4.0f)), 1.0f, alphaFraction (a, 0.3f));
            fillRounded (g, roundRectangleToPixels (clampedRect (vx + 2.0f, vy + vh - 3.0f, vw - 4.0f, 2.0f)), 1.0f, alphaFraction (a, 0.8f));
        }
    }
    // Drawn for disabled boxes too, so their state stays readable, at 0.9 * 0.55 = 0.495 opacity.
    if (ticked)
        strokeTick (g, roundRectangleToPixels (well.reduced (4.0f)), { 0.18f, 0.5f }, { 0.42f, 0.78f }, { 0.86f, 0.22f },
                    alphaFraction (white, 0.9f * e));
    // Follows box and not well, so the ring stays in place while the well shifts on a press.
    if (enabled && hot)
        strokeRounded (g, clampedRect (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), r, alphaFraction (a, 0.18f));
}
