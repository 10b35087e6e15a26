/*
 * Checks that a LoudnessWindowCopy ends up with the same values as the ring it follows while
 * copying no more than it has to. Each test fills a ring and passes it to update() with a
 * generation number and a budget of values; reserve() follows the first update, which has no
 * storage yet. Ring and copy are then flattened to vectors and compared.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/metering/LoudnessWindowCopy.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
std::vector<float> valuesOf (const PluginRingBuffer<float>& ring)
{
    std::vector<float> values;
    for (int i = 0; i < ring.count; ++i)
        values.push_back (ring.at (i));
    return values;
}

// Reads the copy through runs(), then checks that size() and at() describe the same sequence, so
// each comparison covers both ways of reading.
std::vector<float> valuesOf (const LoudnessWindowCopy& copy)
{
    std::vector<float> values;
    const auto runs = copy.runs();
    for (int i = 0; i < runs.size(); ++i)
        values.push_back (runs[i]);
    EXPECT_EQ ((int) values.size(), copy.size());
    for (int i = 0; i < copy.size(); ++i)
        EXPECT_EQ (copy.at (i), values[(size_t) i]);
    return values;
}

// Brings the copy up to date as a frame does: storage off the lock, then holds of bounded work.
int catchUp (LoudnessWindowCopy& copy, const PluginRingBuffer<float>& ring, uint64_t generation, int budget)
{
    int copied = copy.update (ring, generation, budget);
    // The cap of 1000 holds ends the loop for a copy that never becomes current, instead of
    // hanging the test.
    for (int hold = 0; hold < 1000 && ! copy.isCurrent(); ++hold)
    {
        copy.reserve();
        copied += copy.update (ring, generation, budget);
    }
    return copied;
}

TEST (LoudnessWindowCopy, FollowsAWindowWithOnlyWhatItGained)
{
    // A history window: padded with missing values, then values pushed past its wrap.
    PluginRingBuffer<float> ring;
    ring.setCapacity (50);
    // The ring starts as 50 missing values; the 30 pushes leave 20 of them, then 0 to 29, which
    // makes the 50 values the whole copy must take.
    ring.fillOldest (minusInfinity);
    for (int i = 0; i < 30; ++i)
        ring.push ((float) i);

    LoudnessWindowCopy copy;
    EXPECT_EQ (copy.update (ring, 1, 1000), 0);
    EXPECT_TRUE (copy.needsStorage()) << "the storage is sized off the lock first";
    copy.reserve();
    EXPECT_EQ (catchUp (copy, ring, 1, 1000), 50);
    EXPECT_EQ (valuesOf (copy), valuesOf (ring));

    // Twenty frames of 7 are 140 pushes, almost three times the capacity, so the gained values
    // also straddle the wrap.
    for (int frame = 0; frame < 20; ++frame)
    {
        for (int i = 0; i < 7; ++i)
            ring.push ((float) (100 + frame * 7 + i));
        EXPECT_EQ (copy.update (ring, 1, 1000), 7) << "a frame copies what the window gained, not the window";
        ASSERT_TRUE (copy.isCurrent());
        ASSERT_EQ (valuesOf (copy), valuesOf (ring)) << "frame " << frame;
    }
    EXPECT_EQ (copy.update (ring, 1, 1000), 0) << "nothing new, nothing copied";

    // A window evicting before each push (as the histograms expire) moves on the same way.
    ring.popFront();
    // The count is back at 50 after this push, so length alone does not show the gain.
    ring.push (-5.0f);
    EXPECT_EQ (copy.update (ring, 1, 1000), 1);
    EXPECT_EQ (valuesOf (copy), valuesOf (ring));
}

TEST (LoudnessWindowCopy, AWholeCopyInBoundedStepsTakesInWhatArrivesBetweenThem)
{
    PluginRingBuffer<float> ring;
    ring.setCapacity (1000);
    for (int i = 0; i < 1000; ++i)
        ring.push ((float) i);

    LoudnessWindowCopy copy;
    copy.update (ring, 7, 64);
    copy.reserve();
    int holds = 0;
    // 1000 values at up to 64 per update need at least 16 updates (15 cover 960), and the 5 pushed
    // after each add to that.
    for (; holds < 100 && ! copy.isCurrent(); ++holds)
    {
        EXPECT_LE (copy.update (ring, 7, 64), 64);
        for (int i = 0; i < 5; ++i)
            ring.push ((float) (5000 + holds * 5 + i));   // the lock was released between holds
    }
    copy.update (ring, 7, 64);
    ASSERT_TRUE (copy.isCurrent());
    EXPECT_GT (holds, 15) << "never more than the budget per hold";
    EXPECT_EQ (valuesOf (copy), valuesOf (ring));
}

TEST (LoudnessWindowCopy, IsMadeAfreshWhenTheWindowChangedUnderIt)
{
    struct Case
    {
        const char* what;
        void (*change) (PluginRingBuffer<float>&);
        uint64_t generation;
    };
    // Only the first case changes the generation; the other two keep 1 and must be recognised from
    // the ring itself. The first also ends with the 40 values it began with, so its count gives no
    // hint.
    const Case cases[] = {
        { "emptied and refilled past its old length by a new preparation",
          [] (PluginRingBuffer<float>& r)
          {
              r.clear();
              for (int i = 0; i < 40; ++i)
                  r.push (-(float) i);
          },
          2 },
        { "grown (the new values are missing values at the oldest end)",
          [] (PluginRingBuffer<float>& r)
          {
              r.setCapacity (60);
              r.fillOldest (minusInfinity);
          },
          1 },
        { "emptied without a new preparation",
          [] (PluginRingBuffer<float>& r)
          {
              r.clear();
              r.push (9.0f);
          },
          1 },
    };
    for (const auto& c : cases)
    {
        PluginRingBuffer<float> ring;
        ring.setCapacity (40);
        for (int i = 0; i < 40; ++i)
            ring.push ((float) i);
        LoudnessWindowCopy copy;
        catchUp (copy, ring, 1, 1000);
        c.change (ring);
        catchUp (copy, ring, c.generation, 1000);
        EXPECT_EQ (valuesOf (copy), valuesOf (ring)) << c.what;
    }
}
}
