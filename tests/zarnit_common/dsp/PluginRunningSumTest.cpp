/*
 * Checks running sums over sliding windows against sums computed afresh from stored values. One
 * test re-adds the window after each push, and another drives a reference model through a long
 * random mix of pushes, length changes, resyncs and resets. Besides the windowed sum, the checks
 * follow a total and a push count that go on growing when values leave the window, until a resync
 * or reset sets them anew. Infinite values and a zero length get small tests of their own.
 */
#include "zarnit_common/dsp/PluginRunningSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

namespace
{
std::vector<double> uniformValues (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (0.0, 1.0);
    std::vector<double> v (count);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Reference window: keeps every value and re-sums the covered ones on demand.
struct ReferenceWindow
{
    std::deque<double> values; // ring contents, oldest first
    // The covered values are the newest ones that belong to the sum. After a resync there can be
    // fewer of them than the ring holds, so values.size() can't stand in for this count.
    size_t capacity = 0, covered = 0;
    double total = 0.0, pushes = 0.0;

    // Infinities take a place in the window and count as pushes but stay out of both sums, since
    // subtracting one later would give NaN.
    static bool counts (double x) { return ! std::isinf (x); }

    void push (double x)
    {
        if (capacity == 0)
            return;
        values.push_back (x);
        if (values.size() > capacity)
            values.pop_front();
        // Coverage grows by one per push up to the capacity, so values dropped by a resync stay
        // out of the sum. With ten values held and three covered, the next push covers four: those
        // three and the new one.
        covered = std::min (covered + 1, capacity);
        if (counts (x))
            total += x;
        pushes += 1.0;
    }

    void setLength (size_t length)
    {
        while (values.size() > length)
            values.pop_front();
        capacity = length;
        // Coverage has to shrink with the ring, otherwise values.size() - covered in sum() would
        // wrap below zero.
        covered = std::min (covered, length);
    }

    void resync (size_t keep)
    {
        covered = std::min (values.size(), keep);
        // The total restarts from the values still covered, so covered must be set before sum() is
        // called.
        total = sum();
        // The push count becomes keep even when fewer values are held: with five values and keep =
        // 8, five are covered and pushes is 8.
        pushes = (double) keep;
    }

    void reset()
    {
        // Only the contents and counters go; the capacity stays, so the window can be filled again
        // at once.
        values.clear();
        covered = 0;
        total = pushes = 0.0;
    }

    double sum() const
    {
        double s = 0.0;
        for (size_t i = values.size() - covered; i < values.size(); ++i)
            if (counts (values[i]))
                s += values[i];
        return s;
    }
};

void expectMatches (const PluginRunningSumWindow& window, const ReferenceWindow& reference, const char* step)
{
    // The sums are compared with a tolerance because adding and subtracting in another order
    // rounds differently. The counts are whole numbers and must match exactly.
    ASSERT_NEAR (window.sum, reference.sum(), 1e-9) << step;
    ASSERT_NEAR (window.total, reference.total, 1e-9) << step;
    ASSERT_EQ (window.pushes, reference.pushes) << step;
    ASSERT_EQ ((size_t) window.count, reference.values.size()) << step;
}
} // namespace

// Sums of the last `length` values (all values while fewer were pushed), then a restart through
// resync (0) that must forget the first run completely.
TEST (PluginRunningSum, SumsMatchDirectSumsAcrossARestart)
{
    // 4410 values slide even the longest window, 882, through its full length five times.
    const auto values = uniformValues (4410, 42);

    for (int length : { 2, 4, 7, 441, 882 })
    {
        PluginRunningSum sums;
        sums.prepare (length, 2);

        for (int run = 0; run < 2; ++run)
        {
            double total = 0.0;
            for (size_t n = 0; n < values.size(); ++n)
            {
                sums.push (values[n], 1);
                total += values[n];

                // Index of the oldest value in the window: for length 7 and n = 9 it is 3, and
                // indices 3 to 9 are seven values. The comparison guards the unsigned subtraction
                // while the window fills.
                const size_t first = n + 1 > (size_t) length ? n + 1 - (size_t) length : 0;
                double direct = 0.0;
                for (size_t i = first; i <= n; ++i)
                    direct += values[i];

                const auto& w = sums.windows[1];
                ASSERT_NEAR (w.sum, direct, 1e-9) << "length " << length << " run " << run << " push " << n;
                ASSERT_NEAR (w.total, total, 1e-9);
                ASSERT_EQ (w.pushes, (double) (n + 1));
            }

            // The second run expects total and pushes to count from zero again, so this call must
            // clear them along with the sum.
            sums.resync (0);
            EXPECT_EQ (sums.windows[1].sum, 0.0);
        }

        // The other window saw nothing.
        EXPECT_EQ (sums.windows[0].count, 0);
        EXPECT_EQ (sums.windows[0].sum, 0.0);
    }
}

TEST (PluginRunningSum, InfinityIsCountedButNeverSummed)
{
    PluginRunningSum sums;
    sums.prepare (3, 1);
    auto& w = sums.windows[0];

    sums.push (1.0, 0);
    sums.push (-std::numeric_limits<double>::infinity(), 0);
    EXPECT_EQ (w.sum, 1.0);
    EXPECT_EQ (w.total, 1.0);
    EXPECT_EQ (w.pushes, 2.0);

    // The infinity leaves the window without being subtracted.
    for (double x : { 2.0, 3.0, 4.0 })
        sums.push (x, 0);
    // The window now holds 2, 3 and 4, which make 9. The total also keeps the 1 that has left,
    // giving 10, and all five pushes count, the infinite one included.
    EXPECT_EQ (w.sum, 9.0);
    EXPECT_EQ (w.total, 10.0);
    EXPECT_EQ (w.pushes, 5.0);

    // The unchecked push takes finite values the same way.
    PluginRunningSum unchecked;
    unchecked.prepare (3, 1);
    for (double x : { 1.0, 5.0, 2.0, 3.0, 4.0 })
        unchecked.pushUnchecked (x, 0);
    // Of the five values, 1 and 5 have left the window of three, so 2 + 3 + 4 remain.
    EXPECT_EQ (unchecked.windows[0].sum, 9.0);
}

// Random sequences of pushes, length changes, restarts and resets against the reference window,
// including restarts followed by a length change.
TEST (PluginRunningSum, MixedOperationsMatchTheReference)
{
    std::mt19937 rng (2024);
    std::uniform_int_distribution<int> op (0, 99), length (1, 40);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    PluginRunningSum sums;
    ReferenceWindow reference;
    const int initial = 16;
    sums.prepare (initial, 1);
    reference.capacity = (size_t) initial;

    for (int step = 0; step < 20000; ++step)
    {
        const int choice = op (rng);
        // Out of 100 draws, 85 push (three of them an infinity), 6 change the length, 4 resync, 2
        // do both and 3 reset. Pushes dominate so that windows can fill and wrap between the other
        // operations.
        if (choice < 85)
        {
            const double x = choice < 3 ? -std::numeric_limits<double>::infinity() : value (rng);
            sums.push (x, 0);
            reference.push (x);
        }
        else if (choice < 91)
        {
            const int newLength = length (rng);
            sums.setLength (newLength);
            reference.setLength ((size_t) newLength);
        }
        else if (choice < 95)
        {
            // Ranges from 0 to 39, so it can be zero or exceed both the window length and the
            // number of values held.
            const int keep = length (rng) - 1;
            sums.resync (keep);
            reference.resync ((size_t) keep);
        }
        else if (choice < 97)
        {
            // The measurement state's resize: new length, then keep exactly that many.
            const int newLength = length (rng);
            sums.setLength (newLength);
            // Resyncing after the length change covers everything the shortened ring still holds
            // and sets pushes to the new length.
            sums.resync (newLength);
            reference.setLength ((size_t) newLength);
            reference.resync ((size_t) newLength);
        }
        else
        {
            sums.reset();
            reference.reset();
        }

        expectMatches (sums.windows[0], reference, "mixed");
        // A failed ASSERT in expectMatches leaves only that helper, so the loop has to ask for the
        // failure itself and stop at the first bad step.
        if (HasFatalFailure())
        {
            ADD_FAILURE() << "at step " << step << ", operation " << choice;
            return;
        }
    }
}

TEST (PluginRunningSum, ZeroLengthWindowTakesNoPushes)
{
    PluginRunningSum sums;
    sums.prepare (0, 1);
    // With no room in the window the push must be ignored entirely, which is why even the push
    // counter stays at zero.
    sums.push (1.0, 0);
    EXPECT_EQ (sums.windows[0].count, 0);
    EXPECT_EQ (sums.windows[0].sum, 0.0);
    EXPECT_EQ (sums.windows[0].pushes, 0.0);
}
