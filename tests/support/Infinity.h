#pragma once

#include <limits>

// An unbounded threshold and the level of silence, as the suites write them.
inline constexpr float inf = std::numeric_limits<float>::infinity();
inline constexpr float minusInfinity = -inf;
