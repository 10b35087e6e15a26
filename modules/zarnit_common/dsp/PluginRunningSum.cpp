/*
 * Keeps a sum over the newest values of each window by adding what comes in and subtracting what
 * falls out. The ring may hold more values than the sum covers; warmup counts the pushes left
 * before the oldest value held is one the sum contains. Whatever changes capacity or coverage
 * therefore has to set warmup again. The resize class spreads the work of setLength over calls of
 * step, with pushes allowed in between, and install completes it.
 */
#include "zarnit_common/dsp/PluginRunningSum.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename Stored>
void restartEmpty (PluginRunningSumWindowOf<Stored>& window, int32_t length) noexcept
{
    window.clear();
    window.sum = window.total = window.pushes = 0.0;
    window.warmup = length;
}

} // namespace

template <typename Stored>
void PluginRunningSumOf<Stored>::prepare (int newLength, int windowCount)
{
    length = std::max (0, newLength);
    windows.assign ((size_t) std::max (0, windowCount), {});

    for (auto& window : windows)
    {
        window.setCapacity (length);
        restartEmpty (window, length);
    }
}

template <typename Stored>
int32_t PluginRunningSumOf<Stored>::coveredCount (const Window& window) noexcept
{
    // With capacity 8, a resync to 3 values leaves warmup 5, so 3 are covered; each push then
    // covers one more until warmup is 0.
    return std::clamp (window.capacity - window.warmup, 0, window.count);
}

template <typename Stored>
int32_t PluginRunningSumOf<Stored>::popSurplus (Window& window, int32_t newLength, int32_t budget) noexcept
{
    // Only values still covered by the sum leave it; those a resync already dropped never count
    // again, so a later push cannot subtract them either.
    int32_t covered = coveredCount (window);
    // Stale values are the oldest, so the first pops leave the sum alone: with 8 held, 3 covered
    // and newLength 2, six pops remove five stale values and subtract one.
    const int32_t stale = window.count - covered;
    const int32_t pops = std::clamp (window.count - newLength, 0, std::max (budget, 0));

    for (int32_t i = 0; i < pops; ++i)
    {
        if (i >= stale)
        {
            if (! std::isinf (window.front()))
                window.sum -= window.front();
            --covered;
        }

        window.popFront();
    }

    // Pushes that refill the freed slots must not subtract: a full window of 8 that loses 3
    // covered values gets warmup 3.
    window.warmup = std::max (0, window.capacity - covered);
    return pops;
}

template <typename Stored>
void PluginRunningSumOf<Stored>::setLength (int newLength)
{
    newLength = std::max (0, newLength);
    length = newLength;

    for (auto& window : windows)
    {
        if (window.capacity == newLength)
            continue;

        popSurplus (window, newLength, window.count);
        // Read before setCapacity, because coverage is derived from the old capacity and warmup.
        const int32_t covered = coveredCount (window);
        window.setCapacity (newLength);
        window.warmup = std::max (0, newLength - covered);
    }
}

template <typename Stored>
void PluginRunningSumOf<Stored>::resync (int keepCount)
{
    keepCount = std::max (0, keepCount);

    for (auto& window : windows)
    {
        const int32_t kept = std::min (window.count, (int32_t) keepCount);
        double sum = 0.0;

        // Adding up afresh also sheds the rounding error that earlier additions and subtractions
        // left in the sum.
        for (int32_t i = window.count - kept; i < window.count; ++i)
            if (! std::isinf (window.at (i)))
                sum += window.at (i);

        window.sum = sum;
        window.total = sum;
        window.pushes = (double) keepCount;
        window.warmup = std::max (0, length - kept);
    }
}

template <typename Stored>
void PluginRunningSumOf<Stored>::reset()
{
    for (auto& window : windows)
        restartEmpty (window, length);
}

template <typename Stored>
template <bool guarded>
void PluginRunningSumOf<Stored>::pushValue (Stored value, Window& window) noexcept
{
    if (window.capacity <= 0)
        return;

    // During warmup the ring has a free slot or its oldest value is outside the sum, so nothing is
    // subtracted. Afterwards the front is subtracted before the push, while it is still the value
    // leaving.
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

template <typename Stored>
void PluginRunningSumOf<Stored>::push (Stored value, int windowIndex) noexcept
{
    pushValue<true> (value, windows[(size_t) windowIndex]);
}

template <typename Stored>
void PluginRunningSumOf<Stored>::pushUnchecked (Stored value, int windowIndex) noexcept
{
    // An infinity pushed here would enter both sums, and subtracting it on leaving would turn sum
    // into NaN.
    pushValue<false> (value, windows[(size_t) windowIndex]);
}

//==============================================================================
template <typename Stored>
PluginRunningSumResizeOf<Stored>::PluginRunningSumResizeOf (int windowCount, int newLength) : length (std::max (0, newLength))
{
    resizes.reserve ((size_t) std::max (0, windowCount));
    for (int i = 0; i < windowCount; ++i)
        resizes.emplace_back (length);
}

template <typename Stored>
int32_t PluginRunningSumResizeOf<Stored>::step (PluginRunningSumOf<Stored>& sums, int32_t budget) noexcept
{
    if (! fits (sums))
        return 0;
    int32_t done = 0;
    for (size_t i = 0; i < resizes.size() && done < budget; ++i)
    {
        // Popping first spares copying values that are about to be dropped. Both share one budget:
        // after 60 pops out of 100, at most 40 values are copied.
        done += PluginRunningSumOf<Stored>::popSurplus (sums.windows[i], length, budget - done);
        done += resizes[i].copy (sums.windows[i], budget - done);
    }
    return done;
}

template <typename Stored>
void PluginRunningSumResizeOf<Stored>::install (PluginRunningSumOf<Stored>& sums) noexcept
{
    if (! fits (sums))
        return;
    for (size_t i = 0; i < resizes.size(); ++i)
    {
        auto& window = sums.windows[i];
        PluginRunningSumOf<Stored>::popSurplus (window, length, window.count);
        // As in setLength, coverage must be taken before the new capacity is in place.
        const int32_t covered = PluginRunningSumOf<Stored>::coveredCount (window);
        resizes[i].install (window);
        window.warmup = std::max (0, length - covered);
    }
    sums.length = length;
}

// The member templates are defined only in this source, so another Stored type needs its own
// instantiations here.
template class PluginRunningSumOf<double>;
template class PluginRunningSumOf<float>;
template class PluginRunningSumResizeOf<double>;
template class PluginRunningSumResizeOf<float>;
