// Sliders: a bevelled groove with a recessed well, a glowing range and thumbs in dark themes, a
// thin track with an accent range and small thumbs in light ones; rotary arcs with a knob; the
// text box and the layout rules.
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/gui/PluginWidgetPainting.h"

namespace
{
    using Style = juce::Slider::SliderStyle;

    // Styles not listed here, such as LinearVertical and LinearBarVertical, are laid out as
    // vertical by the callers.
    bool isHorizontalStyle (Style style)
    {
        return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
            || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    }

    bool isTwoValueStyle (Style style)
    {
        return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    }

    bool isThreeValueStyle (Style style)
    {
        return style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    }

    // Relies on the order of JUCE's enumerators, where the rotary styles stand next to each other.
    bool isRotaryStyle (Style style) { return style >= juce::Slider::Rotary && style <= juce::Slider::RotaryHorizontalVerticalDrag; }

    // Keyboard focus counts for child components too, so a slider stays hot while its text box is
    // being edited. A disabled slider is not hot.
    bool isSliderHot (const juce::Slider& slider)
    {
        return slider.isEnabled() && (slider.isMouseOverOrDragging() || slider.hasKeyboardFocus (true));
    }

    juce::Colour glowMix (const PluginPalette& p) { return p.foregroundColour.interpolatedWith (p.baseColour, 0.6f); }

    // A point at a radius and angle, angles clockwise from 12 o'clock.
    juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
    {
        // Screen y grows downwards, hence the minus: angle 0 gives the point straight above the
        // centre, and a quarter turn gives the one to its right.
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }
}

// Settles the special cases and the start of the filled range, then hands over to the painter of
// the current theme. The dark painter handles one and two values, the light one also three.
void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float sliderPos,
                                          float minSliderPos, float maxSliderPos, Style style, juce::Slider& slider)
{
    if (w < 1 || h < 1)
        return;
    // Three-value sliders in dark themes go to JUCE's own drawing, because drawDarkLinearSlider
    // would treat them as sliders with a single thumb.
    if (! isLightTheme && isThreeValueStyle (style))
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // The filled range starts at the lower value the framework passes (zero clamped into the
    // range), or with "minRelative" at the range minimum.
    float rangeStart = minSliderPos;
    if (hasStyleKey (slider, "minRelative"))
        rangeStart = (float) slider.getPositionOfValue (slider.getMinimum());

    const juce::Rectangle<float> bounds ((float) x, (float) y, (float) w, (float) h);
    if (isLightTheme)
        drawLightLinearSlider (g, bounds, sliderPos, minSliderPos, maxSliderPos, rangeStart, slider);
    else
        drawDarkLinearSlider (g, bounds, sliderPos, minSliderPos, maxSliderPos, rangeStart, slider);
}

// Builds the slider in layers: groove, well, filled range, thumbs. Each layer covers part of the
// one before, so the order of the calls matters. The helpers know nothing of the slider's
// direction; they get finished rectangles.
void PluginLookAndFeel::drawDarkLinearSlider (juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos,
                                              float minSliderPos, float maxSliderPos, float rangeStart,
                                              juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    const bool horizontal = isHorizontalStyle (style);
    const bool enabled = slider.isEnabled(), hot = isSliderHot (slider);
    // "a" fades the strokes and overlays of a disabled slider, while c, f0 and s0 carry their own
    // fading in their alpha.
    const float a = enabled ? 1.0f : 0.55f;
    const auto c = enabled ? palette.baseColour : alphaTimes (palette.baseColour, 0.55f);
    auto f0 = palette.foregroundColour.interpolatedWith (palette.styleColour, 0.5f);
    auto s0 = palette.styleColour;
    if (! enabled)
    {
        f0 = alphaTimes (f0, 0.35f);
        s0 = alphaTimes (s0, 0.45f);
    }

    // A slider whose length along its axis is 20 px or less draws nothing at all, not even a
    // thumb.
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // Everything is laid out along the slider's axis; vertical sliders swap the roles of x and y.
    if ((horizontal ? w : h) <= 20.0f)
        return;
    // The band across the axis: at most 48 px, centred.
    const float band = std::min (horizontal ? h : w, 48.0f);
    const float bandStart = horizontal ? y - 2.0f + (h - band) / 2.0f : x - 1.0f + (w - band) / 2.0f;
    juce::Rectangle<float> groove, well;
    if (horizontal)
    {
        // The groove reaches 8 px past both ends of the value range. A thumb is 12 px long and
        // centred on its position, so at either end it sticks out 6 px and still lies within the
        // groove. With h = 48 the groove is 36 px high, the well 31 and the thumb 44.
        groove = clampedRect (x - 8.0f, bandStart + 7.0f, w + 16.0f, band - 12.0f);
        well = clampedRect (x - 5.5f, bandStart + 9.5f, w + 11.0f, band - 17.0f);
    }
    else
    {
        groove = clampedRect (bandStart + 8.0f, y - 8.0f, band - 14.0f, h + 16.0f);
        // The well is 2.5 px inside the groove on every side, hence the 5 px taken from its width.
        well = clampedRect (bandStart + 10.5f, y - 5.5f, groove.getWidth() - 5.0f, h + 11.0f);
    }
    // Turns a position on the axis into a thumb rectangle; across the axis the thumb is longer
    // than the groove and overhangs it on both sides.
    const auto thumbAt = [&] (float p)
    {
        return horizontal ? clampedRect (p - 6.0f, bandStart + 3.0f, 12.0f, band - 4.0f)
                          : clampedRect (bandStart + 3.0f, p - 6.0f, band - 4.0f, 12.0f);
    };
    drawSliderGroove (g, slider, groove, c, a);
    drawSliderWell (g, well, c, a, hot, enabled);

    // rr is how far the filled range is pulled in at its ends, 1 to 6 px. A well 31 px high would
    // give 8.7 and is capped at 6.
    const float rr = juce::jlimit (1.0f, 6.0f, 0.28f * std::min (well.getWidth(), well.getHeight()));
    const float wellStart = horizontal ? well.getX() : well.getY();
    const float wellEnd = horizontal ? well.getRight() : well.getBottom();
    // The filled range takes the full width of the well across the axis. "from" must not exceed
    // "to".
    const auto spanToRect = [&] (float from, float to)
    {
        return horizontal ? clampedRect (from, well.getY(), to - from, well.getHeight())
                          : clampedRect (well.getX(), from, well.getWidth(), to - from);
    };

    if (isTwoValueStyle (style))
    {
        // Positions are sorted because on a vertical slider the higher value has the smaller y.
        // Clamping keeps the range inside the well.
        float from = juce::jlimit (wellStart, wellEnd, std::min (minSliderPos, maxSliderPos));
        float to = juce::jlimit (wellStart, wellEnd, std::max (minSliderPos, maxSliderPos));
        // Both ends are trimmed when something remains between them: with rr = 6, the span 100 to
        // 160 becomes 106 to 154. A span of 12 px or less stays whole, as trimming would turn it
        // inside out.
        if (to - from > 2.0f * rr)
        {
            from += rr;
            to -= rr;
        }
        drawSliderFill (g, well, spanToRect (from, to), c, f0, s0, a, hot);
        drawSliderThumb (g, slider, thumbAt (minSliderPos), c, f0, s0, a, hot, enabled);
        // The upper thumb is drawn last and therefore lies on top where the two overlap.
        drawSliderThumb (g, slider, thumbAt (maxSliderPos), c, f0, s0, a, hot, enabled);
        return;
    }

    // Start and value can lie in either order, for instance with a value below zero. The trim
    // comes off the end with the larger coordinate: on a horizontal slider filled from 50 to 150
    // with rr = 6 it stops at 144, right at the edge of the thumb.
    const float from = std::min (sliderPos, rangeStart);
    float to = std::max (sliderPos, rangeStart);
    if (to - from > rr)
        to -= rr;
    drawSliderFill (g, well, spanToRect (from, to), c, f0, s0, a, hot);
    drawSliderThumb (g, slider, thumbAt (sliderPos), c, f0, s0, a, hot, enabled);
}

// Draws the shadow, the body, a bevelled ring on top of it and two thin edge lines. The shadow has
// to come first so that the body covers its middle.
void PluginLookAndFeel::drawSliderGroove (juce::Graphics& g, const juce::Slider& slider, juce::Rectangle<float> r,
                                          juce::Colour c, float a)
{
    if (! hasArea (r))
        return;
    drawWidgetShadow (g, slider, r);
    const float gx = r.getX(), gy = r.getY(), gw = r.getWidth(), gh = r.getHeight();
    const auto shape = roundedPath (r, 6.0f);
    fillPathWith (g, shape, makeGradient (contrastShade (c, 0.15f), { gx + 0.18f * gw, gy + 0.1f * gh }, recessShade (c, 1.1f),
                                          r.getBottomRight(), true, 0.55, recessShade (c, 0.55f)));

    // The bevel is 12% of the shorter side, at least 1 px. A groove 36 px high gets 4.3 px, and
    // its inner corner radius becomes 6 - 4.3 = 1.7.
    const float bevel = std::max (0.12f * std::min (gw, gh), 1.0f);
    const auto outer = clampedRect (gx + 0.5f, gy + 0.5f, gw - 1.0f, gh - 1.0f);
    const auto inner = clampedRect (gx + bevel + 0.5f, gy + bevel + 0.5f, gw - 2.0f * bevel - 1.0f, gh - 2.0f * bevel - 1.0f);
    const float innerRadius = std::max (6.0f - bevel, 1.0f);
    auto ring = roundedPath (outer, 6.0f);
    ring.addPath (roundedPath (inner, innerRadius));
    // With even-odd filling the inner shape becomes a hole in the outer one. Non-zero winding
    // would fill the hole as well and paint over the body's gradient.
    ring.setUsingNonZeroWinding (false);
    fillPathWith (g, ring, makeGradient (alphaByte (contrastShade (c, 0.55f), 242),
                                         { outer.getX() + 0.2f * outer.getWidth(), outer.getY() + 0.1f * outer.getHeight() },
                                         alphaByte (recessShade (c, 1.25f), 242), outer.getBottomRight()));
    strokeRounded (g, outer, 6.0f, alphaFraction (contrastShade (c, 0.6f), 0.45f * a));
    strokeRounded (g, inner, innerRadius, alphaFraction (recessShade (c, 1.05f), 0.75f * a));
}

// Paints the recess that the filled range later lies in. A hot slider gets lighter shades, a
// brighter inner line and a glow; the state changes colours and strengths, not the geometry.
void PluginLookAndFeel::drawSliderWell (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, float a, bool hot,
                                        bool enabled)
{
    if (! hasArea (r))
        return;
    const float vx = r.getX(), vy = r.getY(), vw = r.getWidth(), vh = r.getHeight();
    const float rv = std::min (0.5f * std::min (vw, vh), 5.0f);
    const auto shape = roundedPath (r, rv);
    fillPathWith (g, shape, makeGradient (contrastShade (c, hot ? 0.1f : 0.06f), { vx + 0.15f * vw, vy + 0.1f * vh },
                                          recessShade (c, hot ? 1.18f : 1.43f), { vx + 0.5f * vw, vy + 1.15f * vh }, true,
                                          0.4, recessShade (c, hot ? 0.58f : 0.72f)));
    strokeRounded (g, clampedRect (vx - 0.5f, vy - 0.5f, vw + 1.0f, vh + 1.0f), rv,
                   alphaFraction (recessShade (c, 1.35f), a * (hot ? 0.5f : 0.62f)));
    const auto inner = clampedRect (vx + 0.5f, vy + 0.5f, vw - 1.0f, vh - 1.0f);
    strokeRounded (g, inner, rv, alphaFraction (contrastShade (c, 0.3f), a * (hot ? 0.2f : 0.12f)));
    if (hot && enabled)
        drawPathGlow (g, roundedPath (inner, rv), alphaFraction (glowMix (palette), 0.55f * a), 2.0f, { -1.0f, -1.0f });
    // The texture goes on last, over the shading, the edges and the glow, and is a little stronger
    // on a hot slider.
    drawTextureOverlay (g, shape, r, 0.48f * (hot ? 0.92f : 0.82f), TEXTURE_SLOT_SLIDER);
}

// Draws a soft halo clipped to the well, then the bar itself with its texture and glow. A range of
// 1 px or less is skipped, so a value at the start of the range shows just the thumb.
void PluginLookAndFeel::drawSliderFill (juce::Graphics& g, juce::Rectangle<float> well, juce::Rectangle<float> r,
                                        juce::Colour c, juce::Colour f0, juce::Colour s0, float a, bool hot)
{
    if (r.getWidth() <= 1.0f || r.getHeight() <= 1.0f)
        return;
    // The corner radius comes from the well and not from the range, so it does not change as the
    // value moves.
    const float rf = std::min (0.5f * std::min (well.getWidth(), well.getHeight()), 4.0f);
    const auto u = f0.interpolatedWith (s0, hot ? 0.28f : 0.18f);
    {
        // The clip applies to the halo alone. The saved state is restored at the end of this
        // block, which lets the glow below spread past the well's edge.
        juce::Graphics::ScopedSaveState saved (g);
        const float rv = std::min (0.5f * std::min (well.getWidth(), well.getHeight()), 5.0f);
        g.reduceClipRegion (roundedPath (well, rv));
        // The range already fills the well across the axis, so after clipping the halo shows
        // mainly as 2 px beyond the range's two ends.
        const auto halo = r.expanded (2.0f).getIntersection (well.expanded (2.0f));
        fillRounded (g, halo, rf, alphaFraction (u, a * (hot ? 0.2f : 0.14f)));
    }
    const auto shape = roundedPath (r, rf);
    fillPathWith (g, shape, makeGradient (alphaFraction (contrastShade (u, 0.18f), 0.95f * a), r.getTopLeft(),
                                          alphaFraction (recessShade (u, 1.1f), 0.95f * a), r.getBottomRight(), true, 0.55,
                                          alphaFraction (u.interpolatedWith (contrastShade (c, 0.6f), 0.35f), 0.95f * a)));
    strokePathIn (g, shape, alphaFraction (contrastShade (u, 0.45f), a * (hot ? 0.2f : 0.14f)), 1.0f);
    drawTextureOverlay (g, shape, r, 0.36f, TEXTURE_SLOT_SLIDER);
    drawPathGlow (g, shape, glowMix (palette), 2.0f, { -1.0f, -1.0f });
}

// Draws one thumb in the given rectangle. The sizes of its details derive from the shorter side,
// so the same code serves thumbs of horizontal and vertical sliders.
void PluginLookAndFeel::drawSliderThumb (juce::Graphics& g, const juce::Slider& slider, juce::Rectangle<float> r,
                                         juce::Colour c, juce::Colour f0, juce::Colour s0, float a, bool hot, bool enabled)
{
    if (! hasArea (r))
        return;
    const float tx = r.getX(), ty = r.getY(), tw = r.getWidth(), th = r.getHeight();
    const float m = std::min (tw, th);
    const float rt = std::min (0.5f * m, 5.0f);
    drawWidgetShadow (g, slider, r);
    const auto shape = roundedPath (r, rt);
    fillPathWith (g, shape, makeGradient (contrastShade (c, 0.1f), { tx + 0.25f * tw, ty + 0.1f * th }, recessShade (c, 1.15f),
                                          { tx + 0.5f * tw, ty + th }, true));
    strokePathIn (g, shape, alphaFraction (contrastShade (c, 0.4f), 0.16f * a), 1.0f);
    // The sheen is shifted to the upper left: its margins are 0.1 m on the left and 0.08 m at the
    // top, against 0.26 m on the right and 0.28 m at the bottom.
    fillRounded (g, clampedRect (tx + 0.1f * m, ty + 0.08f * m, tw - 0.36f * m, th - 0.36f * m), std::min (0.35f * m, rt),
                 alphaFraction (juce::Colours::white, a * (enabled ? 0.1f : 0.06f)));
    strokeRounded (g, clampedRect (tx + 2.0f, ty + 2.0f, tw - 4.0f, th - 4.0f), rt,
                   alphaFraction (f0.interpolatedWith (s0, 0.35f), a * (hot ? 0.55f : 0.4f)));
    if (enabled)
    {
        const auto grip = alphaFraction (f0, a * (hot ? 0.55f : 0.4f));
        if (th <= tw)
            fillRectangle (g, { tx + 0.3f * m, ty + th / 2.0f - 0.5f, tw - 0.6f * m, 1.0f }, grip);
        else
            fillRectangle (g, { tx + tw / 2.0f - 0.5f, ty + 0.3f * m, 1.0f, th - 0.6f * m }, grip);
    }
    drawTextureOverlay (g, shape, r, 0.408f, TEXTURE_SLOT_SLIDER);
    if (hot)
        drawPathGlow (g, shape, glowMix (palette), 2.0f, { -1.0f, -1.0f });
}

// Draws the track, the accent range and then the thumbs. Unlike the dark painter it handles
// three-value sliders, has no minimum length and does not trim the range at its ends; the thumbs,
// drawn later, cover them.
void PluginLookAndFeel::drawLightLinearSlider (juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos,
                                               float minSliderPos, float maxSliderPos, float rangeStart,
                                               juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    const bool horizontal = isHorizontalStyle (style);
    const bool enabled = slider.isEnabled(), hot = isSliderHot (slider);
    const float l = enabled ? 1.0f : 0.42f;
    const auto accent = alphaTimes (styleIndex == 1 ? palette.deepAccentColour : palette.styleColour, l);
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    const float thickness = horizontal ? h : w;
    // The track is 18% of the slider's thickness, held between 4 and 6 px: a thickness of 24 gives
    // 4.3, and from about 33 on it stays at 6.
    const float v = juce::jlimit (4.0f, 6.0f, 0.18f * thickness);
    const auto track = roundRectangleToPixels (horizontal ? juce::Rectangle<float> (x - 4.0f, y + h / 2.0f - v / 2.0f, w + 8.0f, v)
                                                          : juce::Rectangle<float> (x + w / 2.0f - v / 2.0f, y - 4.0f, v, h + 8.0f));
    fillRounded (g, track, v / 2.0f, alphaTimes (palette.trackColour, l));
    strokeRounded (g, track.reduced (0.5f), v / 2.0f, alphaFraction (palette.foregroundColour, 0.12f * l));

    // Accepts its two positions in either order, since on a vertical slider the start normally has
    // the larger y.
    const auto trackPart = [&] (float p1, float p2)
    {
        const float from = std::min (p1, p2), to = std::max (p1, p2);
        return horizontal ? clampedRect (from, track.getY(), to - from, track.getHeight())
                          : clampedRect (track.getX(), from, track.getWidth(), to - from);
    };
    const bool multiValue = isTwoValueStyle (style) || isThreeValueStyle (style);
    // With two or three values the range runs between the outer ones and rangeStart plays no part.
    fillRounded (g, multiValue ? trackPart (minSliderPos, maxSliderPos) : trackPart (rangeStart, sliderPos), v / 2.0f, accent);

    // Long and short side of a thumb, across and along the axis. A thickness of 24 gives 15.4 x
    // 8.2 before rounding to pixels.
    const float longSide = juce::jlimit (14.0f, 20.0f, 0.64f * thickness);
    const float shortSide = juce::jlimit (8.0f, 11.0f, 0.34f * thickness);
    const auto drawThumb = [&] (float p, juce::Colour body)
    {
        const auto thumb = roundRectangleToPixels (horizontal ? juce::Rectangle<float> (p - shortSide / 2.0f, y + (h - longSide) / 2.0f, shortSide, longSide)
                                                              : juce::Rectangle<float> (x + (w - longSide) / 2.0f, p - shortSide / 2.0f, longSide, shortSide));
        const float rt = std::min (0.45f * std::min (thumb.getWidth(), thumb.getHeight()), 4.0f);
        // The shadow falls 1.5 px downwards for both directions of the slider.
        fillRounded (g, thumb.translated (0.0f, 1.5f), rt, alphaFraction (juce::Colours::black, 0.1f * l));
        fillRounded (g, thumb, rt, alphaTimes (body, l));
        if (hot)
            strokeRounded (g, thumb.reduced (0.5f), rt, alphaFraction (accent, 0.52f * l), 1.5f);
        else
            strokeRounded (g, thumb.reduced (0.5f), rt, alphaFraction (palette.foregroundColour, 0.22f * l));
    };
    if (multiValue)
    {
        drawThumb (minSliderPos, palette.knobColour);
        drawThumb (maxSliderPos, palette.knobColour);
        // The current value's thumb comes last and in its own colour, so it stays visible when it
        // meets a minimum or maximum thumb.
        if (isThreeValueStyle (style))
            drawThumb (sliderPos, palette.selectedColour);
    }
    else
        drawThumb (sliderPos, palette.knobColour);
}

// Draws from the outside in: the full arc, the zero tick, the value arc, then the knob with its
// pointer. Sizes follow from m, half the side of the largest square that fits inside a 6 px
// margin.
void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float proportion,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    // The square is centred in the space left: 80 x 100 gives d = 68, placed 6 px from the left
    // and 16 px from the top. A width or height of 12 px or less draws nothing.
    const int d = std::min (std::max (w - 12, 0), std::max (h - 12, 0));
    if (d <= 0)
        return;
    const juce::Rectangle<float> square ((float) x + 6.0f + (float) (w - 12 - d) / 2.0f,
                                         (float) y + 6.0f + (float) (h - 12 - d) / 2.0f, (float) d, (float) d);
    const float m = (float) d / 2.0f;
    const auto centre = square.getCentre();
    const float angle = startAngle + proportion * (endAngle - startAngle);
    const bool enabled = slider.isEnabled(), hot = isSliderHot (slider);
    const float u = enabled ? 1.0f : 0.42f;
    const auto& fg = palette.foregroundColour;
    const auto k = alphaTimes (styleIndex == 1 ? (isLightTheme ? palette.deepAccentColour : palette.accentColour)
                                               : palette.styleColour, u);

    // A range across zero draws its value from zero, marked by a tick.
    const double minimum = slider.getMinimum(), maximum = slider.getMaximum();
    const bool fromZero = ! hasStyleKey (slider, "minRelative") && minimum < 0.0 && maximum > 0.0;
    // Zero is converted with the slider's own mapping, so the origin is right for skewed ranges
    // too. An unskewed range from -20 to 60 puts it a quarter of the way along the arc.
    const float origin = fromZero ? startAngle + (float) slider.valueToProportionOfLength (0.0) * (endAngle - startAngle)
                                  : startAngle;

    const float sw = juce::jlimit (3.0f, 7.0f, 0.11f * m);
    // The radius runs along the middle of the stroke, so half the stroke width and 0.5 px are
    // taken off to keep the arc inside the square. For m = 34 the stroke is 3.7 px wide and the
    // radius 31.6.
    const float ra = m - sw / 2.0f - 0.5f;
    const auto arc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path path;
        // JUCE measures arc angles clockwise from 12 o'clock, as onCircle does, so the tick and
        // the pointer line up with the arcs.
        path.addCentredArc (centre.x, centre.y, ra, ra, 0.0f, from, to, true);
        strokePathIn (g, path, colour, sw, true);
    };
    if (ra > 0.0f)
    {
        arc (startAngle, endAngle, alphaFraction (fg, u * (isLightTheme ? 0.13f : 0.11f)));
        if (fromZero)
        {
            juce::Path tick;
            tick.startNewSubPath (onCircle (centre, ra - sw / 2.0f, origin));
            tick.lineTo (onCircle (centre, ra + sw / 2.0f, origin));
            strokePathIn (g, tick, alphaFraction (fg, 0.45f * u), 1.5f);
        }
        // A value at the origin gets no arc. The ends are sorted because a value below zero lies
        // before the origin.
        if (std::abs (angle - origin) > 0.001f)
            arc (std::min (origin, angle), std::max (origin, angle), hot ? k.interpolatedWith (fg, 0.2f) : k);
    }

    // Distance from the square's edge to the knob: the arc's width, its 0.5 px margin and a gap of
    // at least 2 px. For d = 68 this is 7.0, which leaves a knob about 54 px across.
    const float ki = std::max (0.75f * sw, 2.0f) + sw + 0.5f;
    const auto knob = clampedRect (square.getX() + ki, square.getY() + ki, (float) d - 2.0f * ki, (float) d - 2.0f * ki);
    // On a very small slider there is no room for the knob; the arcs drawn so far are then the
    // whole picture.
    if (! hasArea (knob))
        return;
    juce::Path knobPath;
    knobPath.addEllipse (knob);
    fillPathIn (g, knobPath, alphaTimes (isLightTheme ? palette.knobColour : palette.baseColour.interpolatedWith (fg, 0.08f), u));
    if (! isLightTheme && ! g.isClipEmpty())
        lookAndFeelManager->drawTexture (g, knob, false, 0.24f * u, TEXTURE_SLOT_SLIDER, TEXTURE_SHAPE_ELLIPSE, true);

    juce::Path outline;
    // Half a pixel inwards keeps a 1 px outline within the knob's edge.
    outline.addEllipse (knob.reduced (0.5f));
    if (hot)
        strokePathIn (g, outline, alphaFraction (k, 0.55f * u), 1.5f);
    else
        strokePathIn (g, outline, alphaFraction (fg, u * (isLightTheme ? 0.16f : 0.1f)), 1.0f);

    const float kr = knob.getWidth() / 2.0f;
    juce::Path pointer;
    // The pointer covers 40% to 84% of the knob's radius and uses the same angle as the end of the
    // value arc.
    pointer.startNewSubPath (onCircle (centre, 0.4f * kr, angle));
    pointer.lineTo (onCircle (centre, 0.84f * kr, angle));
    strokePathIn (g, pointer, alphaFraction (fg, 0.88f * u), juce::jlimit (2.0f, 3.5f, 0.07f * m), true);
}

// Starts from JUCE's label and changes its alignment, font and look and feel. The slider takes
// ownership of the label returned.
juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (lookAndFeelManager->getFont (13.0f));
    lookAndFeelManager->setComponentLookAndFeel (label, *this, styleIndex, changeCounter);
    // A colour set on a component takes precedence over its look and feel's, so the label keeps
    // the highlight colours that are current when it is made.
    label->setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    label->setColour (juce::TextEditor::highlightedTextColourId, findColour (juce::TextEditor::highlightedTextColourId));
    label->getProperties().set ("themed", true);
    return label;
}

// Starts from JUCE's layout and adjusts the track and the text box. drawLinearSlider later
// receives these slider bounds as its area, so the margins set here must leave room for what the
// painters draw past the ends.
juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = LookAndFeel_V2::getSliderLayout (slider);
    // Empty slider bounds leave nothing to draw but the text box, which fills the component. This
    // comes before the style checks, so it holds for rotary sliders too.
    if (hasStyleKey (slider, "textboxOnly"))
    {
        layout.sliderBounds = {};
        layout.textBoxBounds = slider.getLocalBounds();
        return layout;
    }
    const auto style = slider.getSliderStyle();
    if (isRotaryStyle (style))
        return layout;

    auto& bounds = layout.sliderBounds;
    auto& textBox = layout.textBoxBounds;
    if (isHorizontalStyle (style))
    {
        // At 80 px or less the track is dropped in favour of the text box. The steps below may
        // widen the bounds again, but their height stays 0, and drawLinearSlider returns at once
        // for that.
        if (slider.getWidth() <= 80)
            bounds.setSize (0, 0);
        textBox.setHeight (22);
        if (hasStyleKey (slider, "condensed"))
        {
            textBox.setWidth (40);
            // The text box is 90 - 40 = 50 px narrower than usual, and the track's left edge moves
            // out by that amount while its right edge stays put.
            bounds = bounds.withX (bounds.getX() - 50).withWidth (bounds.getWidth() + 50);
        }
        else
            textBox.setWidth (90);
        if (style == juce::Slider::TwoValueHorizontal)
            bounds.translate (-4, 0);
        else
            bounds = bounds.withX (bounds.getX() + 8).withWidth (std::max (bounds.getWidth() - 16, 0));
        return layout;
    }

    // What arrives here is neither rotary nor horizontal. At a height of 24 px or less the track
    // is dropped, as for narrow horizontal sliders.
    if (slider.getHeight() <= 24)
        bounds.setSize (0, 0);
    textBox.setSize (90, 22);
    if (style != juce::Slider::TwoValueVertical)
        bounds.translate (0, -2);
    return layout;
}
