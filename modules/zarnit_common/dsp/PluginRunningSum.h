#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"
#include "zarnit_common/dsp/PluginRingResize.h"

#include <cstdint>
#include <vector>

/** One sliding window whose sum is kept up to date in constant time per push. Read `sum`,
    `total`, `pushes` and `count` directly. The ring keeps the values as `Stored` (double, or float
    for values that are floats to begin with: a float widens to a double exactly, so the sums are
    the same bits either way); the sums are doubles. */
template <typename Stored>
struct PluginRunningSumWindowOf : PluginRingBuffer<Stored>
{
    double sum = 0.0;    // values the window currently covers
    double total = 0.0;  // everything pushed since the last reset or resync
    double pushes = 0.0; // pushes since the last reset, or the keep count of the last resync
    int32_t warmup = 0;  // pushes left before each push also removes the oldest value from sum
};

using PluginRunningSumWindow = PluginRunningSumWindowOf<double>;

/** A set of equally long running-sum windows (one per channel, typically). Infinite values never
    enter a sum (guarded push). Pushes neither allocate nor block; prepare and setLength allocate.
    Used by one thread at a time. */
template <typename Stored>
class PluginRunningSumOf
{
public:
    using Window = PluginRunningSumWindowOf<Stored>;

    /** Discards all windows and creates windowCount empty windows of `length` values. Allocates. */
    void prepare (int length, int windowCount);

    /** Changes the window length, keeping the newest values and their sum. Allocates. */
    void setLength (int length);

    /** Restarts every sum from the newest keepCount values of its window; older values stay in
        the ring but are no longer part of the sum. resync (0) restarts the sums from empty. */
    void resync (int keepCount);

    /** Empties every window. */
    void reset();

    /** Pushes a value; positive or negative infinity is counted in `pushes` but never enters
        or leaves `sum` and `total`. */
    void push (Stored value, int windowIndex) noexcept;

    /** The same without the infinity tests, for values known to be finite. */
    void pushUnchecked (Stored value, int windowIndex) noexcept;

    /** Values in the window that are part of `sum`; the older rest was dropped by a resync. */
    static int32_t coveredCount (const Window& window) noexcept;

    /** Pops at most `budget` of the values beyond newLength from the oldest end, taking those the
        sum covers out of it, and keeps the window consistent at its present capacity. Returns the
        values popped. */
    static int32_t popSurplus (Window& window, int32_t newLength, int32_t budget) noexcept;

    int32_t length = 0;
    std::vector<Window> windows;

private:
    template <bool guarded>
    void pushValue (Stored value, Window& window) noexcept;
};

using PluginRunningSum = PluginRunningSumOf<double>;

/** setLength for a set other threads go on pushing into under a lock, in steps of bounded work
    (see PluginRingResize): what a shrink drops leaves the sums in steps, the kept values are
    copied into storage allocated here, and install() leaves the set as setLength would have at
    that moment. A set of another window count is left to setLength. */
template <typename Stored>
class PluginRunningSumResizeOf
{
public:
    /** Off the lock: allocates windowCount windows of newLength values. */
    PluginRunningSumResizeOf (int windowCount, int newLength);

    /** Under the lock: at most `budget` values popped or copied; returns how many (0: caught up). */
    int32_t step (PluginRunningSumOf<Stored>& sums, int32_t budget) noexcept;
    /** Under the lock: finishes the work and swaps the storage in. */
    void install (PluginRunningSumOf<Stored>& sums) noexcept;

private:
    int32_t length;
    std::vector<PluginRingResize<Stored>> resizes;

    bool fits (const PluginRunningSumOf<Stored>& sums) const noexcept { return sums.windows.size() == resizes.size(); }
};

using PluginRunningSumResize = PluginRunningSumResizeOf<double>;

extern template class PluginRunningSumOf<double>;
extern template class PluginRunningSumOf<float>;
extern template class PluginRunningSumResizeOf<double>;
extern template class PluginRunningSumResizeOf<float>;
