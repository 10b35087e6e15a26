#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"

#include <array>
#include <cstdint>

// Applies a run of queued entries window by window, each window's entries in their own order, in
// as many calls as a reader wants. Taken in queue order, consecutive entries go to different
// windows, and between two entries of a window every other window's push goes by: the lines a push
// touches (the ring's two ends, the sums' ring, both extrema's queues, the histogram's tree path)
// are gone from the cache when the window's next entry comes, and a reader that applies a frame's
// entries pays for them at every entry. Grouped, each entry after a window's first finds them
// there. The windows are independent of one another, so once the run is applied the outcome is
// that of the run applied in order; between calls some windows are ahead of others by at most the
// run. A reader takes the entries that came due into the run a bounded number a call, closes it
// when none is left, and then applies it in calls of bounded work. The run stays at the front of its queue until all of it is applied
// (appending behind it is free); whatever else takes entries out of the queue finishes or drops
// the run first. Fixed storage: never allocates.
class LoudnessHistoryEntryGroups
{
public:
    // Window numbers run from 0 to below slotCount; the entries without one keep their order.
    static constexpr int slotCount = 4 * 12 * 32;
    // Entries a run holds at most.
    static constexpr int runLimit = 16384;

    LoudnessHistoryEntryGroups() noexcept { first.fill (-1); }

    bool hasRun() const noexcept { return runLength > 0; }
    // While open, a run takes in entries and none of it is applied; closed, it takes in no more,
    // so that every window's entries in it are applied within the run.
    bool isOpen() const noexcept { return open; }
    void close() noexcept { open = false; }
    // Entries in the run, applied or not: the front of the queue it was planned on.
    int getRunLength() const noexcept { return runLength; }

    // Adds the queue's entries from the end of the run up to entry `end` (at most runLimit) to
    // the open run, grouped by slotOf (entry), a window number or -1.
    template <typename Entry, typename SlotOf>
    void extend (const PluginRingBuffer<Entry>& entries, int end, SlotOf&& slotOf) noexcept
    {
        for (end = end < runLimit ? end : runLimit; runLength < end; ++runLength)
        {
            const int i = runLength;
            const int slot = slotOf (entries.at (i));
            const auto group = (size_t) (slot >= 0 && slot < slotCount ? slot : slotCount);
            next[(size_t) i] = -1;
            if (first[group] < 0)
            {
                first[group] = (int16_t) i;
                order[(size_t) used++] = (int16_t) group;
            }
            else
                next[(size_t) last[group]] = (int16_t) i;
            last[group] = (int16_t) i;
        }
    }

    // Calls applyOne (entry) for the next entries of the run, window by window, at most budget
    // of them (at least one); true while some are left.
    template <typename Entry, typename Apply>
    bool applySome (const PluginRingBuffer<Entry>& entries, int budget, Apply&& applyOne) noexcept
    {
        for (int applied = 0; current < used && (applied < budget || applied == 0);)
        {
            auto& head = first[(size_t) order[(size_t) current]];
            for (; head >= 0 && (applied < budget || applied == 0); ++applied)
            {
                applyOne (entries.at (head));
                head = next[(size_t) head];
            }
            if (head < 0)
                ++current;
        }
        return current < used;
    }

    // Drops the run (applied or not): the queue no longer holds it where it was planned.
    void forget() noexcept
    {
        for (int k = 0; k < used; ++k)
            first[(size_t) order[(size_t) k]] = -1;
        used = 0;
        current = 0;
        runLength = 0;
        open = true;
    }

private:
    std::array<int16_t, slotCount + 1> first; // a window's next entry to apply; -1: none
    std::array<int16_t, slotCount + 1> last {};
    std::array<int16_t, slotCount + 1> order {}; // windows in the order of their first entry
    std::array<int16_t, runLimit> next {};       // the window's next entry in the run; -1 after its last
    int used = 0;                                // windows in order
    int current = 0;                             // the first window in order with entries left
    int runLength = 0;
    bool open = true;
};
