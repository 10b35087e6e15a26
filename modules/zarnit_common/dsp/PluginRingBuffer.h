#pragma once

#include "zarnit_common/dsp/PluginRingStorage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

/** Fixed-capacity ring: head is the oldest element, tail the next write position. A push into a
    full ring overwrites the oldest element. Only setCapacity and copying allocate.

    The storage is not cleared: an element exists from its push on, and every read (front, back,
    at) is of one of the `count` pushed elements, so no reader sees a slot that was never
    written. A change of capacity therefore costs the elements kept, not the capacity, and
    capacity that has not filled yet stays out of resident memory. The same holds for padding
    (fillOldest): the padding elements are the oldest ones and all equal, so the ring reads them
    from one value it keeps instead of writing them into the storage. */
template <typename T>
struct PluginRingBuffer
{
    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                   "elements are copied as bytes and never destroyed");
    static_assert (alignof (T) <= alignof (std::max_align_t), "storage is aligned for any scalar");

    int32_t capacity = 0;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;
    // Where the elements stand in the sequence of everything ever pushed: `origin` numbers the
    // oldest element (pushes past a full ring and pops from the front move it on), and
    // `lowestEnd` is the lowest the end (origin + count) has been since a PluginRingResize last
    // looked. Elements numbered from lowestEnd on may have been rewritten since; the older ones
    // still held are as they were. This lets a resize copy a live ring in steps.
    int64_t origin = 0;
    int64_t lowestEnd = 0;

    PluginRingBuffer() = default;
    PluginRingBuffer (const PluginRingBuffer& other) { copyFrom (other); }
    PluginRingBuffer (PluginRingBuffer&& other) noexcept { swap (other); }
    PluginRingBuffer& operator= (const PluginRingBuffer& other)
    {
        if (this != &other)
        {
            PluginRingBuffer copy (other);
            swap (copy);
        }
        return *this;
    }
    PluginRingBuffer& operator= (PluginRingBuffer&& other) noexcept
    {
        PluginRingBuffer taken (std::move (other));
        swap (taken);
        return *this;
    }

    void push (const T& value) noexcept
    {
        if (capacity <= 0)
            return;

        ::new (slot (tail)) T (value);
        tail = next (tail);

        if (count < capacity)
            ++count;
        else
        {
            // The oldest element's slot took the new one.
            head = tail;
            ++origin;
            if (padding > 0)
                --padding;
        }
    }

    const T& front() const noexcept { return padding > 0 ? padValue : element (head); }
    const T& back() const noexcept { return count > padding ? element (previous (tail)) : padValue; }

    /** Element `i` counted from the oldest. */
    const T& at (int32_t i) const noexcept
    {
        if (i < padding)
            return padValue;
        const int32_t index = head + i;
        return element (index < capacity ? index : index - capacity);
    }

    /** Elements first .. first + n - 1 counted from the oldest (all held) into `destination`,
        as at() reads them, in at most two contiguous runs. */
    void copyOut (int32_t first, int32_t n, T* destination) const noexcept
    {
        for (; n > 0 && first < padding; --n, ++first)
            *destination++ = padValue;
        if (n <= 0)
            return;
        const int32_t start = head + first < capacity ? head + first : head + first - capacity;
        const int32_t run = n < capacity - start ? n : capacity - start;
        std::memcpy (static_cast<void*> (destination), slot (start), (size_t) run * sizeof (T));
        std::memcpy (static_cast<void*> (destination + run), slot (0), (size_t) (n - run) * sizeof (T));
    }

    void popFront() noexcept
    {
        if (padding > 0)
            --padding;
        head = next (head);
        --count;
        ++origin;
    }

    void popBack() noexcept
    {
        tail = previous (tail);
        --count;
        if (padding > count)
            padding = count;
        lowerEnd();
    }

    /** Fills the free capacity with `value` as the oldest elements: the ring becomes full and the
        elements it held follow in their order. Writes nothing unless padding of another value is
        held already. */
    void fillOldest (const T& value) noexcept
    {
        if (padding > 0 && std::memcmp (&padValue, &value, sizeof (T)) != 0)
            writePadding();
        std::memcpy (&padValue, &value, sizeof (T));
        padding += capacity - count;
        markOldestFilled();
    }

    /** The storage the next pushes write first that is not yet handed out for prefaulting, when
        less than `leadBytes` of it is left (PluginRingStorage::takeToPrefault): pushes write the
        slots from `tail` on. */
    PluginRingStorage::Range takeToPrefault (size_t leadBytes) noexcept
    {
        return storage.takeToPrefault ((size_t) tail * sizeof (T), leadBytes);
    }

    void clear() noexcept
    {
        head = tail = count = 0;
        padding = 0;
        lowerEnd();
    }

    /** Changes the capacity keeping the elements in order (the newest ones when fewer fit).
        Takes its storage from the thread's PluginRingStorageReserve when one is in scope, and
        hands the old storage to it; allocates otherwise. The same capacity changes nothing. */
    void setCapacity (int32_t newCapacity)
    {
        newCapacity = newCapacity > 0 ? newCapacity : 0;
        if (newCapacity == capacity)
            return;
        const int32_t kept = count < newCapacity ? count : newCapacity;
        const int32_t keptPadding = kept - (count - padding) > 0 ? kept - (count - padding) : 0;

        PluginRingStorage resized = PluginRingStorage::obtain ((size_t) newCapacity * sizeof (T));
        copyNewest (kept - keptPadding, resized.bytes() + (size_t) keptPadding * sizeof (T));

        std::swap (storage, resized);
        origin += count - kept;
        capacity = newCapacity;
        count = kept;
        padding = keptPadding;
        head = 0;
        tail = newCapacity > 0 ? kept % newCapacity : 0;
    }

private:
    PluginRingStorage storage;
    // The oldest `padding` elements are padValue; their slots hold nothing.
    int32_t padding = 0;
    T padValue {};

    template <typename>
    friend class PluginRingResize;

    // The free capacity now holds elements older than the oldest one: the ring is full.
    void markOldestFilled() noexcept
    {
        const int32_t free = capacity - count;
        head = tail;
        count = capacity;
        // The new oldest elements take numbers that elements popped before may have had: nothing
        // held counts as unchanged.
        if (free > 0)
        {
            origin -= free;
            lowestEnd = lowestEnd < origin ? lowestEnd : origin;
        }
    }

    // Writes the padding into its slots: it then holds elements like any other.
    void writePadding() noexcept
    {
        for (int32_t i = 0; i < padding; ++i)
            ::new (slot (head + i < capacity ? head + i : head + i - capacity)) T (padValue);
        padding = 0;
    }

    void lowerEnd() noexcept
    {
        if (origin + count < lowestEnd)
            lowestEnd = origin + count;
    }

    void* slot (int32_t i) const noexcept { return storage.bytes() + (size_t) i * sizeof (T); }
    const T& element (int32_t i) const noexcept { return *std::launder (static_cast<const T*> (slot (i))); }

    // The newest `n` elements, oldest first, into `destination`: at most two contiguous runs.
    void copyNewest (int32_t n, std::byte* destination) const noexcept
    {
        if (n <= 0)
            return;
        const int32_t first = head + (count - n) < capacity ? head + (count - n) : head + (count - n) - capacity;
        const int32_t run = n < capacity - first ? n : capacity - first;
        std::memcpy (destination, slot (first), (size_t) run * sizeof (T));
        std::memcpy (destination + (size_t) run * sizeof (T), slot (0), (size_t) (n - run) * sizeof (T));
    }

    void copyFrom (const PluginRingBuffer& other)
    {
        storage = PluginRingStorage::obtain ((size_t) other.capacity * sizeof (T));
        other.copyNewest (other.count - other.padding, storage.bytes() + (size_t) other.padding * sizeof (T));
        capacity = other.capacity;
        count = other.count;
        padding = other.padding;
        padValue = other.padValue;
        origin = other.origin;
        lowestEnd = other.lowestEnd;
        head = 0;
        tail = capacity > 0 ? count % capacity : 0;
    }

    void swap (PluginRingBuffer& other) noexcept
    {
        std::swap (storage, other.storage);
        std::swap (capacity, other.capacity);
        std::swap (head, other.head);
        std::swap (tail, other.tail);
        std::swap (count, other.count);
        std::swap (origin, other.origin);
        std::swap (lowestEnd, other.lowestEnd);
        std::swap (padding, other.padding);
        std::swap (padValue, other.padValue);
    }

    int32_t next (int32_t i) const noexcept { return i + 1 == capacity ? 0 : i + 1; }
    int32_t previous (int32_t i) const noexcept { return i == 0 ? capacity - 1 : i - 1; }
};
