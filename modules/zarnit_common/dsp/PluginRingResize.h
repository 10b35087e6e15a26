#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

/** Moves a ring that other threads go on using into storage of another capacity without holding
    their lock for a time that grows with the ring. The storage is allocated (and, for rings that
    fillOldest pads, filled) when the resize is made, off the lock; copy() then copies a bounded
    number of elements per call under the lock, and install() copies what changed since the last
    call and swaps the storage in. The ring ends exactly as setCapacity (and fillOldest) would have
    left it at the moment of install(); its old storage is freed with the resize, off the lock.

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

    /** The same with every slot holding `fill`, for installFilled(). */
    PluginRingResize (int32_t newCapacity, const T& fill) : PluginRingResize (newCapacity)
    {
        for (int32_t i = 0; i < capacity; ++i)
            ::new (slot (i)) T (fill);
        fillValue = fill;
    }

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
        std::swap (live.storage, storage);
        live.capacity = capacity;
        live.count = (int32_t) (end - validBegin);
        live.origin = validBegin;
        live.lowestEnd = std::min (live.lowestEnd, end);
        live.head = slotIndex (validBegin);
        live.tail = slotIndex (end);
    }

    /** install(), then the free capacity filled as fillOldest (fillValue) fills it. Only slots
        written here since hold anything else: the others still hold the fill. */
    void installFilled (PluginRingBuffer<T>& live) noexcept
    {
        install (live);
        const int64_t end = live.origin + live.count;
        const int64_t padding = end - capacity; // the number the oldest fill takes
        const int64_t freeCount = capacity - live.count;
        // Slots written for elements dropped since: a fill slot unless a kept element took it.
        const auto refill = [&] (int64_t from, int64_t to)
        {
            for (int64_t n = from; n < to; ++n)
            {
                const int64_t fromPadding = (n - padding) % capacity;
                if ((fromPadding < 0 ? fromPadding + capacity : fromPadding) < freeCount)
                    ::new (live.slot (slotIndex (n))) T (fillValue);
            }
        };
        refill (std::max (lowestWritten, live.origin - capacity), live.origin);
        refill (end, std::min (highestWritten + 1, end + capacity));
        live.markOldestFilled();
    }

private:
    int32_t capacity;
    PluginRingStorage storage;
    T fillValue {};
    bool started = false;
    int64_t validBegin = 0; // the numbers copied and still as the ring holds them
    int64_t validEnd = 0;
    int64_t lowestWritten = std::numeric_limits<int64_t>::max();
    int64_t highestWritten = std::numeric_limits<int64_t>::min();

    int32_t slotIndex (int64_t number) const noexcept
    {
        const int64_t index = number % capacity;
        return (int32_t) (index < 0 ? index + capacity : index);
    }

    void* slot (int32_t i) const noexcept { return storage.bytes() + (size_t) i * sizeof (T); }

    // Elements numbered from `first` on into the slots their numbers give, in contiguous runs.
    void copyRun (const PluginRingBuffer<T>& live, int64_t first, int32_t n) noexcept
    {
        if (n <= 0)
            return;
        lowestWritten = std::min (lowestWritten, first);
        highestWritten = std::max (highestWritten, first + n - 1);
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
