#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"
#include "zarnit_common/dsp/PluginRingResize.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

struct PluginRunningExtremumEntry
{
    float value = 0.0f;
    int32_t sequence = 0;
};

/** One sliding-window maximum or minimum held as a monotonic queue: from oldest to newest the
    values strictly decrease (maximum) or strictly increase (minimum). */
struct PluginRunningExtremumWindow : PluginRingBuffer<PluginRunningExtremumEntry>
{
    int32_t sequence = 0; // pushes since the last reset
    float allTime = -std::numeric_limits<float>::infinity();
};

/** What every set of sliding-window maxima or minima over the last `length` pushes does alike,
    whatever its queues hold: `Window` is a ring of queue entries with a `sequence` and an
    `allTime`, and `Set` gives the push number an entry stands for (static sequenceOf). */
template <typename Set, typename Window>
class PluginRunningExtremumBase
{
public:
    /** Discard all windows and create windowCount empty windows of `length` pushes. Allocate. */
    void prepareMax (int newLength, int windowCount) { prepare (newLength, windowCount, false); }
    void prepareMin (int newLength, int windowCount) { prepare (newLength, windowCount, true); }

    /** Changes the window length; when shrinking, entries older than the new length are dropped. */
    void setLength (int newLength)
    {
        newLength = std::max (0, newLength);
        if (newLength == length)
            return;

        const bool shrinking = newLength < length;
        length = newLength;
        for (auto& window : windows)
        {
            if (shrinking)
                dropExpired (window);
            window.setCapacity (length);
        }
    }

    /** Empties every window and restarts its all-time extremum. */
    void reset()
    {
        for (auto& window : windows)
        {
            if (window.capacity != length)
                window.setCapacity (length);

            window.clear();
            window.sequence = 0;
            window.allTime = emptyValue();
        }
    }

    /** Drops at most `budget` entries that are `maximumAge` or more pushes old from the window's
        oldest end; returns how many. */
    static int32_t dropOlderThan (Window& window, int32_t maximumAge, int32_t budget) noexcept
    {
        int32_t dropped = 0;
        while (dropped < budget && window.count > 0 && ageOf (window, Set::sequenceOf (window.front())) >= (uint32_t) maximumAge)
        {
            window.popFront();
            ++dropped;
        }
        return dropped;
    }

    int32_t length = 0;
    std::vector<Window> windows;

protected:
    /** What an empty window reads: -infinity (max) or +infinity (min). */
    float emptyValue() const noexcept
    {
        return minimum ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }

    /** Push numbers wrap; an age is their difference modulo 2^32 (0: the newest push). */
    static uint32_t ageOf (const Window& window, int32_t sequence) noexcept
    {
        return (uint32_t) window.sequence - (uint32_t) sequence;
    }

    /** Numbers the push about to be made. */
    static void countPush (Window& window) noexcept { window.sequence = (int32_t) ((uint32_t) window.sequence + 1u); }

    /** Drops every entry older than the window's length. */
    void dropExpired (Window& window) const noexcept { dropOlderThan (window, length, std::numeric_limits<int32_t>::max()); }

    bool minimum = false;

private:
    void prepare (int newLength, int windowCount, bool isMinimum)
    {
        minimum = isMinimum;
        length = std::max (0, newLength);
        windows.assign ((size_t) std::max (0, windowCount), {});
        for (auto& window : windows)
        {
            window.setCapacity (length);
            window.allTime = emptyValue();
        }
    }
};

/** A set of sliding-window maxima (prepareMax, pushMax, getMax) or minima (prepareMin, pushMin,
    getMin) over the last `length` pushes, in amortised constant time per push. Pushes neither
    allocate nor block; prepare and setLength allocate. Used by one thread at a time. */
class PluginRunningExtremum : public PluginRunningExtremumBase<PluginRunningExtremum, PluginRunningExtremumWindow>
{
public:
    /** reset() with another length. */
    void reset (int length);
    using PluginRunningExtremumBase::reset;

    void pushMax (float value, int windowIndex) noexcept;
    void pushMin (float value, int windowIndex) noexcept;

    /** The window's extremum over the last `length` pushes; -infinity (max) or +infinity (min)
        for an empty window. */
    float getMax (int windowIndex) const noexcept;
    float getMin (int windowIndex) const noexcept;

    static int32_t sequenceOf (const PluginRunningExtremumEntry& entry) noexcept { return entry.sequence; }
};

/** setLength for a set other threads go on pushing into under a lock, in steps of bounded work
    (see PluginRingResize); install() leaves the set as setLength would have at that moment. A set
    of another window count is left to setLength. For any set of PluginRunningExtremumBase whose
    windows are rings of `Entry`. */
template <typename Extremum, typename Entry>
class PluginRunningExtremumResizeOf
{
public:
    /** Off the lock: allocates windowCount windows of newLength entries. */
    PluginRunningExtremumResizeOf (int windowCount, int newLength) : length (std::max (0, newLength))
    {
        resizes.reserve ((size_t) std::max (0, windowCount));
        for (int i = 0; i < windowCount; ++i)
            resizes.emplace_back (length);
    }

    /** Under the lock: at most `budget` entries dropped or copied; returns how many (0: caught up). */
    int32_t step (Extremum& extremum, int32_t budget) noexcept
    {
        if (! fits (extremum))
            return 0;
        int32_t done = 0;
        for (size_t i = 0; i < resizes.size() && done < budget; ++i)
        {
            // Entries older than the new length leave now; a growing window drops none.
            done += Extremum::dropOlderThan (extremum.windows[i], length, budget - done);
            done += resizes[i].copy (extremum.windows[i], budget - done);
        }
        return done;
    }

    /** Under the lock: finishes the work and swaps the storage in. */
    void install (Extremum& extremum) noexcept
    {
        if (! fits (extremum))
            return;
        for (size_t i = 0; i < resizes.size(); ++i)
        {
            auto& window = extremum.windows[i];
            Extremum::dropOlderThan (window, length, window.count);
            resizes[i].install (window);
        }
        extremum.length = length;
    }

private:
    int32_t length;
    std::vector<PluginRingResize<Entry>> resizes;

    bool fits (const Extremum& extremum) const noexcept { return extremum.windows.size() == resizes.size(); }
};

using PluginRunningExtremumResize = PluginRunningExtremumResizeOf<PluginRunningExtremum, PluginRunningExtremumEntry>;
