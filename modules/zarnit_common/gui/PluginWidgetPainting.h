#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

// Small drawing helpers the widget overrides share. Every fill and stroke here skips an empty
// area, and every gradient a span of zero length: JUCE's gradient fill divides by that span, and
// widgets get painted at 0 x 0 while pages are laid out.

// Alpha replaced by a byte, replaced by a fraction (JUCE's rounding), or multiplied (rounded,
// at most 255).
inline juce::Colour alphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha)); }
inline juce::Colour alphaFraction (juce::Colour c, float alpha) { return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)); }
inline juce::Colour alphaTimes (juce::Colour c, float k) { return c.withMultipliedAlpha (std::max (k, 0.0f)); }

inline bool hasArea (juce::Rectangle<float> r) { return r.getWidth() > 0.0f && r.getHeight() > 0.0f; }

// A rectangle whose width and height never go below 0.
inline juce::Rectangle<float> clampedRect (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

// Which corners of a frame are rounded (square where an edge is connected to a neighbour).
struct PluginCorners
{
    bool topLeft = true, topRight = true, bottomLeft = true, bottomRight = true;
};

inline juce::Path roundedPath (juce::Rectangle<float> r, float corner, PluginCorners corners = {})
{
    juce::Path path;
    if (hasArea (r))
        path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, corners.topLeft,
                                  corners.topRight, corners.bottomLeft, corners.bottomRight);
    return path;
}

inline void fillPathIn (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    if (path.isEmpty() || colour.isTransparent())
        return;
    g.setColour (colour);
    g.fillPath (path);
}

inline void strokePathIn (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness,
                          bool roundedEnds = false)
{
    if (path.isEmpty() || colour.isTransparent() || thickness <= 0.0f)
        return;
    g.setColour (colour);
    g.strokePath (path, roundedEnds ? juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                                    : juce::PathStrokeType (thickness));
}

inline void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour,
                         PluginCorners corners = {})
{
    fillPathIn (g, roundedPath (r, corner, corners), colour);
}

inline void strokeRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour,
                           float thickness = 1.0f, PluginCorners corners = {})
{
    strokePathIn (g, roundedPath (r, corner, corners), colour, thickness);
}

inline void fillRectangle (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    if (! hasArea (r) || colour.isTransparent())
        return;
    g.setColour (colour);
    g.fillRect (r);
}

// A two-colour gradient with one stop between them.
inline juce::ColourGradient makeGradient (juce::Colour from, juce::Point<float> p1, juce::Colour to,
                                          juce::Point<float> p2, bool radial, double stop, juce::Colour stopColour)
{
    juce::ColourGradient gradient (from, p1, to, p2, radial);
    gradient.addColour (stop, stopColour);
    return gradient;
}

inline juce::ColourGradient makeGradient (juce::Colour from, juce::Point<float> p1, juce::Colour to,
                                          juce::Point<float> p2, bool radial = false)
{
    return juce::ColourGradient (from, p1, to, p2, radial);
}

inline bool hasSpan (const juce::ColourGradient& gradient)
{
    return gradient.point1.getDistanceFrom (gradient.point2) > 1.0e-3f;
}

inline void fillPathWith (juce::Graphics& g, const juce::Path& path, const juce::ColourGradient& gradient)
{
    if (path.isEmpty() || ! hasSpan (gradient))
        return;
    g.setGradientFill (gradient);
    g.fillPath (path);
}

inline void strokePathWith (juce::Graphics& g, const juce::Path& path, const juce::ColourGradient& gradient,
                            float thickness)
{
    if (path.isEmpty() || ! hasSpan (gradient) || thickness <= 0.0f)
        return;
    g.setGradientFill (gradient);
    g.strokePath (path, juce::PathStrokeType (thickness));
}

// A rounded area filled with a vertical gradient from a colour at its top to that colour fully
// transparent at its bottom (the gloss on bevelled widgets).
inline void fillGloss (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour top)
{
    fillPathWith (g, roundedPath (r, corner),
                  makeGradient (top, r.getTopLeft(), top.withAlpha ((juce::uint8) 0), r.getBottomLeft()));
}

// The tick of tick boxes and menu items: a path through three points of a box given as
// fractions of its size, stroked 2 wide with rounded ends.
inline void strokeTick (juce::Graphics& g, juce::Rectangle<float> box, juce::Point<float> a, juce::Point<float> b,
                        juce::Point<float> c, juce::Colour colour)
{
    if (! hasArea (box))
        return;
    const auto at = [&box] (juce::Point<float> f)
    { return juce::Point<float> (box.getX() + f.x * box.getWidth(), box.getY() + f.y * box.getHeight()); };
    juce::Path tick;
    tick.startNewSubPath (at (a));
    tick.lineTo (at (b));
    tick.lineTo (at (c));
    strokePathIn (g, tick, colour, 2.0f, true);
}

// Height of the UI font for a widget of a height: two pixels less, 3 to 13, and 13 for a widget
// without height.
inline float uiFontHeightFor (int componentHeight)
{
    return componentHeight <= 0 ? 13.0f : (float) juce::jlimit (3, 13, componentHeight - 2);
}
