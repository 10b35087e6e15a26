// The drawing operations every widget override shares: theme-aware shades, layered soft
// shadows and the inner glow of a shape.
#include "zarnit_common/gui/PluginLookAndFeel.h"

namespace
{
    // Turns an opacity into a byte, clamping before the cast so that values outside 0 to 1 cannot
    // wrap: 0.25 gives 63.75, rounded to 64, and 1.3 gives 255.
    juce::uint8 alphaByte (float alpha)
    {
        if (alpha <= 0.0f)
            return 0;
        if (alpha >= 1.0f)
            return 255;
        return (juce::uint8) juce::roundToInt (alpha * 255.0f);
    }
}

// Shifts a colour towards the theme's own brightness, lighter in a light theme and darker in a
// dark one. contrastShade goes the opposite way.
juce::Colour PluginLookAndFeel::recessShade (juce::Colour colour, float amount) const
{
    return isLightTheme ? colour.brighter (0.74f * amount) : colour.darker (0.7f * amount);
}

juce::Colour PluginLookAndFeel::contrastShade (juce::Colour colour, float amount) const
{
    return isLightTheme ? colour.darker (0.48f * amount) : colour.brighter (0.55f * amount);
}

// Imitates a blur with seven stacked rounded rectangles. Each is translucent, so the overlaps add
// up towards the middle and fade out at the rim.
void PluginLookAndFeel::drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize,
                                        juce::Colour colour, juce::Point<float> offset, float spread) const
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || spread <= 0.0f)
        return;

    // Starts from 80% of the colour's own alpha: 255 becomes 204, so a0 is 0.8.
    const float a0 = (float) std::min (255, juce::roundToInt ((float) colour.getAlpha() * 0.8f)) / 255.0f;
    // Widest and faintest layer first, the rectangle itself at full strength last.
    for (int n = 6; n >= 0; --n)
    {
        // t runs from 1 at the rim to 0 at the rectangle. With a spread of 6, n = 3 gives t = 0.5,
        // a layer 3 larger on each side and an alpha of 0.25 * a0; n = 6 gives alpha 0.
        const float t = (float) n / 6.0f;
        const float s = t * spread;
        const juce::Rectangle<float> layer (r.getX() - s + offset.x, r.getY() - s + offset.y,
                                            std::max (r.getWidth() + 2.0f * s, 0.0f),
                                            std::max (r.getHeight() + 2.0f * s, 0.0f));
        g.setColour (colour.withAlpha (alphaByte ((1.0f - t) * (1.0f - t) * a0)));
        // The corner grows with the layer, which keeps the curves concentric.
        g.fillRoundedRectangle (layer, cornerSize + s);
    }
}

void PluginLookAndFeel::drawWidgetShadow (juce::Graphics& g, const juce::Component& component,
                                          juce::Rectangle<float> r) const
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    const bool disabled = ! component.isEnabled();

    if (! isLightTheme)
    {
        // The dark theme tints its single shadow with the palette's base colour, 42% of the way to
        // black; a disabled widget gets a weaker one.
        const auto colour = palette.baseColour.interpolatedWith (juce::Colours::black, 0.42f).withAlpha (disabled ? 0.25f : 0.42f);
        drawSoftShadow (g, { r.getX() - 1.0f, r.getY() - 1.0f, std::max (r.getWidth() + 2.0f, 0.0f), std::max (r.getHeight() + 2.0f, 0.0f) },
                        5.0f, colour, { 1.5f, 1.75f }, 6.0f);
        return;
    }

    // As a byte this is 38 when enabled and 23 when disabled. The uint8 casts below select the
    // byte overload of withAlpha, not the float one that takes 0 to 1.
    const int alpha = juce::roundToInt ((disabled ? 0.09f : 0.15f) * 255.0f);
    const juce::Rectangle<float> area (r.getX() - 0.5f, r.getY() - 0.5f, std::max (r.getWidth() + 1.0f, 0.0f),
                                       std::max (r.getHeight() + 1.0f, 0.0f));
    const auto black = juce::Colours::black;
    // A wide, centred shadow at half the alpha goes first, then a tighter one at full alpha, moved
    // down 1.5, on top of it.
    drawSoftShadow (g, area, 5.0f, black.withAlpha ((juce::uint8) juce::roundToInt ((float) alpha / 255.0f * 0.5f * 255.0f)),
                    {}, 10.0f);
    drawSoftShadow (g, area, 5.0f, black.withAlpha ((juce::uint8) alpha), { 0.0f, 1.5f }, 8.0f);
}

// Strokes the outline while clipped to the shape, so only the part of each stroke that falls
// inside is seen. An offset moves the strokes but not the clip, making the glow heavier on one
// side.
void PluginLookAndFeel::drawPathGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width,
                                      juce::Point<float> offset) const
{
    if (width <= 0.0f)
        return;
    const float a = (float) colour.getAlpha() / 255.0f;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);
    auto glow = path;
    if (! offset.isOrigin())
        glow.applyTransform (juce::AffineTransform::translation (offset));
    if (g.isClipEmpty() || glow.isEmpty())
        return;

    const float e = std::max (5.0f * width, 1.0f);
    for (int i = 0; i < 3; ++i)
    {
        // The strokes narrow from e to 1 while their opacity rises. With width 2, e is 10 and the
        // strokes are 10, 5.5 and 1 thick at 0.06, 0.17 and 0.28 of the colour's alpha.
        const float thickness = e + (1.0f - e) * 0.5f * (float) i;
        g.setColour (colour.withAlpha (alphaByte ((0.06f + 0.11f * (float) i) * a)));
        g.strokePath (glow, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
