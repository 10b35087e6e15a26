/*
 * Smooths and shapes axis ranges before they are shown. smoothRange keeps its memory in the
 * caller's pair, so the same pair must be passed every frame; the other two functions rework a
 * low/high pair in place, statelessly.
 */
#include "zarnit_loudness/visualisation/LoudnessRangeSmoothing.h"

#include <algorithm>

void smoothRange (LoudnessRangePair& pair, float a, float b, const LoudnessRangeSmoothingInputs& inputs)
{
    const float cap = inputs.delta ? 70.0f : 0.0f;
    const auto clampShown = [&pair, cap]
    {
        pair.shownMin = std::max (pair.shownMin, -70.0f);
        pair.shownMax = std::max (std::min (pair.shownMax, cap), pair.shownMin);
    };

    if (! inputs.autoRange)
    {
        float lo = std::max (std::min (a, b), -70.0f);
        float hi = std::min (std::max (b, lo), cap);
        // Matters when both ends exceed the cap: 3..6 with cap 0 gives lo 3 and hi 0, then 0..0.
        lo = std::min (lo, hi);
        pair.targetMin = pair.shownMin = lo;
        pair.targetMax = pair.shownMax = hi;
        clampShown();
        return;
    }

    // Hysteresis: small moves within one tick step are not followed.
    const float s = inputs.tickStep, h = 0.1f * (pair.targetMax - pair.targetMin);
    float newMin = a, newMax = b;
    // With target -40..-20 and a step of 5, h is 2: -41.5 and -36 keep -40, while -43 is followed.
    // An unbounded target is replaced at once.
    if (std::isfinite (pair.targetMin) && std::abs (a - pair.targetMin) <= s && a >= pair.targetMin - h)
        newMin = pair.targetMin;
    if (std::isfinite (pair.targetMax) && std::abs (b - pair.targetMax) <= s && b <= pair.targetMax + h)
        newMax = pair.targetMax;
    pair.targetMin = std::min (newMin, newMax);
    pair.targetMax = newMax;

    if (inputs.firstFrame)
    {
        pair.shownMin = pair.targetMin;
        pair.shownMax = pair.targetMax;
    }
    else if (! inputs.frozen)
    {
        const double dt = inputs.secondsSincePrevious;
        // Exponential decay makes the speed independent of frame rate: after 30 ms fast keeps
        // about 37 % of the old value, slow about 90 %.
        const auto fast = (float) std::exp (-dt / 0.03), slow = (float) std::exp (-dt / 0.3);
        const auto follow = [] (float old, float target, float k)
        {
            const float value = old * k + target * (1.0f - k);
            return std::isfinite (value) ? value : old;
        };
        const float lo = follow (pair.shownMin, pair.targetMin, pair.targetMin < pair.shownMin ? fast : slow);
        const float hi = follow (pair.shownMax, pair.targetMax, pair.targetMax > pair.shownMax ? fast : slow);
        pair.shownMin = std::min (lo, hi);
        pair.shownMax = hi;
    }
    clampShown();
}

void widenLoudnessRange (float& low, float& high)
{
    const float w = high - low;
    if (! std::isfinite (w))
        return;
    if (w < 3.0f)
    {
        // -30..-29 becomes -31..-28.
        const float grow = (3.0f - w) * 0.5f;
        low -= grow;
        high += grow;
        return;
    }
    low -= 0.1f * w;
    high += 0.1f * w;
}

void shapeDeltaRange (float& low, float& high)
{
    if (high - low < 1.0f)
    {
        low -= 0.5f;
        high += 0.5f;
    }
    // Width is taken before the range is made symmetric, so the margin follows the data: 0..0
    // becomes -0.5..0.5, then -3..3, and with 1 added per end -4..4.
    const float w = high - low;
    const float m = std::max ({ std::abs (low), std::abs (high), 3.0f });
    low = -m;
    high = m;
    const float grow = w < 3.0f ? (3.0f - w) / 2.0f : 0.1f * w;
    low -= grow;
    high += grow;
}
