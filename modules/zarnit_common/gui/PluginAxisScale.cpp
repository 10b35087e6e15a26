/*
 * Converts between axis values and positions by moving both range ends into the scaled domain,
 * interpolating linearly there and scaling back.
 */
#include "zarnit_common/gui/PluginAxisScale.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float logFloor = 0.000001f;

    // Also rejects reversed ranges, whose span is negative, and NaN.
    bool isUsableSpan (float span) { return std::isfinite (span) && span > 0.0f; }

    // Above 1 gives 1, below 0 gives 0; NaN passes through.
    float clampUnit (float p) { return p > 1.0f ? 1.0f : (p < 0.0f ? 0.0f : p); }
}

float axisScaleForward (float value, int scaleType)
{
    switch (scaleType)
    {
        // Zero and negative values count as 0.000001, so they scale to about -6 instead of minus
        // infinity or NaN.
        case AXIS_SCALE_LOG10: return std::log10 (std::max (value, logFloor));
        case AXIS_SCALE_LOG2: return std::log2 (std::max (value, logFloor));
        // The + 1 maps 0 to 0, so no positive floor is needed.
        case AXIS_SCALE_MEL: return 2595.0f * std::log10 (std::max (value, 0.0f) / 700.0f + 1.0f);
        default: return value;
    }
}

float axisScaleInverse (float scaled, int scaleType)
{
    switch (scaleType)
    {
        case AXIS_SCALE_LOG10: return std::pow (10.0f, scaled);
        case AXIS_SCALE_LOG2: return std::pow (2.0f, scaled);
        case AXIS_SCALE_MEL: return (std::pow (10.0f, scaled / 2595.0f) - 1.0f) * 700.0f;
        default: return scaled;
    }
}

float axisValueToPosition (float value, AxisRange range, int scaleType)
{
    const float lo = axisScaleForward (range.minimum, scaleType);
    const float span = axisScaleForward (range.maximum, scaleType) - lo;
    if (! isUsableSpan (span))
        return 0.0f;
    // On a log10 range of 20..20000, 200 gives (2.301 - 1.301) / 3, about 0.333.
    return clampUnit ((axisScaleForward (value, scaleType) - lo) / span);
}

float axisPositionToValue (float position, AxisRange range, int scaleType)
{
    const float lo = axisScaleForward (range.minimum, scaleType);
    const float span = axisScaleForward (range.maximum, scaleType) - lo;
    if (! isUsableSpan (span))
        return range.minimum;
    // Position 0.5 on that range gives 10^2.801, about 632. The checks below catch rounding that
    // lands just outside the range.
    const float v = axisScaleInverse (lo + span * clampUnit (position), scaleType);
    if (v > range.maximum)
        return range.maximum;
    return v < range.minimum ? range.minimum : v;
}
