#include "zarnit_common/dsp/PluginRingBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <utility>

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
