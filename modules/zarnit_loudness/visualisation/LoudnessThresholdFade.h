#pragma once

#include <algorithm>

// How visible the thresholds are: fully while "showThresholds" is on; otherwise during a float
// parameter context (the parameter just touched), rising smoothly over its first 100 ms and
// falling over the last 400 ms of its duration; 0 outside a context. Times in ms.
inline float thresholdFade (bool showThresholds, bool floatContextActive, double now, double start, double end,
                            double duration)
{
    if (showThresholds)
        return 1.0f;
    if (! floatContextActive || now >= end)
        return 0.0f;
    const auto smooth = [] (double x) { return x * x * (3.0 - 2.0 * x); };
    const double a = std::clamp ((now - start) / 100.0, 0.0, 1.0);
    const double b = std::clamp ((duration - (end - now) - 2600.0) / 400.0, 0.0, 1.0);
    return (float) ((1.0 - smooth (b)) * smooth (a));
}
