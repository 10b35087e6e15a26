#include "zarnit_common/dsp/PluginRingResize.h"
#include "zarnit_common/dsp/PluginRunningExtremum.h"
#include "zarnit_common/dsp/PluginRunningSum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
std::vector<int> ringContents (const PluginRingBuffer<int>& ring)
{
    std::vector<int> seen;
    for (int32_t i = 0; i < ring.count; ++i)
        seen.push_back (ring.at (i));
    return seen;
}

// The ring keeps being used between the steps of a resize, as other threads use it between the
// resizing thread's turns at the lock: pushes past full, pops at both ends, clears and fills. At
// install the ring must be what setCapacity (and fillOldest) would make of it at that moment, and
// go on behaving the same.
TEST (PluginRingResize, EndsAsSetCapacityAtInstallWhateverHappenedBetweenSteps)
{
    struct Case
    {
        int from;
        int to;
        bool filled;
        int budget;
    };
    const Case cases[] = {
        { 40, 100, false, 3 }, { 100, 40, false, 3 }, { 40, 100, true, 5 }, { 100, 40, true, 5 },
        { 64, 64, true, 7 },   { 1, 9, true, 1 },     { 9, 1, false, 1 },   { 300, 1000, true, 64 },
    };
    std::mt19937 random (20);
    for (const auto& c : cases)
        for (int round = 0; round < 40; ++round)
        {
            PluginRingBuffer<int> live;
            live.setCapacity (c.from);
            int next = 1;
            for (int i = std::uniform_int_distribution<int> (0, 3 * c.from) (random); i > 0; --i)
                live.push (next++);

            PluginRingResize<int> resize = c.filled ? PluginRingResize<int> (c.to, -1) : PluginRingResize<int> (c.to);
            const int steps = std::uniform_int_distribution<int> (0, 60) (random);
            for (int s = 0; s < steps; ++s)
            {
                resize.copy (live, c.budget);
                switch (std::uniform_int_distribution<int> (0, 19) (random))
                {
                    case 0: live.clear(); break;
                    case 1: live.fillOldest (-2); break;
                    case 2: case 3: case 4: if (live.count > 0) live.popBack(); break;
                    case 5: case 6: case 7: if (live.count > 0) live.popFront(); break;
                    default: live.push (next++); break;
                }
            }

            PluginRingBuffer<int> expected (live);
            expected.setCapacity (c.to);
            if (c.filled)
            {
                expected.fillOldest (-1);
                resize.installFilled (live);
            }
            else
                resize.install (live);

            const auto label = ::testing::Message() << c.from << " -> " << c.to << ", round " << round;
            ASSERT_EQ (live.capacity, expected.capacity) << label;
            ASSERT_EQ (ringContents (live), ringContents (expected)) << label;
            for (int i = 0; i < c.to + 3; ++i)
            {
                live.push (next);
                expected.push (next++);
            }
            ASSERT_EQ (ringContents (live), ringContents (expected)) << label << ", pushed on";
        }
}

// The running sum and extremum sets through a resize in steps, with values arriving between the
// steps only before the first one: the same bits as setLength at install.
TEST (PluginRingResize, RunningSumsAndExtremaMatchSetLength)
{
    for (const auto& [from, to] : { std::pair { 500, 120 }, std::pair { 120, 500 } })
    {
        PluginRunningSum sums, expectedSums;
        PluginRunningExtremum maxima, expectedMaxima;
        sums.prepare (from, 2);
        maxima.prepareMax (from, 2);
        std::mt19937 random (7);
        std::normal_distribution<double> value (-23.0, 6.0);
        for (int i = 0; i < 3 * from; ++i)
            for (int w = 0; w < 2; ++w)
            {
                const double v = i % 17 == 0 ? -std::numeric_limits<double>::infinity() : value (random);
                sums.push (v, w);
                maxima.pushMax ((float) v, w);
            }
        sums.resync (from / 3); // values a resync dropped must not leave the sum again
        expectedSums = sums;
        expectedMaxima = maxima;
        expectedSums.setLength (to);
        expectedMaxima.setLength (to);

        PluginRunningSumResize sumResize (2, to);
        PluginRunningExtremumResize maximumResize (2, to);
        while (sumResize.step (sums, 37) + maximumResize.step (maxima, 37) > 0)
        {
        }
        sumResize.install (sums);
        maximumResize.install (maxima);

        for (int w = 0; w < 2; ++w)
        {
            const auto& window = sums.windows[(size_t) w];
            const auto& expected = expectedSums.windows[(size_t) w];
            EXPECT_EQ (window.sum, expected.sum) << from << " -> " << to;
            EXPECT_EQ (window.warmup, expected.warmup);
            EXPECT_EQ (window.count, expected.count);
            EXPECT_EQ (maxima.getMax (w), expectedMaxima.getMax (w));
            EXPECT_EQ (maxima.windows[(size_t) w].count, expectedMaxima.windows[(size_t) w].count);
        }
        for (int i = 0; i < to + 5; ++i)
        {
            sums.push (i * 0.25, 0);
            expectedSums.push (i * 0.25, 0);
            maxima.pushMax (-(float) i, 0);
            expectedMaxima.pushMax (-(float) i, 0);
            ASSERT_EQ (sums.windows[0].sum, expectedSums.windows[0].sum) << from << " -> " << to << ", push " << i;
            ASSERT_EQ (maxima.getMax (0), expectedMaxima.getMax (0));
        }
    }
}
} // namespace
