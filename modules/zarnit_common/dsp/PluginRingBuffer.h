#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Fixed-capacity ring: head is the oldest element, tail the next write position. A push into a
    full ring overwrites the oldest element. Only setCapacity allocates. */
template <typename T>
struct PluginRingBuffer
{
    std::vector<T> storage;
    int32_t capacity = 0;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;

    void push (const T& value) noexcept
    {
        if (capacity <= 0)
            return;

        storage[(size_t) tail] = value;
        tail = next (tail);

        if (count < capacity)
            ++count;
        else
            head = tail;
    }

    const T& front() const noexcept { return storage[(size_t) head]; }
    const T& back() const noexcept { return storage[(size_t) previous (tail)]; }

    /** Element `i` counted from the oldest. */
    const T& at (int32_t i) const noexcept { return storage[(size_t) ((head + i) % capacity)]; }

    void popFront() noexcept
    {
        head = next (head);
        --count;
    }

    void popBack() noexcept
    {
        tail = previous (tail);
        --count;
    }

    void clear() noexcept
    {
        head = tail = count = 0;
    }

    /** Changes the capacity keeping the elements in order (the newest ones when fewer fit). Allocates. */
    void setCapacity (int32_t newCapacity)
    {
        newCapacity = newCapacity > 0 ? newCapacity : 0;
        const int32_t kept = count < newCapacity ? count : newCapacity;

        std::vector<T> resized ((size_t) newCapacity);
        for (int32_t i = 0; i < kept; ++i)
            resized[(size_t) i] = at (count - kept + i);

        storage.swap (resized);
        capacity = newCapacity;
        count = kept;
        head = 0;
        tail = newCapacity > 0 ? kept % newCapacity : 0;
    }

private:
    int32_t next (int32_t i) const noexcept { return i + 1 == capacity ? 0 : i + 1; }
    int32_t previous (int32_t i) const noexcept { return i == 0 ? capacity - 1 : i - 1; }
};
