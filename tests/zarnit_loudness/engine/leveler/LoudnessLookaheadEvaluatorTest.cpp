#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessLookaheadEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace
{

// v(k) for k = 0 .. n - 1 (negative k read from the mirrored list `past`).
struct Series
{
    std::vector<float> ahead, past;
    float operator() (int k) const
    {
        const auto& list = k >= 0 ? ahead : past;
        const size_t i = static_cast<size_t> (std::abs (k));
        return i < list.size() ? list[i] : -inf;
    }
};

float evaluate (int mode, int offset, const Series& values)
{
    std::vector<float> scratch;
    float first = 0.0f, second = 0.0f;
    Corvalen::evaluateLookaheadMode (mode, offset, values, scratch, first, second);
    return Corvalen::combineLookaheadResults (mode, first, second);
}

TEST (LoudnessLookaheadEvaluator, ModesOverAShortWindow)
{
    const Series three { { -20.0f, -12.0f, -30.0f }, {} };
    struct Case { int mode; float expected; };
    const Case cases[] = {
        { 0, -20.0f }, { 1, -30.0f }, { 2, -62.0f / 3.0f }, { 3, -12.0f }, { 4, -30.0f },
        { 5, -12.0f }, { 6, -62.0f / 3.0f }, { 7, (-20.0f - 24.0f - 90.0f) / 6.0f }, { 9, -20.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (evaluate (c.mode, 2, three), c.expected, 1e-5f) << "mode " << c.mode;

    // Unmeasured blocks do not count; nothing measured gives -infinity.
    const Series gaps { { -20.0f, -inf, -30.0f }, {} };
    EXPECT_FLOAT_EQ (evaluate (2, 2, gaps), -25.0f);
    EXPECT_FLOAT_EQ (evaluate (4, 2, gaps), -30.0f);
    const Series none { { -inf, -inf }, {} };
    for (int mode : { 2, 3, 4, 5, 6, 7, 8 })
        EXPECT_EQ (evaluate (mode, 1, none), -inf) << "mode " << mode;
    std::vector<float> scratch;
    float first = 0.0f, second = 0.0f;
    EXPECT_FALSE (Corvalen::evaluateLookaheadMode (2, 1, none, scratch, first, second));
    EXPECT_TRUE (Corvalen::evaluateLookaheadMode (2, 2, three, scratch, first, second));
}

TEST (LoudnessLookaheadEvaluator, OrderStatisticsAndWeights)
{
    // Ten values 1..10 in scrambled order.
    const Series ten { { 7, 3, 10, 1, 5, 9, 2, 8, 4, 6 }, {} };
    std::vector<float> scratch;
    float first = 0.0f, second = 0.0f;
    // Trimmed mean drops the lowest and the highest value.
    Corvalen::evaluateLookaheadMode (6, 9, ten, scratch, first, second);
    EXPECT_FLOAT_EQ (first, 5.5f);
    // Percentile bands: indices r(7.2)..r(8.55) = 7..9 and r(0.45)..r(1.8) = 0..2.
    Corvalen::evaluateLookaheadMode (5, 9, ten, scratch, first, second);
    EXPECT_FLOAT_EQ (first, 9.0f);
    EXPECT_FLOAT_EQ (second, 2.0f);

    // Weights grow with distance ahead, and with nearness when looking back.
    const Series ramp { { 0, 1, 2 }, { 0, 1, 2 } };
    EXPECT_FLOAT_EQ (evaluate (7, 2, ramp), (0 * 1 + 1 * 2 + 2 * 3) / 6.0f);
    EXPECT_FLOAT_EQ (evaluate (7, -2, ramp), (0 * 3 + 1 * 2 + 2 * 1) / 6.0f);
    // A negative offset reads backwards: Offset mode returns the value two blocks back.
    EXPECT_FLOAT_EQ (evaluate (1, -2, Series { { 5 }, { 5, 6, 7 } }), 7.0f);
}

TEST (LoudnessLookaheadEvaluator, TrendExtrapolatesWithinTheSeenRange)
{
    // A steady ramp of 1 dB per block reaches the value at the offset exactly.
    const Series ramp { { -30, -29, -28, -27, -26 }, {} };
    EXPECT_FLOAT_EQ (evaluate (8, 4, ramp), -26.0f);
    // Fitted on part of a window, the line is clamped to the largest value seen.
    const Series partial { { -30, -29, -28, -inf, -inf }, {} };
    EXPECT_FLOAT_EQ (evaluate (8, 4, partial), -28.0f);
    EXPECT_FLOAT_EQ (evaluate (8, 4, Series { { -inf, -inf, -21, -inf, -inf }, {} }), -21.0f);
    // Noisy but level: the least-squares line, not the last value.
    const Series level { { -20, -22, -20, -22 }, {} };
    EXPECT_NEAR (evaluate (8, 3, level), -21.0f - 0.4f * 1.5f, 1e-5f);
}

TEST (LoudnessLookaheadEvaluator, ScanIndices)
{
    struct Case { long long base; int k, offset; long long timeBase; int count; bool cycling; int expected; const char* what; };
    const Case cases[] = {
        { 5, 3, 3, 100, 16, true, 8, "ahead on a ring" },
        { 14, 3, 3, 100, 16, true, 1, "past the end of a ring wraps" },
        { 14, 3, 3, 14, 16, false, 15, "past the end of a file stays on the last block" },
        { 2, -3, -3, 100, 16, true, 15, "behind the ring start wraps backwards" },
        { 2, -3, -3, 1, 16, true, 1, "never before the stream's first block" },
        { 0, -2, -2, 0, 16, false, 0, "a file scan before block 0 stays on block 0" },
        { 0, 0, 0, 0, 0, true, -1, "no blocks" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Corvalen::getLookaheadScanIndex (c.base, c.k, c.offset, c.timeBase, c.count, c.cycling), c.expected)
            << c.what;
}

TEST (LoudnessLookaheadEvaluator, LowLatencyPrediction)
{
    // Trend prediction of +0.5 dB per block of horizon from -20.
    const auto rising = [] (int horizon) { return -20.0f + 0.5f * static_cast<float> (horizon); };
    const auto unknown = [] (int) { return -inf; };
    std::vector<float> scratch;
    EXPECT_FLOAT_EQ (Corvalen::predictLookahead (3, 4, -20.0f, rising, scratch), -17.5f);   // peak: farthest
    EXPECT_FLOAT_EQ (Corvalen::predictLookahead (4, 4, -20.0f, rising, scratch), -19.5f);   // floor: nearest
    EXPECT_FLOAT_EQ (Corvalen::predictLookahead (1, 4, -20.0f, rising, scratch), -17.5f);   // offset: horizon 5
    EXPECT_FLOAT_EQ (Corvalen::predictLookahead (3, 4, -20.0f, unknown, scratch), -20.0f);  // falls back
    // A real budget (no virtual blocks), mode OFF or a non-finite value pass the value through.
    EXPECT_EQ (Corvalen::predictLookahead (3, 0, -20.0f, rising, scratch), -20.0f);
    EXPECT_EQ (Corvalen::predictLookahead (0, 4, -20.0f, rising, scratch), -20.0f);
    EXPECT_EQ (Corvalen::predictLookahead (3, 4, -inf, rising, scratch), -inf);

    EXPECT_EQ (Corvalen::predictGuardLookahead (false, 100.0f, 3, 4, -20.0f, rising, scratch), -inf);
    EXPECT_EQ (Corvalen::predictGuardLookahead (true, 0.0f, 3, 4, -20.0f, rising, scratch), -20.0f);
    EXPECT_FLOAT_EQ (Corvalen::predictGuardLookahead (true, 100.0f, 3, 4, -20.0f, rising, scratch), -17.5f);
}

TEST (LoudnessLookaheadEvaluator, BlockCounts)
{
    EXPECT_EQ (Corvalen::getLookaheadBlockCount (4800, 0, 512), 11);
    EXPECT_EQ (Corvalen::getLookaheadBlockCount (0, 0, 512), 1);
    EXPECT_EQ (Corvalen::getLookaheadBlockCount (1024, 0, 512), 3);
    EXPECT_EQ (Corvalen::getLookaheadBlockCount (1000, 24, 512), 3);

    // 400 ms at 48 kHz and 50 %: 9600 samples, 18 blocks of 512.
    EXPECT_EQ (Corvalen::getLookaheadBlocks (48000.0, 512, 19200, 400.0f, 50.0f), 18);
    EXPECT_EQ (Corvalen::getLookaheadBlocks (48000.0, 512, 0, 400.0f, 50.0f), 0);
    EXPECT_EQ (Corvalen::getLookaheadBlocks (0.0, 512, 19200, 400.0f, 50.0f), 0);
    EXPECT_EQ (Corvalen::getLookaheadBlocks (48000.0, 0, 19200, 400.0f, 50.0f), 0);
    EXPECT_EQ (Corvalen::getLookaheadBlocks (48000.0, 512, 19200, 400.0f, 0.0f), 0);
}
}
