/*
 * Chooses the threshold bands of a panel and converts between their values and pixels in both
 * directions. selectThresholdBands produces draw specs, which thresholdBandRectangle places in
 * render coordinates; hit testing, dragging and the highlight strip use hit regions in component
 * coordinates, where y grows downwards. A drag needs its state filled beforehand with region, part
 * and start values. computeThresholdDrag derives every new pair from those start values rather
 * than from the previous event, so rounding does not build up.
 */
#include "zarnit_loudness/visualisation/LoudnessThresholdBands.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <cmath>

namespace
{
    bool finite (float v) { return std::isfinite (v); }

    // The panel split across the value axis into equal strips: side by side along x when the
    // values run along y, stacked along y otherwise.
    juce::Rectangle<float> stripOf (juce::Rectangle<float> panel, int index, int count, bool valueAlongX)
    {
        if (count <= 1)
            return panel;
        return valueAlongX ? juce::Rectangle<float> (panel.getX(), panel.getY() + (float) index * panel.getHeight() / (float) count,
                                                     panel.getWidth(), panel.getHeight() / (float) count)
                           : juce::Rectangle<float> (panel.getX() + (float) index * panel.getWidth() / (float) count, panel.getY(),
                                                     panel.getWidth() / (float) count, panel.getHeight());
    }

    float roundToTenth (float v) { return std::round (v * 10.0f) / 10.0f; }   // halves away from zero
}

std::vector<LoudnessThresholdDrawSpec> selectThresholdBands (const LoudnessThresholdParams& p, int measurementType,
                                                             juce::Rectangle<float> panel, float rangeMin, float rangeMax,
                                                             const std::array<juce::Colour, 4>& colours)
{
    std::vector<LoudnessThresholdDrawSpec> bands;
    const auto base = [&] (const char* label, juce::Colour colour)
    {
        LoudnessThresholdDrawSpec s;
        s.label = label;
        s.rangeMin = rangeMin;
        s.rangeMax = rangeMax;
        s.colour = colour.getARGB();
        s.measurementType = measurementType;
        s.channel = 0;
        return s;
    };

    // These types show one line, lo equal to hi, in whichever panel is asked for. Its bounds stay
    // empty, so it spans the whole area.
    if (p.dynamicsType >= 1 && p.dynamicsType <= 5)
    {
        auto s = base ("threshold: ", colours[2]);
        s.type = 1;
        s.param1 = p.peakKind ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS;
        s.lo = s.hi = p.peakKind ? p.thresholdDbfs : p.thresholdLufs;
        s.rails = true;
        bands.push_back (s);
        return bands;
    }
    if (p.dynamicsType != 0)
        return bands;

    const bool dual = p.sidechainMode == 4 || p.sidechainMode == 5 || p.lowLevelType == 4;
    if (measurementType == 0)
    {
        const bool lowLevel = p.lowLevelType != 0;
        const bool sidechain = p.sidechainMode == 1 || p.sidechainMode == 2 || p.sidechainMode == 4 || p.sidechainMode == 5;
        // The count has to be known before the first zone is built, since it sets the strip size:
        // both zones get half the panel each, a single one gets all of it.
        const int count = (lowLevel ? 1 : 0) + (sidechain ? 1 : 0);
        int index = 0;
        const auto zone = [&] (bool isLowLevel)
        {
            const auto strip = stripOf (panel, index++, count, p.vertical);
            const float t = isLowLevel ? p.lowLevelThreshold : p.sidechainThreshold;
            const auto colour = isLowLevel ? colours[0] : colours[3];
            auto z = base (isLowLevel ? "low-level threshold: " : "sidechain threshold: ", colour);
            z.type = isLowLevel ? 10 : 11;
            z.param1 = isLowLevel ? PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD : PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD;
            // From the bottom of the axis up to the threshold, but never below -70.
            z.lo = std::min (t, -70.0f);
            // A threshold of -40 gives -70..-40, and one of -80 gives -80..-70. When drawn, edge
            // mode 1 replaces the lower end with the axis minimum.
            z.hi = std::max (t, -70.0f);
            z.edgeMode = 1;
            z.bounds = strip;
            bands.push_back (z);

            const float knee = isLowLevel ? (p.lowLevelType >= 2 && p.lowLevelType <= 4 ? p.lowLevelKnee : 0.0f) : p.sidechainKnee;
            auto k = base (isLowLevel ? "low-level knee: " : "sidechain knee: ", colour);
            // The knee lies below the threshold: 6 at -30 gives -36..-30. It keeps hit type 0,
            // which computeThresholdDrag refuses, and a zero or negative knee is dropped by the
            // width test below.
            k.lo = t - std::max (knee, 0.0f);
            k.hi = t;
            k.rails = true;
            k.bounds = strip;
            if (finite (k.lo) && finite (k.hi) && std::abs (k.hi - k.lo) >= 0.001f)
                bands.push_back (k);
        };
        if (lowLevel)
            zone (true);
        if (sidechain)
            zone (false);
        return bands;
    }

    const auto range = [&] (const char* label, int targetIndex, int toleranceIndex, float target, float tolerance, juce::Rectangle<float> strip)
    {
        auto s = base (label, colours[2]);
        s.type = 5;
        s.param1 = targetIndex;
        s.param2 = toleranceIndex;
        s.lo = target - tolerance;
        // A negative tolerance would put hi below lo; the maximum collapses the band to a line at
        // lo instead.
        s.hi = std::max (target + tolerance, target - tolerance);
        s.rails = true;
        s.bounds = strip;
        bands.push_back (s);
    };
    if (! dual)
    {
        range ("target range: ", PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, p.target, p.tolerance, {});
    }
    else
    {
        range ("primary target range: ", PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, p.target, p.tolerance,
               stripOf (panel, 0, 2, p.vertical));
        range ("secondary target range: ", PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS, PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE, p.secondary,
               p.secondaryTolerance, stripOf (panel, 1, 2, p.vertical));
    }
    return bands;
}

std::optional<juce::Rectangle<float>> thresholdBandRectangle (const LoudnessThresholdDrawSpec& s, juce::Rectangle<float> area,
                                                              bool valueAlongX)
{
    const auto R = s.bounds.isEmpty() ? area : s.bounds;
    const float span = s.rangeMax - s.rangeMin;
    // Written as a negated comparison so that a NaN span is rejected too.
    if (R.isEmpty() || ! (span > 0.0f) || ! finite (span) || ! finite (s.lo) || ! finite (s.hi))
        return std::nullopt;
    float lo = std::min (s.lo, s.hi), hi = std::max (s.lo, s.hi);
    if (s.edgeMode == 1)
        lo = s.rangeMin;
    const float L = valueAlongX ? R.getWidth() : R.getHeight();
    const float o = (lo - s.rangeMin) / span * L;
    // On an axis of -60..0 over 300 pixels, -24..-20 starts at 180 and is 20 thick. A line would
    // have thickness 0, so 2 is the minimum.
    const float e = std::max ((hi - s.rangeMin) / span * L - o, 2.0f);
    return valueAlongX ? juce::Rectangle<float> (R.getX() + o, R.getY(), e, R.getHeight())
                       : juce::Rectangle<float> (R.getX(), R.getY() + o, R.getWidth(), e);
}

juce::String thresholdLabelText (const juce::String& label, int edgeMode, float lo, float hi, const juce::String& unit)
{
    if (edgeMode == 1)
        return label + juce::String (hi, 2) + unit;
    // The unit is appended directly and must bring its own leading space.
    return label + juce::String (lo, 2) + unit + " to " + juce::String (hi, 2) + unit + " (range: " + juce::String (hi - lo, 2) + unit + ")";
}

float thresholdValueToScreen (const LoudnessThresholdHitRegion& r, float value, bool verticalAxis)
{
    const float span = r.rangeMax - r.rangeMin;
    // Without a usable range every value maps to the low end of the axis.
    if (! (span > 0.0f) || ! finite (span))
        return verticalAxis ? r.panel.getBottom() : r.panel.getX();
    const float t = (value - r.rangeMin) / span;
    // The vertical axis counts up from the bottom because y grows downwards: with a panel of
    // 0..300 and a range of -60..0, -20 lands at y 100.
    return verticalAxis ? r.panel.getBottom() - t * r.panel.getHeight() : r.panel.getX() + t * r.panel.getWidth();
}

int hitTestThresholdRegion (const LoudnessThresholdHitRegion& r, juce::Point<float> p, bool verticalAxis)
{
    const float span = r.rangeMax - r.rangeMin;
    if (r.band.isEmpty() || r.panel.isEmpty() || ! (span > 0.0f) || ! finite (span))
        return 0;
    if (! r.band.expanded (2.0f).contains (p))
        return 0;
    if (r.type == 1)
        return 2;
    const float c = verticalAxis ? p.y : p.x;
    const float dMin = std::abs (c - thresholdValueToScreen (r, std::min (r.lo, r.hi), verticalAxis));
    const float dMax = std::abs (c - thresholdValueToScreen (r, std::max (r.lo, r.hi), verticalAxis));
    // A zone's lower end is the axis bottom, so only its upper edge can be grabbed.
    if (r.edgeMode == 1)
        return dMax <= 6.0f ? 3 : 2;
    // On a narrow band both edges may be within 6 pixels; the nearer one wins, and a tie goes to
    // the lower edge.
    if (dMin <= 6.0f || dMax <= 6.0f)
        return dMax >= dMin ? 1 : 3;
    return 2;
}

std::optional<std::pair<float, float>> computeThresholdDrag (LoudnessThresholdDragState& s, juce::Point<float> e, LoudnessDragModifiers mods)
{
    const auto& r = s.region;
    const float range = r.rangeMax - r.rangeMin;
    if (r.type == 0 || ! (r.panel.getWidth() > 0.0f) || ! (r.panel.getHeight() > 0.0f) || ! (range > 0.0f) || ! finite (range))
        return std::nullopt;
    // Pressing command anchors the start position at the pointer, and the value is then read from
    // that anchor, so it holds still while sideways movement changes the width. The latch limits
    // this to the first event; re-anchoring on each one would keep the sideways distance at 0.
    if (mods.command && ! s.fineLatched)
        s.startPosition = e;
    s.fineLatched = mods.command;
    const float L = s.vertical ? r.panel.getHeight() : r.panel.getWidth();
    if (! (L > 0.0f))
        return std::nullopt;
    const auto p = mods.command ? s.startPosition : e;
    // Not limited to 0..1, so a pointer outside the panel gives values beyond the axis ends.
    const float f = s.vertical ? (r.panel.getBottom() - p.y) / L : (p.x - r.panel.getX()) / L;
    const float valueAtMouse = roundToTenth (r.rangeMin + f * range);
    // Subtracting the grab offset stops the band from jumping to the pointer: with startLo -24 and
    // startValue -22, a pointer at -20 gives a new lo of -22.
    const float shifted = roundToTenth (r.rangeMin + f * range - (s.startValue - s.startLo));
    const float width = s.startHi - s.startLo, mid = (s.startLo + s.startHi) / 2.0f;

    float lo = s.startLo, hi = s.startHi;
    if (s.part == 1)
    {
        lo = valueAtMouse;
        // The opposite edge mirrors the move so the middle stays put: dragging the lower edge of
        // -24..-20 to -26 moves the upper one to -18.
        hi = 2.0f * mid - valueAtMouse;
    }
    else if (s.part == 2)
    {
        lo = shifted;
        hi = shifted + width;
        if ((r.type == 5 || r.type == 10 || r.type == 11) && (mods.shift || mods.command))
        {
            // Movement across the value axis widens or narrows the band by 0.1 per pixel at each
            // end; 10 pixels right on a vertical axis lowers lo by 1 and raises hi by 1.
            const float d = s.vertical ? e.x - s.startPosition.x : e.y - s.startPosition.y;
            lo -= 0.1f * d;
            hi += 0.1f * d;
        }
    }
    else if (s.part == 3)
    {
        if (r.edgeMode == 1)
        {
            lo = s.startLo;
            // Equals the pointer value plus the distance from startValue to startHi, so the edge
            // keeps its offset from the pointer.
            hi = shifted + width;
        }
        else
        {
            hi = valueAtMouse;
            lo = 2.0f * mid - valueAtMouse;
        }
    }
    if (mods.alt)
    {
        // Alt passes on a quarter of the change, so a move of 4 becomes 1. It follows the
        // rounding, so results can fall between tenths.
        lo = s.startLo + (lo - s.startLo) * 0.25f;
        hi = s.startHi + (hi - s.startHi) * 0.25f;
    }
    if (r.edgeMode == 0)
    {
        if (s.part == 1)
            lo = std::min (lo, hi - 0.001f);
        else if (s.part == 2 && hi - lo < 0.001f)
        {
            // A line dragged whole has width 0 and comes back as its centre plus and minus 0.0005,
            // not as two equal values.
            const float centre = (lo + hi) / 2.0f;
            lo = centre - 0.0005f;
            hi = centre + 0.0005f;
        }
        else if (s.part == 3)
            hi = std::max (hi, lo + 0.001f);
    }
    return std::make_pair (lo, hi);
}

juce::Rectangle<float> thresholdTooltipArea (const LoudnessThresholdHitRegion& r, float lo, float hi, bool verticalAxis)
{
    const float span = r.rangeMax - r.rangeMin;
    if (! (span > 0.0f) || ! finite (span))
        return {};
    float a = std::min (lo, hi), b = std::max (lo, hi);
    if (r.edgeMode == 1)
        a = r.rangeMin;
    float p = thresholdValueToScreen (r, a, verticalAxis), q = thresholdValueToScreen (r, b, verticalAxis);
    // On a vertical axis the larger value has the smaller y, so the ends arrive reversed.
    if (p > q)
        std::swap (p, q);
    if (q - p < 6.0f)
    {
        // A strip of 100..102 becomes 98..104.
        const float middle = (p + q) / 2.0f;
        p = middle - 3.0f;
        q = middle + 3.0f;
    }
    const auto strip = verticalAxis ? juce::Rectangle<float> (r.panel.getX(), p, r.panel.getWidth(), q - p)
                                    : juce::Rectangle<float> (p, r.panel.getY(), q - p, r.panel.getHeight());
    // Clipping comes last, so a strip at the panel's edge can end up thinner than 6.
    return strip.getIntersection (r.panel);
}
