#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// A number from outside (a stored state, a host) as an int32: truncated toward zero, limited to
// the int32 range, and 0 for NaN. A plain conversion of a value outside the range is undefined.
constexpr int32_t saturatingInt32 (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    if (value <= static_cast<double> (std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double> (std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t> (value);
}

// The same as an int64. 2^63 is the first double above the range, so it and everything beyond
// saturate.
constexpr int64_t saturatingInt64 (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    if (value <= static_cast<double> (std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    if (value >= static_cast<double> (std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t> (value);
}
