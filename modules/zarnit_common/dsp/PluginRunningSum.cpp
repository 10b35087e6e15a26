#include "zarnit_common/dsp/PluginRunningSum.h"

#include <algorithm>
#include <cmath>

namespace
{
// Values in the ring that are part of `sum`; the older rest was dropped from the sum by a resync.
int32_t coveredCount (const PluginRunningSumWindow& window) noexcept
{
    return std::clamp (window.capacity - window.warmup, 0, window.count);
}

void restartEmpty (PluginRunningSumWindow& window, int32_t length) noexcept
{
    window.clear();
    window.sum = window.total = window.pushes = 0.0;
    window.warmup = length;
}

// Longest run of values pushed side by side; also the length of noValues.
constexpr int32_t segmentLimit = 256;

// Read as the leaving value while a window warms up: x - (+0) is x for every double, so
// subtracting it equals subtracting nothing.
const double noValues[segmentLimit] = {};

/** A run can be pushed side by side when the window warms up (nothing leaves the sum) or is full
    (the leaving value sits where the new one goes). */
bool takesRuns (const PluginRunningSumWindow& window) noexcept
{
    return window.capacity > 0 && (window.warmup > 0 || (window.count == window.capacity && window.head == window.tail));
}

/** Values the window can take before its write position wraps or its warm-up ends. */
int32_t runRoom (const PluginRunningSumWindow& window) noexcept
{
    const int32_t room = window.capacity - window.tail;
    return window.warmup > 0 ? std::min (room, window.warmup) : room;
}

/** Adds n to a push counter as n steps of 1.0 would: in one step while the counter is a whole
    number that stays below 2^53, where every step is exact. */
void countPushes (double& pushes, int32_t n) noexcept
{
    constexpr double exactLimit = 9007199254740992.0; // 2^53

    if (pushes >= 0.0 && pushes == std::floor (pushes) && pushes <= exactLimit - (double) n)
    {
        pushes += (double) n;
        return;
    }

    for (int32_t i = 0; i < n; ++i)
        pushes += 1.0;
}

template <int sumCount>
void pushRun (PluginRunningSumWindow* const* windows, const double* values, int32_t length) noexcept
{
    double sum[sumCount], total[sumCount];
    const double* leaving[sumCount];
    double* slots[sumCount];

#pragma GCC unroll 4
    for (int k = 0; k < sumCount; ++k)
    {
        auto& window = *windows[k];
        sum[k] = window.sum;
        total[k] = window.total;
        slots[k] = window.storage.data() + window.tail;
        leaving[k] = window.warmup > 0 ? noValues : slots[k];
    }

    for (int32_t i = 0; i < length; ++i)
    {
        const double value = values[i];

#pragma GCC unroll 4
        for (int k = 0; k < sumCount; ++k)
        {
            sum[k] -= leaving[k][i];
            sum[k] += value;
            total[k] += value;
            slots[k][i] = value;
        }
    }

    for (int k = 0; k < sumCount; ++k)
    {
        auto& window = *windows[k];
        window.sum = sum[k];
        window.total = total[k];
        countPushes (window.pushes, length);

        if (window.warmup > 0)
            window.warmup -= length;

        window.tail += length;
        if (window.tail == window.capacity)
            window.tail = 0;

        // Once full, the oldest value is the one the next push overwrites.
        window.count = std::min (window.capacity, window.count + length);
        if (window.count == window.capacity)
            window.head = window.tail;
    }
}
} // namespace

void PluginRunningSum::prepare (int newLength, int windowCount)
{
    length = std::max (0, newLength);
    windows.assign ((size_t) std::max (0, windowCount), {});

    for (auto& window : windows)
    {
        window.setCapacity (length);
        restartEmpty (window, length);
    }
}

void PluginRunningSum::setLength (int newLength)
{
    newLength = std::max (0, newLength);
    length = newLength;

    for (auto& window : windows)
    {
        if (window.capacity == newLength)
            continue;

        // Only values still covered by the sum leave it; those a resync already dropped never
        // count again, so a later push cannot subtract them either.
        int32_t covered = coveredCount (window);
        const int32_t stale = window.count - covered;
        const int32_t surplus = window.count - newLength;

        for (int32_t i = 0; i < surplus; ++i)
        {
            if (i >= stale)
            {
                if (! std::isinf (window.front()))
                    window.sum -= window.front();
                --covered;
            }

            window.popFront();
        }

        window.setCapacity (newLength);
        window.warmup = std::max (0, newLength - covered);
    }
}

void PluginRunningSum::resync (int keepCount)
{
    keepCount = std::max (0, keepCount);

    for (auto& window : windows)
    {
        const int32_t kept = std::min (window.count, (int32_t) keepCount);
        double sum = 0.0;

        for (int32_t i = window.count - kept; i < window.count; ++i)
            if (! std::isinf (window.at (i)))
                sum += window.at (i);

        window.sum = sum;
        window.total = sum;
        window.pushes = (double) keepCount;
        window.warmup = std::max (0, length - kept);
    }
}

void PluginRunningSum::reset()
{
    for (auto& window : windows)
        restartEmpty (window, length);
}

template <bool guarded>
void PluginRunningSum::pushValue (double value, PluginRunningSumWindow& window) noexcept
{
    if (window.capacity <= 0)
        return;

    if (window.warmup > 0)
        --window.warmup;
    else if (! guarded || ! std::isinf (window.front()))
        window.sum -= window.front();

    if (! guarded || ! std::isinf (value))
    {
        window.sum += value;
        window.total += value;
    }

    window.pushes += 1.0;
    window.push (value);
}

void PluginRunningSum::push (double value, int windowIndex) noexcept
{
    pushValue<true> (value, windows[(size_t) windowIndex]);
}

void PluginRunningSum::pushUnchecked (double value, int windowIndex) noexcept
{
    pushValue<false> (value, windows[(size_t) windowIndex]);
}

void PluginRunningSum::pushUncheckedToEach (PluginRunningSum* const* sums, int sumCount, const double* values, int count,
                                            int windowIndex) noexcept
{
    sumCount = std::clamp (sumCount, 0, maxSumsSideBySide);
    PluginRunningSumWindow* windows[maxSumsSideBySide];

    for (int k = 0; k < sumCount; ++k)
        windows[k] = &sums[k]->windows[(size_t) windowIndex];

    while (count > 0 && sumCount > 0)
    {
        int32_t length = std::min (count, segmentLimit);
        bool runs = true;

        for (int k = 0; k < sumCount; ++k)
        {
            runs = runs && takesRuns (*windows[k]);
            if (runs)
                length = std::min (length, runRoom (*windows[k]));
        }

        if (! runs)
        {
            for (int k = 0; k < sumCount; ++k)
                sums[k]->pushValue<false> (*values, *windows[k]);
            length = 1;
        }
        else
        {
            switch (sumCount)
            {
                case 1: pushRun<1> (windows, values, length); break;
                case 2: pushRun<2> (windows, values, length); break;
                case 3: pushRun<3> (windows, values, length); break;
                default: pushRun<4> (windows, values, length); break;
            }
        }

        values += length;
        count -= length;
    }
}
