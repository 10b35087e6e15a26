#include "zarnit_loudness/visualisation/LoudnessRangeSmoothing.h"
#include "zarnit_loudness/visualisation/LoudnessTickStep.h"

#include <gtest/gtest.h>

namespace
{
TEST (LoudnessAxisRanges, PanelAndDeltaRangesFromTheHistogramWindow)
{
    float lo = -23.0f, hi = -23.0f;
    widenLoudnessRange (lo, hi);
    EXPECT_FLOAT_EQ (lo, -24.5f);
    EXPECT_FLOAT_EQ (hi, -21.5f);

    lo = -40.0f, hi = -20.0f;
    widenLoudnessRange (lo, hi);
    EXPECT_FLOAT_EQ (lo, -42.0f);
    EXPECT_FLOAT_EQ (hi, -18.0f);

    lo = -0.2f, hi = 0.3f;
    shapeDeltaRange (lo, hi);
    EXPECT_FLOAT_EQ (lo, -3.75f);
    EXPECT_FLOAT_EQ (hi, 3.75f);
}

TEST (LoudnessAxisRanges, ManualRangesShowAtOnceWithinTheirLimits)
{
    LoudnessRangePair pair;
    LoudnessRangeSmoothingInputs manual;
    manual.firstFrame = false;
    manual.secondsSincePrevious = 0.016;
    smoothRange (pair, -60.0f, -10.0f, manual);
    EXPECT_EQ (pair.shownMin, -60.0f);
    EXPECT_EQ (pair.shownMax, -10.0f);
    smoothRange (pair, -140.0f, 20.0f, manual);
    EXPECT_EQ (pair.shownMin, -70.0f) << "the floor";
    EXPECT_EQ (pair.shownMax, 0.0f) << "loudness caps at 0";
    manual.delta = true;
    smoothRange (pair, -100.0f, 100.0f, manual);
    EXPECT_EQ (pair.shownMax, 70.0f);
}

TEST (LoudnessAxisRanges, AutoRangesWidenFastNarrowSlowAndFreezeWhileDragging)
{
    LoudnessRangePair pair;
    LoudnessRangeSmoothingInputs in;
    in.autoRange = true;
    in.tickStep = 1.0f;
    smoothRange (pair, -40.0f, -10.0f, in);
    EXPECT_EQ (pair.shownMin, -40.0f) << "the first frame is not animated";
    EXPECT_EQ (pair.shownMax, -10.0f);

    in.firstFrame = false;
    in.secondsSincePrevious = 0.03;
    smoothRange (pair, -50.0f, -20.0f, in);
    EXPECT_NEAR (pair.shownMin, -40.0f * std::exp (-1.0f) - 50.0f * (1.0f - std::exp (-1.0f)), 1e-3) << "widening: 30 ms";
    EXPECT_NEAR (pair.shownMax, -10.0f * std::exp (-0.1f) - 20.0f * (1.0f - std::exp (-0.1f)), 1e-3) << "narrowing: 300 ms";

    const auto held = pair;
    in.frozen = true;
    smoothRange (pair, -60.0f, -5.0f, in);
    EXPECT_EQ (pair.shownMin, held.shownMin) << "a dragged threshold holds the display";
    EXPECT_EQ (pair.targetMin, -60.0f) << "while the target moves on";

    in.frozen = false;
    const float before = pair.targetMax;
    smoothRange (pair, -60.0f, before - 0.5f, in);
    EXPECT_EQ (pair.targetMax, before) << "a move within one tick step is not followed";
}

TEST (LoudnessAxisRanges, TickSteps)
{
    EXPECT_EQ (computeTickStep (-23.0f, -22.5f, { { 400.0f, false } }, 90.0f, 20.0f), 0.1f);
    EXPECT_EQ (computeTickStep (-70.0f, 0.0f, { { 100.0f, false } }, 90.0f, 20.0f), 18.0f);
    EXPECT_EQ (computeTickStep (-70.0f, 0.0f, { { 1.0f, true } }, 90.0f, 20.0f), 60.0f) << "beyond every step";
    EXPECT_EQ (computeTickStep (-70.0f, 0.0f, {}, 90.0f, 20.0f), -std::numeric_limits<float>::infinity());
}
}
