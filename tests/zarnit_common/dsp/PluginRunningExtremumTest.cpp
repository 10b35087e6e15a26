/*
 * Compares a running maximum and minimum with a brute-force model that stores each push and
 * rescans its window on each read. The random tests feed the same value to both and compare
 * straight after, so a mismatch is reported at the push where it first shows. Length changes are
 * applied to both sides in step, because shortening must drop old entries for good. The last test
 * uses small hand-made inputs to check what a reset clears and what it keeps.
 */
#include "support/Infinity.h"
#include "zarnit_common/dsp/PluginRunningExtremum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Brute-force window: every push is kept; an entry that once fell out of the window (also of a
// shortened one) never returns.
struct ReferenceExtremum
{
    bool minimum;
    std::vector<float> pushes;
    // Index of the oldest push that may still be read. It can't move back, because firstInWindow()
    // takes the larger of this bound and the one the length gives.
    size_t length, forgottenUpTo = 0;

    void push (float x)
    {
        pushes.push_back (x);
        // Storing the bound on each push keeps dropped entries out after a later lengthening. With
        // 151 pushes and the bound at 119, growing from 32 to 64 would otherwise bring back
        // entries from index 87 on.
        forgottenUpTo = firstInWindow();
    }

    size_t firstInWindow() const
    {
        const size_t n = pushes.size();
        // The test n > length comes before the subtraction because both are unsigned and the
        // difference would wrap while the window is still filling.
        return std::max (forgottenUpTo, n > length ? n - length : 0);
    }

    float read() const
    {
        const size_t n = pushes.size();
        const size_t first = firstInWindow();
        // An empty window reads as inf for a minimum and -inf for a maximum, the identities of min
        // and max.
        float best = minimum ? inf : -inf;
        for (size_t i = first; i < n; ++i)
            best = minimum ? std::min (best, pushes[i]) : std::max (best, pushes[i]);
        return best;
    }

    float allTime() const
    {
        float best = minimum ? inf : -inf;
        for (float x : pushes)
            best = minimum ? std::min (best, x) : std::max (best, x);
        return best;
    }

    void setLength (size_t newLength)
    {
        length = newLength;
        forgottenUpTo = firstInWindow();
    }
};
} // namespace

TEST (PluginRunningExtremum, MaximaAndMinimaMatchBruteForce)
{
    std::mt19937 rng (9);
    // Few distinct values so that ties are common.
    std::uniform_int_distribution<int> value (-8, 8);

    for (bool minimum : { false, true })
        for (int length : { 1, 2, 5, 64 })
        {
            PluginRunningExtremum extremum;
            minimum ? extremum.prepareMin (length, 2) : extremum.prepareMax (length, 2);
            EXPECT_EQ (minimum ? extremum.getMin (0) : extremum.getMax (0), minimum ? inf : -inf);

            ReferenceExtremum reference { minimum, {}, (size_t) length };
            for (int n = 0; n < 2000; ++n)
            {
                // Multiples of 0.25 from -2 to 2 are exact in float, so the results can be
                // compared for equality.
                const float x = (float) value (rng) * 0.25f;
                minimum ? extremum.pushMin (x, 0) : extremum.pushMax (x, 0);
                reference.push (x);

                ASSERT_EQ (minimum ? extremum.getMin (0) : extremum.getMax (0), reference.read()) << "length " << length << " push " << n;
                ASSERT_EQ (extremum.windows[0].allTime, reference.allTime());
            }
            EXPECT_EQ (extremum.windows[0].sequence, 2000);
            // Window 1 got no pushes, so it must still read as empty after 2000 pushes to window
            // 0.
            EXPECT_EQ (minimum ? extremum.getMin (1) : extremum.getMax (1), minimum ? inf : -inf);
        }
}

// Halving forgets entries older than the new length but keeps the latest sample; growing back
// keeps what was retained and stays correct from there on.
TEST (PluginRunningExtremum, LengthChangesKeepTheRecentEntries)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);

    PluginRunningExtremum extremum;
    extremum.prepareMax (64, 1);
    ReferenceExtremum reference { false, {}, 64 };

    const auto pushSome = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const float x = value (rng);
            extremum.pushMax (x, 0);
            reference.push (x);
            ASSERT_EQ (extremum.getMax (0), reference.read()) << "push " << reference.pushes.size();
        }
    };

    pushSome (100);
    // The largest value sits at the oldest end of the window, then the length halves.
    extremum.pushMax (5.0f, 0);
    reference.push (5.0f);
    // That makes 141 pushes with the 5.0 at index 100. A window of 64 starts at index 77 and still
    // holds it; one of 32 starts at 109 and has lost it.
    pushSome (40);

    extremum.setLength (32);
    reference.setLength (32);
    EXPECT_EQ (extremum.getMax (0), reference.read());
    EXPECT_LT (extremum.getMax (0), 5.0f);
    EXPECT_GE (extremum.getMax (0), reference.pushes.back());

    pushSome (10);
    extremum.setLength (64);
    reference.setLength (64);
    EXPECT_EQ (extremum.getMax (0), reference.read());
    // 200 pushes are more than the length of 64, so the window fills up again and slides past
    // everything kept from before the change.
    pushSome (200);
}

TEST (PluginRunningExtremum, ResetRestartsWindowsAndAllTime)
{
    PluginRunningExtremum peaks;
    peaks.prepareMax (4, 2);
    for (float x : { 0.5f, 2.0f, 1.0f })
        peaks.pushMax (x, 1);

    peaks.reset();
    EXPECT_EQ (peaks.getMax (1), -inf);
    EXPECT_EQ (peaks.windows[1].allTime, -inf);
    EXPECT_EQ (peaks.windows[1].sequence, 0);
    // A reset without an argument keeps the length, while reset (2) below also replaces it.
    EXPECT_EQ (peaks.length, 4);

    PluginRunningExtremum floors;
    floors.prepareMin (4, 1);
    floors.pushMin (-3.0f, 0);
    floors.reset (2);
    EXPECT_EQ (floors.getMin (0), inf);
    EXPECT_EQ (floors.windows[0].allTime, inf);
    EXPECT_EQ (floors.length, 2);

    for (float x : { 1.0f, 3.0f, 2.0f })
        floors.pushMin (x, 0);
    // The window of two holds 3 and 2. The 1 has left it but remains the all-time minimum.
    EXPECT_EQ (floors.getMin (0), 2.0f);
    EXPECT_EQ (floors.windows[0].allTime, 1.0f);
}
