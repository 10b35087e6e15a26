#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"

#include <cstdint>
#include <vector>

// Values oldest first in at most two contiguous runs.
struct LoudnessSampleRuns
{
    const float* first = nullptr;
    int firstCount = 0;
    const float* second = nullptr;
    int secondCount = 0;

    int size() const noexcept { return firstCount + secondCount; }
    float operator[] (int i) const noexcept { return i < firstCount ? first[i] : second[i - firstCount]; }
};

// A reader's copy of one of the history's rings of floats (a window's values, a guard record's
// percentiles), kept between reads and brought up to date under the history lock with only the
// values pushed since the last update, so that a hold of the lock does not grow with the ring.
//
// Values are followed by their number in the ring's sequence (PluginRingBuffer::origin): within
// one ring generation of the history a number keeps its value, and the numbers held only move
// on. After a change the copy cannot follow (another generation or capacity, numbers that went
// back) it is made afresh, in steps of at most `budget` values, the lock released between them.
class LoudnessWindowCopy
{
public:
    // Under the history lock: copies at most budget values of what the ring holds beyond the copy
    // and returns how many it copied. Allocation-free: when the ring is longer than the storage,
    // nothing is copied and needsStorage() tells the caller to reserve() off the lock first.
    int update (const PluginRingBuffer<float>& ring, uint64_t ringGeneration, int budget) noexcept;
    // Forgets the copy (the ring is gone); the storage stays.
    void clear() noexcept;

    // The copy holds everything the ring held at the last update.
    bool isCurrent() const noexcept { return current; }
    bool needsStorage() const noexcept { return storage.size() < (size_t) wanted; }
    // Off the lock: sizes the storage for the ring seen by the last update. Allocates.
    void reserve();

    // Values held, oldest first; while current, the ring's values at the last update.
    int size() const noexcept { return (int) (copiedEnd - copiedFrom); }
    float at (int i) const noexcept { return storage[slotOf (copiedFrom + i)]; }
    LoudnessSampleRuns runs() const noexcept;
    // Values pushed into the copy since it was last made afresh (or cleared).
    int64_t getAppended() const noexcept { return appended; }

private:
    size_t slotOf (int64_t number) const noexcept
    {
        const auto n = (int64_t) storage.size();
        const auto r = number % n;
        return (size_t) (r < 0 ? r + n : r);
    }
    void restart (const PluginRingBuffer<float>& ring, uint64_t ringGeneration) noexcept;

    std::vector<float> storage;   // value number n in slot n mod size
    int32_t wanted = 0;           // the ring's capacity
    int32_t capacity = -1;        // the capacity the copy follows
    uint64_t generation = 0;
    int64_t copiedFrom = 0, copiedEnd = 0;   // numbers of the oldest value held and past the newest
    int64_t appended = 0;
    bool current = false;
    bool started = false;
};
