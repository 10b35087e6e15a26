#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"

#include <cstdint>
#include <vector>

/** One sliding window of doubles whose sum is kept up to date in constant time per push. Read
    `sum`, `total`, `pushes` and `count` directly. */
struct PluginRunningSumWindow : PluginRingBuffer<double>
{
    double sum = 0.0;    // values the window currently covers
    double total = 0.0;  // everything pushed since the last reset or resync
    double pushes = 0.0; // pushes since the last reset, or the keep count of the last resync
    int32_t warmup = 0;  // pushes left before each push also removes the oldest value from sum
};

/** A set of equally long running-sum windows (one per channel, typically). Infinite values never
    enter a sum (guarded push). Pushes neither allocate nor block; prepare and setLength allocate.
    Used by one thread at a time. */
class PluginRunningSum
{
public:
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
    void push (double value, int windowIndex) noexcept;

    /** The same without the infinity tests, for values known to be finite. */
    void pushUnchecked (double value, int windowIndex) noexcept;

    int32_t length = 0;
    std::vector<PluginRunningSumWindow> windows;

private:
    template <bool guarded>
    void pushValue (double value, PluginRunningSumWindow& window) noexcept;
};
