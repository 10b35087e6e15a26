#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessLimiterLookahead.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

struct Peaks
{
    std::vector<float> values; // per block offset; beyond the end the last value repeats
    float operator() (int k) const { return values[static_cast<size_t> (std::min<int> (k, (int) values.size() - 1))]; }
};

struct Outcome { float targetGain, offset, maximumGainRate; };

Outcome check (std::vector<float> peaks, float gain, int blockSize, int count, int n = 1, bool dbfs = true,
               float threshold = -1.0f, float ceiling = -1.0f)
{
    LoudnessLimiterRecord limiter;
    limiter.threshold = threshold;
    limiter.ceiling = ceiling;
    limiter.gain = gain;
    float target = 0.0f;
    Corvalen::checkLimiterLookahead (limiter, target, blockSize, count, n, dbfs, Peaks { std::move (peaks) });
    return { target, limiter.offset, limiter.maximumGainRate };
}

TEST (LoudnessLimiterLookahead, MakeUpOffsetAndRate)
{
    // Threshold -6 and ceiling -1 raise the target by 5 dB before anything else.
    EXPECT_FLOAT_EQ (check ({ -inf }, 0.0f, 512, 1, 1, true, -6.0f, -1.0f).targetGain, 5.0f);

    // Peaks of -0.5 in the nearest blocks: offset m = -0.51 at once, rate 0, nothing else read.
    const auto over = check ({ -0.5f, -0.5f, -40.0f }, 0.0f, 512, 3);
    EXPECT_FLOAT_EQ (over.offset, (-1.0f - 0.01f) - (-0.5f + 0.0f));
    EXPECT_EQ (over.maximumGainRate, 0.0f);

    // Without the dBFS flag an excess is only a (negative) rate.
    const auto notDbfs = check ({ -0.5f }, 0.0f, 512, 1, 1, false);
    EXPECT_EQ (notDbfs.offset, 0.0f);
    EXPECT_FLOAT_EQ (notDbfs.maximumGainRate, -0.51f / 512.0f);

    // m = -0.005 is not below -0.01: no offset, a slow fall.
    const auto slight = check ({ -1.015f }, 0.01f, 64, 1);
    EXPECT_EQ (slight.offset, 0.0f);
    const float m = (-1.0f - 0.01f) - (-1.015f + 0.01f);
    EXPECT_NEAR (m, -0.005f, 1e-6f);
    EXPECT_FLOAT_EQ (slight.maximumGainRate, m / 64.0f);
    EXPECT_LT (slight.maximumGainRate, 0.0f);

    // Equal margins: the farthest block binds (1.99 / 1024 after 1.99 / 512 twice).
    const auto equal = check ({ -3.0f }, 0.0f, 512, 3);
    EXPECT_EQ (equal.offset, 0.0f);
    EXPECT_FLOAT_EQ (equal.maximumGainRate, 1.99f / 1024.0f);

    // Nothing measured: no cap and no offset.
    const auto empty = check ({ -inf }, 0.0f, 512, 4);
    EXPECT_EQ (empty.offset, 0.0f);
    EXPECT_EQ (empty.maximumGainRate, inf);

    // A near peak of -20 at gain +15: 4.99 dB of headroom over one block.
    const auto near = check ({ -20.0f, -20.0f, -60.0f }, 15.0f, 100, 2);
    EXPECT_FLOAT_EQ (near.maximumGainRate, ((-1.0f - 0.01f) - (-20.0f + 15.0f)) / 100.0f);
}

TEST (LoudnessLimiterLookahead, ValueSelectionAndIndices)
{
    struct Case { float source, normal; bool sidechain, dbfs; float expected; };
    const Case cases[] = {
        { -3, -6, false, true, -3 },  { -3, -6, true, true, -6 },   { -3, -inf, true, true, -3 },
        { -3, -6, true, false, -3 },  { -inf, -6, true, false, -6 }, { -inf, -6, false, false, -inf },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Corvalen::selectLimiterValue (c.source, c.normal, c.sidechain, c.dbfs), c.expected);

    struct IndexCase { long long index; int count; bool cycling; int expected; };
    const IndexCase indices[] = {
        { 5, 8, true, 5 }, { 9, 8, true, 1 }, { -1, 8, true, 7 }, { 17, 8, true, 1 },
        { 9, 8, false, 7 }, { -3, 8, false, 0 }, { 0, 0, true, -1 }, { 0, 0, false, -1 },
    };
    for (const auto& c : indices)
        EXPECT_EQ (Corvalen::getLimiterBlockIndex (c.index, c.count, c.cycling), c.expected)
            << c.index << " of " << c.count;

    EXPECT_EQ (Corvalen::getLimiterScanBlocks (240, 64), 3);
    EXPECT_EQ (Corvalen::getLimiterScanBlocks (0, 64), 1);
    EXPECT_EQ (Corvalen::getLimiterScanBlocks (240, 0), 1);
}
}
