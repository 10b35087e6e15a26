#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessRangeLearning.h"
#include "zarnit_loudness/metering/LoudnessHistograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float bucketTolerance = 0.02f;
constexpr int type = LOUDNESS_TYPE_MOMENTARY;

// 48000 Hz in blocks of 480: 0.4 s are 40 blocks.
LoudnessLearnTiming makeTiming (int historyBlocks, int attackSamples = 4800, int releaseSamples = 9600)
{
    return { 480, 48000.0, attackSamples, releaseSamples, historyBlocks * 480 };
}

LoudnessHistograms makeLearnHistograms (int channels)
{
    LoudnessHistograms h;
    LoudnessHistograms::TypeFlags types {};
    types[type] = true;
    LoudnessHistograms::MeasurementFlags measurements {};
    measurements[MEASUREMENT_TYPE_NORMAL] = true;
    h.configure (channels, -70.0f, 20.0f, 0.01f, nullptr, types, measurements);
    h.resetAll();
    return h;
}

// Blocks alternating between two levels: gated mean in the middle, span their distance.
void feed (LoudnessHistograms& h, int channel, float low, float high, int blocks)
{
    for (int i = 0; i < blocks; ++i)
        h.addValue (channel, type, MEASUREMENT_TYPE_NORMAL, i % 2 == 0 ? low : high);
}
}

TEST (LoudnessRangeLearningTest, ApproachMovesByTheBlockFraction)
{
    struct Case { float value; float target; int attack; int release; float expected; };
    const Case cases[] = {
        { -30.0f, -20.0f, 1024, 5120, -29.0f },      // up by 512 / 5120 of the way
        { -10.0f, -20.0f, 1024, 5120, -15.0f },      // down by 512 / 1024 of the way
        { -20.0f, -20.0005f, 1024, 5120, -20.0f },   // within 0.001: stays
        { -inf, -20.0f, 1024, 5120, -20.0f },        // nothing learned yet: taken directly
        { -30.0f, -20.0f, 1024, 0, -20.0f },         // no release time: at once
        { -10.0f, -20.0f, 256, 5120, -20.0f },       // a block longer than the attack: no overshoot
    };
    for (const auto& c : cases)
    {
        const LoudnessLearnTiming timing { 512, 48000.0, c.attack, c.release, 0 };
        EXPECT_FLOAT_EQ (Corvalen::approachLearnedValue (c.value, c.target, timing), c.expected)
            << c.value << " -> " << c.target;
    }
}

// The display range needs 0.4 s of blocks; the tolerance ranges need that or the whole history
// when it is shorter.
TEST (LoudnessRangeLearningTest, HistoryNeededBeforeRangesMove)
{
    struct Case { int historyBlocks; int fedBlocks; bool display; bool tolerance; };
    const Case cases[] = {
        { 100, 39, false, false },
        { 100, 40, true, true },
        { 8, 8, false, true },
        { 8, 7, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.historyBlocks << " / " << c.fedBlocks);
        auto h = makeLearnHistograms (1);
        feed (h, 0, -26.0f, -14.0f, c.fedBlocks);
        const auto timing = makeTiming (c.historyBlocks);

        float lower = 0.0f, upper = 0.0f;
        EXPECT_EQ (Corvalen::getLearnedDisplaySpan (h, type, timing, lower, upper), c.display);
        if (c.display)
        {
            EXPECT_NEAR (lower, -26.0f, bucketTolerance);
            EXPECT_NEAR (upper, -14.0f, bucketTolerance);
        }

        LoudnessStatistics s;
        Corvalen::learnToleranceRanges (h, type, timing, s);
        ASSERT_EQ (s.channelRanges.size(), 1u);
        EXPECT_EQ (std::isfinite (s.channelRanges[0].centre), c.tolerance);
        EXPECT_EQ (std::isfinite (s.learnedRange.width), c.tolerance);
        if (c.tolerance)
        {
            EXPECT_NEAR (s.channelRanges[0].centre, -20.0f, bucketTolerance);
            EXPECT_NEAR (s.channelRanges[0].width, 12.0f, bucketTolerance);
        }
    }
}

// Each channel learns its own range; the all-channel range spans them all. Once learned, every
// range glides: at most blockSize / release of the way up and blockSize / attack down per block.
TEST (LoudnessRangeLearningTest, ChannelsAndOverallRangeGlide)
{
    auto h = makeLearnHistograms (2);
    feed (h, 0, -26.0f, -14.0f, 40); // centre -20, width 12
    feed (h, 1, -16.0f, -8.0f, 40);  // centre -12, width 8
    const auto timing = makeTiming (100, 4800, 9600);

    LoudnessStatistics s;
    Corvalen::learnToleranceRanges (h, type, timing, s);
    ASSERT_EQ (s.channelRanges.size(), 2u);
    EXPECT_NEAR (s.channelRanges[1].centre, -12.0f, bucketTolerance);
    EXPECT_NEAR (s.channelRanges[1].width, 8.0f, bucketTolerance);
    EXPECT_NEAR (s.learnedRange.centre, -17.0f, bucketTolerance); // [-26, -8]
    EXPECT_NEAR (s.learnedRange.width, 18.0f, bucketTolerance);

    const LevelerLearnedRange before0 = s.channelRanges[0];
    s.channelRanges[0] = { before0.centre - 10.0f, before0.width + 10.0f };
    Corvalen::learnToleranceRanges (h, type, timing, s);
    EXPECT_NEAR (s.channelRanges[0].centre, before0.centre - 10.0f + 10.0f * 480.0f / 9600.0f, 1e-3f);
    EXPECT_NEAR (s.channelRanges[0].width, before0.width + 10.0f - 10.0f * 480.0f / 4800.0f, 1e-3f);
    EXPECT_NEAR (s.learnedRange.centre, -17.0f, bucketTolerance);
}
