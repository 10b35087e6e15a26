#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

/** Moves a ring that other threads go on using into storage of another capacity without holding
    their lock for a time that grows with the ring. The storage is allocated when the resize is
    made, off the lock; copy() then copies a bounded number of elements per call under the lock,
    and install() copies what changed since the last call and swaps the storage in. The ring ends
    exactly as setCapacity (and fillOldest) would have left it at the moment of install(); its old
    storage is freed with the resize, off the lock. Padding is not copied: it stays padding.

    Elements are followed by their number in the ring's push sequence (PluginRingBuffer::origin):
    the numbers below lowestEnd that the ring still holds are unchanged, so only the rest is copied
    again. One resize at a time per ring; copy() and install() under the lock that guards it. */
template <typename T>
class PluginRingResize
{
public:
    /** Storage for newCapacity elements (at least one). */
    explicit PluginRingResize (int32_t newCapacity)
        : capacity (std::max (newCapacity, 1)),
          storage (PluginRingStorage::obtain ((size_t) capacity * sizeof (T)))
    {
    }

    /** The same for installFilled() with `fill`. */
    PluginRingResize (int32_t newCapacity, const T& fill) : PluginRingResize (newCapacity) { fillValue = fill; }

    int32_t getCapacity() const noexcept { return capacity; }

    /** Copies at most `budget` of the elements the new capacity keeps that are not copied yet,
        newest first; returns how many it copied (0: caught up). */
    int32_t copy (PluginRingBuffer<T>& live, int32_t budget) noexcept
    {
        const int64_t end = live.origin + live.count;
        if (started)
            validEnd = std::min (validEnd, live.lowestEnd);
        else
            validBegin = validEnd = end;
        started = true;
        live.lowestEnd = end;

        const int64_t wanted = std::max (live.origin, end - capacity);
        validBegin = std::max (validBegin, wanted);
        if (validEnd < validBegin)
            validBegin = validEnd = end;

        int32_t copied = 0;
        if (validEnd < end)
        {
            const int32_t n = (int32_t) std::min<int64_t> (end - validEnd, budget);
            copyRun (live, validEnd, n);
            validEnd += n;
            copied += n;
        }
        if (validBegin > wanted && copied < budget)
        {
            const int32_t n = (int32_t) std::min<int64_t> (validBegin - wanted, budget - copied);
            copyRun (live, validBegin - n, n);
            validBegin -= n;
            copied += n;
        }
        return copied;
    }

    /** Catches up and gives the ring the new storage: it then holds its newest elements that fit,
        as after setCapacity. */
    void install (PluginRingBuffer<T>& live) noexcept
    {
        copy (live, std::numeric_limits<int32_t>::max());
        const int64_t end = live.origin + live.count;
        const int64_t paddingEnd = live.origin + live.padding;
        std::swap (live.storage, storage);
        live.capacity = capacity;
        live.count = (int32_t) (end - validBegin);
        live.padding = (int32_t) std::clamp<int64_t> (paddingEnd - validBegin, 0, live.count);
        live.origin = validBegin;
        live.lowestEnd = std::min (live.lowestEnd, end);
        live.head = slotIndex (validBegin);
        live.tail = slotIndex (end);
    }

    /** install(), then the free capacity filled as fillOldest (fillValue) fills it. */
    void installFilled (PluginRingBuffer<T>& live) noexcept
    {
        install (live);
        live.fillOldest (fillValue);
    }

private:
    int32_t capacity;
    PluginRingStorage storage;
    T fillValue {};
    bool started = false;
    int64_t validBegin = 0; // the numbers copied and still as the ring holds them
    int64_t validEnd = 0;

    int32_t slotIndex (int64_t number) const noexcept
    {
        const int64_t index = number % capacity;
        return (int32_t) (index < 0 ? index + capacity : index);
    }

    void* slot (int32_t i) const noexcept { return storage.bytes() + (size_t) i * sizeof (T); }

    // Elements numbered from `first` on into the slots their numbers give, in contiguous runs;
    // the ring's padding among them is left out.
    void copyRun (const PluginRingBuffer<T>& live, int64_t first, int32_t n) noexcept
    {
        const int64_t paddingEnd = live.origin + live.padding;
        if (first < paddingEnd)
        {
            const int32_t skipped = (int32_t) std::min<int64_t> (paddingEnd - first, n);
            first += skipped;
            n -= skipped;
        }
        while (n > 0)
        {
            const int64_t fromOldest = first - live.origin;
            const int32_t source = (int32_t) ((live.head + fromOldest) % live.capacity);
            const int32_t target = slotIndex (first);
            const int32_t run = std::min ({ n, live.capacity - source, capacity - target });
            std::memcpy (slot (target), live.slot (source), (size_t) run * sizeof (T));
            first += run;
            n -= run;
        }
    }
};
