#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// How far apart two floating-point values may be and still count as equal: within the absolute
// tolerance, or within the relative tolerance times the larger of the two magnitudes.
template <typename Type>
struct PluginTolerance
{
    Type absolute = std::numeric_limits<Type>::min();
    Type relative = std::numeric_limits<Type>::epsilon();
};

// The default tolerance is the smallest normal value absolute and one epsilon relative. The
// relative part scales with the magnitudes, so negative values compare like positive ones (the
// comparison of JUCE 7.0.5 scales with the signed maximum, which makes two close negative values
// unequal). Values that are not finite are equal only when identical; NaN equals nothing.
// Any thread, no allocation.
template <typename Type>
constexpr bool pluginApproximatelyEqual (Type a, Type b, PluginTolerance<Type> tolerance = {}) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const Type difference = std::abs (a - b);
    return difference <= tolerance.absolute || difference <= tolerance.relative * std::max (std::abs (a), std::abs (b));
}
