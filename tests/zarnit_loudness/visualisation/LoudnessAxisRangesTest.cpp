/*
 * Checks how the loudness views choose the span of values their axes show. The early tests try
 * single steps on plain numbers: widening a window, easing a shown range towards its target,
 * picking a tick step. The later ones fill one set of inputs, run a full frame on fresh state
 * through rangesOf and compare the ranges per panel and per axis. In the smoothing tests the calls
 * share one range pair, so their order matters: a call starts from what the one before it left.
 */
#include "zarnit_loudness/visualisation/LoudnessAxisRanges.h"
#include "zarnit_loudness/visualisation/LoudnessRangeSmoothing.h"
#include "zarnit_loudness/visualisation/LoudnessTickStep.h"

#include <gtest/gtest.h>

namespace
{
TEST (LoudnessAxisRanges, PanelAndDeltaRangesFromTheHistogramWindow)
{
    // A window of no width still needs a drawable axis, so it opens to 3 wide, 1.5 on either side
    // of -23. A window that has width gains 10 % at each end instead: 20 wide grows by 2 and 2.
    float lo = -23.0f, hi = -23.0f;
    widenLoudnessRange (lo, hi);
    EXPECT_FLOAT_EQ (lo, -24.5f);
    EXPECT_FLOAT_EQ (hi, -21.5f);

    lo = -40.0f, hi = -20.0f;
    widenLoudnessRange (lo, hi);
    EXPECT_FLOAT_EQ (lo, -42.0f);
    EXPECT_FLOAT_EQ (hi, -18.0f);

    // The delta range comes out symmetric around 0 although the input is lopsided, and it stays
    // much wider than the 0.5 the data spans.
    lo = -0.2f, hi = 0.3f;
    shapeDeltaRange (lo, hi);
    EXPECT_FLOAT_EQ (lo, -3.75f);
    EXPECT_FLOAT_EQ (hi, 3.75f);
}

TEST (LoudnessAxisRanges, ManualRangesShowAtOnceWithinTheirLimits)
{
    LoudnessRangePair pair;
    LoudnessRangeSmoothingInputs manual;
    // With the first frame ruled out and only 16 ms gone by, an animated range would still lag
    // behind. The exact comparisons below therefore show that a manual range skips the animation.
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

    // Each end is eased on its own, with the share exp (-elapsed / time constant) of the old value
    // kept. The minimum falls, which widens, so 30 ms at 30 ms keep 0.37 and give about -46.3. The
    // maximum falls too, which narrows, so 30 ms at 300 ms keep 0.90 and give about -10.95.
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
    // The new maximum is only 0.5 below the target, less than the tick step of 1 set at the top,
    // so the target has to stay exactly where it was.
    const float before = pair.targetMax;
    smoothRange (pair, -60.0f, before - 0.5f, in);
    EXPECT_EQ (pair.targetMax, before) << "a move within one tick step is not followed";
}

TEST (LoudnessAxisRanges, TickSteps)
{
    // The step is the smallest on offer that keeps ticks far enough apart. In the second case 18
    // out of 70 over 100 pixels puts them about 25.7 pixels apart, clear of the 20 but not of the
    // 90. Without any axis the result is minus infinity, which cannot serve as a step.
    EXPECT_EQ (computeTickStep (-23.0f, -22.5f, { { 400.0f, false } }, 90.0f, 20.0f), 0.1f);
    EXPECT_EQ (computeTickStep (-70.0f, 0.0f, { { 100.0f, false } }, 90.0f, 20.0f), 18.0f);
    EXPECT_EQ (computeTickStep (-70.0f, 0.0f, { { 1.0f, true } }, 90.0f, 20.0f), 60.0f) << "beyond every step";
    EXPECT_EQ (computeTickStep (-70.0f, 0.0f, {}, 90.0f, 20.0f), -std::numeric_limits<float>::infinity());
}
}

namespace
{
// One frame of ranges from fresh state (the first frame shows its targets at once).
LoudnessAxisRangeState rangesOf (const LoudnessAxisRangeInputs& in)
{
    LoudnessAxisRangeState state;
    updateAxisRanges (state, in, 1000.0, [] (float, float) { return 0.0f; });
    return state;
}

void expectShown (const LoudnessRangePair& pair, float lo, float hi, const char* what)
{
    EXPECT_FLOAT_EQ (pair.shownMin, lo) << what;
    EXPECT_FLOAT_EQ (pair.shownMax, hi) << what;
}

// Percentile windows are indexed by measurement type: 0 is the source, 2 the target, 3 the output.
// Index 1 has no window here; among the axes it is the shared one.
LoudnessAxisRangeInputs autoHistograms()
{
    LoudnessAxisRangeInputs in;
    in.autoRange = true;
    in.rasterType = 1;
    in.percentiles[0] = { -40.0f, -30.0f };
    in.percentiles[2] = { -25.0f, -21.0f };
    in.percentiles[3] = { -60.0f, -50.0f };
    return in;
}

TEST (LoudnessAxisRanges, AxesTakeInOnlyThePanelsTheyCover)
{
    auto in = autoHistograms();
    in.sourceMode = 2, in.targetMode = 2, in.outputMode = 0;
    in.panelShown = { true, false, true, false };
    // The widening comes before the joining. Joining -40 ... -30 with -25 ... -21 first and adding
    // 10 % afterwards would give -41.9 ... -19.1, so the expected numbers pin that order too.
    auto state = rangesOf (in);
    // Each panel's window gains 10 % at each end: source (-41, -29), target (-25.4, -20.6), output (-61, -49).
    expectShown (state.axisLoudness[1], -41.0f, -20.6f, "a hidden output panel does not widen the shared axis");
    expectShown (state.axisLoudness[0], -41.0f, -29.0f, "the source axis covers the source panel alone");

    in.outputMode = 2;
    in.panelShown[3] = true;
    state = rangesOf (in);
    expectShown (state.axisLoudness[1], -61.0f, -20.6f, "shown, it does");
    expectShown (state.axisLoudness[3], -61.0f, -49.0f, "and its own axis is its own range");

    // The modes go in as source, target, output. In the result the first index is the axis and the
    // second the panel whose values it takes in.
    const auto coverage = computeAxisCoverage (3, 2, 4, false);
    EXPECT_TRUE (coverage[0][2]) << "Source over Target: the source axis takes in the target";
    EXPECT_TRUE (coverage[3][2] && coverage[3][3] && ! coverage[3][0]) << "Output over Target";
    EXPECT_TRUE (computeAxisCoverage (0, 0, 0, true)[1][2]) << "shown thresholds join source and target to the shared axis";
}

TEST (LoudnessAxisRanges, ShownThresholdsWidenAutoRanges)
{
    auto in = autoHistograms();
    in.sourceMode = 0, in.targetMode = 2, in.outputMode = 0;
    in.panelShown = { false, false, true, false };
    in.thresholdExtents[2] = { -27.0f, -19.0f };   // target -23 +- 4
    auto state = rangesOf (in);
    expectShown (state.axisLoudness[1], -25.4f, -20.6f, "hidden thresholds widen nothing");

    in.thresholdsShown = true;
    state = rangesOf (in);
    expectShown (state.panelLoudness[2], -27.8f, -18.2f, "the target band, then 10 % each side");

    // Outside loudness views an automatic range with thresholds shown is the parameters' window.
    in.rasterType = 2;
    // The manual range lies inside this extent, so the union of the two is the extent itself, and
    // no 10 % is added to it.
    in.parameterExtent = { -45.0f, -12.0f };
    in.loudnessMin = -40.0f, in.loudnessMax = -20.0f;
    state = rangesOf (in);
    expectShown (state.panelLoudness[2], -45.0f, -12.0f, "the source and target parameters with the manual range");
    in.thresholdsShown = false;
    expectShown (rangesOf (in).panelLoudness[2], -40.0f, -20.0f, "else the manual range");
}

TEST (LoudnessAxisRanges, TheSidechainRangeJoinsOnlyAxesOfShownHistories)
{
    auto in = autoHistograms();
    in.rasterType = 3;
    in.sourceMode = 2, in.targetMode = 2, in.outputMode = 0;
    in.panelShown = { true, false, true, false };
    // Widened by 10 % this window would start at -71, below the floor, so an axis that takes it in
    // starts at exactly -70.
    in.companionPercentiles = { -70.0f, -60.0f };
    const auto state = rangesOf (in);
    EXPECT_EQ (state.axisLoudness[0].shownMin, -70.0f) << "the source axis (its panel shows a history), at the floor";
    EXPECT_FLOAT_EQ (state.axisLoudness[3].shownMin, -41.0f) << "not the axis of a hidden panel";
}
}
