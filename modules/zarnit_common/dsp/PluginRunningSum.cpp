#include "zarnit_common/dsp/PluginRunningSum.h"

#include <algorithm>
#include <cmath>

namespace
{
void restartEmpty (PluginRunningSumWindow& window, int32_t length) noexcept
{
    window.clear();
    window.sum = window.total = window.pushes = 0.0;
    window.warmup = length;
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

int32_t PluginRunningSum::coveredCount (const PluginRunningSumWindow& window) noexcept
{
    return std::clamp (window.capacity - window.warmup, 0, window.count);
}

int32_t PluginRunningSum::popSurplus (PluginRunningSumWindow& window, int32_t newLength, int32_t budget) noexcept
{
    // Only values still covered by the sum leave it; those a resync already dropped never count
    // again, so a later push cannot subtract them either.
    int32_t covered = coveredCount (window);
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

    window.warmup = std::max (0, window.capacity - covered);
    return pops;
}

void PluginRunningSum::setLength (int newLength)
{
    newLength = std::max (0, newLength);
    length = newLength;

    for (auto& window : windows)
    {
        if (window.capacity == newLength)
            continue;

        popSurplus (window, newLength, window.count);
        const int32_t covered = coveredCount (window);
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

//==============================================================================
PluginRunningSumResize::PluginRunningSumResize (int windowCount, int newLength) : length (std::max (0, newLength))
{
    resizes.reserve ((size_t) std::max (0, windowCount));
    for (int i = 0; i < windowCount; ++i)
        resizes.emplace_back (length);
}

int32_t PluginRunningSumResize::step (PluginRunningSum& sums, int32_t budget) noexcept
{
    if (! fits (sums))
        return 0;
    int32_t done = 0;
    for (size_t i = 0; i < resizes.size() && done < budget; ++i)
    {
        done += PluginRunningSum::popSurplus (sums.windows[i], length, budget - done);
        done += resizes[i].copy (sums.windows[i], budget - done);
    }
    return done;
}

void PluginRunningSumResize::install (PluginRunningSum& sums) noexcept
{
    if (! fits (sums))
        return;
    for (size_t i = 0; i < resizes.size(); ++i)
    {
        auto& window = sums.windows[i];
        PluginRunningSum::popSurplus (window, length, window.count);
        const int32_t covered = PluginRunningSum::coveredCount (window);
        resizes[i].install (window);
        window.warmup = std::max (0, length - covered);
    }
    sums.length = length;
}
