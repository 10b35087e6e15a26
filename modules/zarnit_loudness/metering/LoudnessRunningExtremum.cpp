#include "zarnit_loudness/metering/LoudnessRunningExtremum.h"

#include <cmath>

float LoudnessRunningExtremum::valueOf (int windowIndex, int32_t sequence) const noexcept
{
    const auto& ring = values.windows[(size_t) windowIndex];
    return ring.at (ring.count - 1 - (int32_t) ageOf (windows[(size_t) windowIndex], sequence));
}

void LoudnessRunningExtremum::push (float value, int windowIndex) noexcept
{
    auto& window = windows[(size_t) windowIndex];
    countPush (window);

    if (minimum ? value <= window.allTime : value >= window.allTime)
        window.allTime = value;

    // The push that just left the sums' window leaves the queue first, so that every entry read
    // below is still held there. The queue ends as when it left after the push.
    dropExpired (window);

    if (std::isnan (value))
        mayHoldNaN = true;
    // Popping itself reads nothing: only finding how many to pop touches the values.
    for (int32_t outdone = countOutdone (windowIndex, value); outdone > 0; --outdone)
        window.popBack();
    window.push (window.sequence);
}

int32_t LoudnessRunningExtremum::countOutdone (int windowIndex, float value) const noexcept
{
    const auto& window = windows[(size_t) windowIndex];
    const auto outdone = [&] (int32_t i)
    {
        const float entry = valueOf (windowIndex, window.at (i));
        return minimum ? entry >= value : entry <= value;
    };

    // Most pushes outdo a few of the newest entries only.
    constexpr int32_t walkedFirst = 4;
    int32_t kept = window.count;
    for (int32_t walked = 0; kept > 0 && walked < walkedFirst; ++walked, --kept)
        if (! outdone (kept - 1))
            return window.count - kept;

    // A loud value after a long fall outdoes thousands of entries: as the queue is ordered, the
    // first outdone entry is found by bisection, so a push reads a few dozen values, not the queue.
    if (mayHoldNaN)
    {
        while (kept > 0 && outdone (kept - 1))
            --kept;
        return window.count - kept;
    }
    int32_t low = 0;
    while (low < kept)
    {
        const int32_t middle = low + (kept - low) / 2;
        if (outdone (middle))
            kept = middle;
        else
            low = middle + 1;
    }
    return window.count - kept;
}

void LoudnessRunningExtremum::reset()
{
    PluginRunningExtremumBase::reset();
    mayHoldNaN = false;
}

float LoudnessRunningExtremum::getMax (int windowIndex) const noexcept
{
    const auto& window = windows[(size_t) windowIndex];
    return window.count > 0 ? valueOf (windowIndex, window.front()) : emptyValue();
}
