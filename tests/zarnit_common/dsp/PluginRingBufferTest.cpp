#include "zarnit_common/dsp/PluginRingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The ring's contents, oldest first, as its readers see them.
std::deque<int> contents (const PluginRingBuffer<int>& ring)
{
    std::deque<int> seen;
    for (int32_t i = 0; i < ring.count; ++i)
        seen.push_back (ring.at (i));
    if (ring.count > 0)
    {
        EXPECT_EQ (ring.front(), seen.front());
        EXPECT_EQ (ring.back(), seen.back());
    }
    // The bulk read gives what at() gives, from the oldest and from inside the ring.
    std::vector<int> copied ((size_t) ring.count);
    ring.copyOut (0, ring.count, copied.data());
    EXPECT_TRUE (std::equal (copied.begin(), copied.end(), seen.begin()));
    const int32_t first = ring.count / 3;
    ring.copyOut (first, ring.count - first, copied.data());
    EXPECT_TRUE (std::equal (seen.begin() + first, seen.end(), copied.begin()));
    return seen;
}

// Random pushes, pops, resizes, fills, copies and moves against a deque that keeps the newest
// `capacity` values: wrapped rings resized both ways keep their newest elements in order.
TEST (PluginRingBuffer, FollowsABoundedQueueThroughResizesCopiesAndMoves)
{
    std::mt19937 rng (20261219);
    PluginRingBuffer<int> ring;
    std::deque<int> expected;
    int32_t capacity = 0, next = 0;

    for (int step = 0; step < 20000; ++step)
    {
        const int action = (int) (rng() % 100);
        if (action < 60)
        {
            ring.push (++next);
            if (capacity > 0)
            {
                expected.push_back (next);
                if ((int32_t) expected.size() > capacity)
                    expected.pop_front();
            }
        }
        else if (action < 70 && ! expected.empty())
        {
            ring.popFront();
            expected.pop_front();
        }
        else if (action < 78 && ! expected.empty())
        {
            ring.popBack();
            expected.pop_back();
        }
        else if (action < 90)
        {
            capacity = (int32_t) (rng() % 40);
            ring.setCapacity (capacity);
            while ((int32_t) expected.size() > capacity)
                expected.pop_front();
        }
        else if (action < 93)
        {
            ring.fillOldest (0);
            while ((int32_t) expected.size() < capacity)
                expected.push_front (0);
        }
        else if (action < 96)
        {
            PluginRingBuffer<int> copy (ring);
            ring.push (-1); // the copy owns its elements
            ring = copy;
        }
        else
        {
            PluginRingBuffer<int> moved (std::move (ring));
            EXPECT_EQ (ring.capacity, 0);
            ring = std::move (moved);
        }
        ASSERT_EQ (ring.capacity, capacity);
        ASSERT_EQ (contents (ring), expected) << "step " << step;
    }
}

// Padding of one value, then of another after some of it was popped and pushed over: each
// padded element keeps its value through pops at both ends, resizes both ways and copies.
TEST (PluginRingBuffer, PaddingOfTwoValuesKeepsEachWhereItWasFilled)
{
    PluginRingBuffer<int> ring;
    ring.setCapacity (6);
    ring.push (1);
    ring.fillOldest (-1);
    ring.push (2);
    ring.push (3); // two of the -1 padding pushed over
    ring.popFront();
    ring.popBack();
    EXPECT_EQ (contents (ring), (std::deque<int> { -1, -1, 1, 2 }));

    ring.fillOldest (-2);
    EXPECT_EQ (contents (ring), (std::deque<int> { -2, -2, -1, -1, 1, 2 }));

    ring.setCapacity (9);
    ring.fillOldest (-2);
    const PluginRingBuffer<int> copy (ring);
    EXPECT_EQ (contents (copy), (std::deque<int> { -2, -2, -2, -2, -2, -1, -1, 1, 2 }));

    ring.setCapacity (3);
    EXPECT_EQ (contents (ring), (std::deque<int> { -1, 1, 2 }));
    for (int i = 0; i < 3; ++i)
        ring.popBack();
    ring.push (4);
    EXPECT_EQ (contents (ring), (std::deque<int> { 4 }));
}

// Resizing inside a reserve's scope takes the provided blocks and keeps the replaced ones until
// the reserve goes; a size it was not given is allocated and counted.
TEST (PluginRingStorageReserve, ServesResizesAndKeepsReplacedStorage)
{
    PluginRingBuffer<int> ring;
    ring.setCapacity (8);
    for (int i = 1; i <= 12; ++i)
        ring.push (i);

    {
        PluginRingStorageReserve reserve;
        reserve.provide (16 * sizeof (int), 1);
        {
            const PluginRingStorageReserve::Scope scope (reserve);
            ring.setCapacity (16);
            EXPECT_EQ (reserve.getMisses(), 0);
            EXPECT_EQ (reserve.getKeptCount(), 1);
            ring.setCapacity (16);
            EXPECT_EQ (reserve.getKeptCount(), 1) << "the same capacity changes nothing";
            ring.setCapacity (4);
            EXPECT_EQ (reserve.getMisses(), 1);
            EXPECT_EQ (reserve.getKeptCount(), 2);
        }
        ring.setCapacity (5); // outside the scope: allocated and freed on this thread
        EXPECT_EQ (reserve.getMisses(), 1);
        EXPECT_EQ (reserve.getKeptCount(), 2);
    }
    EXPECT_EQ (contents (ring), (std::deque<int> { 9, 10, 11, 12 }));
}
} // namespace

// A long ring's storage is mapped and untouched: the pages its next pushes write are handed out
// once, ahead of the pushes by the lead, and prefaulting them makes them resident without changing
// what the ring holds.
TEST (PluginRingPrefault, MakesTheStorageAheadOfTheNextPushesResident)
{
    constexpr size_t lead = 32 * 1024;
    const size_t mappedBefore = PluginRingStorage::getMappedBytes();
    PluginRingBuffer<float> ring;
    ring.setCapacity (1 << 20);
    for (int i = 0; i < 100; ++i)
        ring.push ((float) i);
    const auto first = ring.takeToPrefault (lead);
    if (PluginRingStorage::getMappedBytes() == mappedBefore)
    {
        // Storage from the general allocator (as under AddressSanitizer) is never handed out.
        EXPECT_EQ (first.size, 0u);
        return;
    }
    ASSERT_EQ (first.size, 100 * sizeof (float) + 2 * lead);
    EXPECT_EQ (ring.takeToPrefault (lead).size, 0u) << "what was handed out is not handed out again";

    PluginRingPrefault prefault;
    ASSERT_TRUE (prefault.add (first));
    prefault.prefault();
    EXPECT_EQ (prefault.size(), 0);
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    std::vector<unsigned char> resident ((first.size + page - 1) / page);
    ASSERT_EQ (mincore (first.begin, first.size, resident.data()), 0);
    EXPECT_TRUE (std::all_of (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) != 0; }));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (ring.at (i), (float) i);

    // Once less than the lead is left ahead of the pushes, the storage after it follows.
    while ((size_t) ring.count * sizeof (float) + lead <= first.size)
        ring.push (0.0f);
    const auto next = ring.takeToPrefault (lead);
    EXPECT_EQ (next.begin, first.begin + first.size);
    EXPECT_GT (next.size, 0u);
}
