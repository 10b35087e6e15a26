/*
 * Checks the guard that keeps a gain from following its target during unusually quiet (tail) or
 * loud (transient) blocks. Loudness is compared with two threshold values read from a histogram at
 * configured fractions; the result and the hold state then say which guard is active and what gain
 * is allowed. The hold state passes from one evaluation to the next, so calls sharing one depend
 * on their order. A small exact histogram stands in for the real one, which makes the thresholds
 * easy to work out by hand.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float guardEngineTolerance = 0.001f;
constexpr int momentary = 0;

// Reference guard histogram: exact ranks over the stored values, linear between them.
struct ReferenceHistogram
{
    std::vector<float> values;

    bool hasEntries() const { return ! values.empty(); }

    bool getPercentileOfValue (float value, float& percent) const
    {
        percent = 0.0f;
        if (! std::isfinite (value) || values.empty())
            return false;
        // Midpoint rank: values below count fully and equal ones half, so -16 in evenSteps gives
        // (2 + 0.5) / 5 = 50 %.
        const auto below = std::count_if (values.begin(), values.end(), [value] (float v) { return v < value; });
        const auto equal = std::count (values.begin(), values.end(), value);
        percent = 100.0f * (static_cast<float> (below) + 0.5f * static_cast<float> (equal))
                  / static_cast<float> (values.size());
        return true;
    }

    float getValueAtPercentile (float fraction) const
    {
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        // Needs at least one value, because size() - 1 wraps around on an empty vector. For
        // evenSteps, 0.2 gives position 0.8 and so -20 + 0.8 * 2 = -18.4; 0.8 gives position 3.2
        // and so -13.6.
        const float position = std::clamp (fraction, 0.0f, 1.0f) * static_cast<float> (sorted.size() - 1);
        const auto lower = static_cast<size_t> (position);
        // At fraction 1 the position is already the last index, and this keeps the upper neighbour
        // inside the vector.
        const auto upper = std::min (lower + 1, sorted.size() - 1);
        return sorted[lower] + (sorted[upper] - sorted[lower]) * (position - static_cast<float> (lower));
    }
};

const ReferenceHistogram evenSteps { { -20.0f, -18.0f, -16.0f, -14.0f, -12.0f } };

// Takes loudness, current and base in that order, while evaluateGuard wants base, current,
// loudness. All three are floats, so the compiler would not notice a swap.
LoudnessGuardResult evaluate (const LoudnessGuardConfig& config, const ReferenceHistogram* histogram,
                              LoudnessGuardHoldState& hold, float loudness, float current, float base,
                              int type = momentary)
{
    return Corvalen::evaluateGuard (config, type, histogram, hold, base, current, loudness);
}

TEST (LoudnessGuard, TailClampHoldsTheCurrentGainAndReleasesAtOnce)
{
    // The 20 % value of evenSteps is -18.4. A block at -24 lies below it and is held, and one at
    // -16 lies above it and is released.
    const auto config = Corvalen::makeGuardConfig (1, 20.0f, 95.0f, 1000.0f, 0.0f);
    LoudnessGuardHoldState hold;
    const auto clamped = evaluate (config, &evenSteps, hold, -24.0f, -6.0f, -3.0f);
    EXPECT_TRUE (clamped.tailGuardActive);
    EXPECT_FALSE (clamped.transientGuardActive);
    EXPECT_NEAR (clamped.guardedTargetGainDeltaDb, -6.0f, guardEngineTolerance);
    EXPECT_EQ (clamped.baseTargetGainDeltaDb, -3.0f);
    EXPECT_TRUE (clamped.percentileValid);
    EXPECT_EQ (clamped.percentile, 0.0f);

    // While held the gain may fall with the base but never rises above the held gain.
    EXPECT_NEAR (evaluate (config, &evenSteps, hold, -24.0f, -6.0f, -9.0f).guardedTargetGainDeltaDb, -9.0f, 1e-6f);
    // The current gain has sunk to -7, below the -6 at entry, and the result follows it down
    // instead of climbing back.
    EXPECT_NEAR (evaluate (config, &evenSteps, hold, -24.0f, -7.0f, -3.0f).guardedTargetGainDeltaDb, -7.0f, 1e-6f);

    const auto released = evaluate (config, &evenSteps, hold, -16.0f, -6.0f, -3.0f);
    EXPECT_FALSE (released.tailGuardActive);
    EXPECT_FALSE (released.transientGuardActive);
    EXPECT_NEAR (released.guardedTargetGainDeltaDb, -3.0f, guardEngineTolerance);
    EXPECT_NEAR (released.percentile, 50.0f, 1e-4f);
    EXPECT_EQ (hold.state, 0);
}

TEST (LoudnessGuard, TransientClampFreezesTheGain)
{
    // The 80 % value of evenSteps is -13.6, so -10 engages and -16 releases. The base of -4 is
    // lower than the current 2, which shows that this guard also stops a fall, unlike the tail
    // guard.
    const auto config = Corvalen::makeGuardConfig (2, 10.0f, 80.0f, 1000.0f, 0.0f);
    LoudnessGuardHoldState hold;
    const auto clamped = evaluate (config, &evenSteps, hold, -10.0f, 2.0f, -4.0f);
    EXPECT_FALSE (clamped.tailGuardActive);
    EXPECT_TRUE (clamped.transientGuardActive);
    EXPECT_NEAR (clamped.guardedTargetGainDeltaDb, 2.0f, guardEngineTolerance);
    const auto released = evaluate (config, &evenSteps, hold, -16.0f, 2.0f, -4.0f);
    EXPECT_FALSE (released.transientGuardActive);
    EXPECT_NEAR (released.guardedTargetGainDeltaDb, -4.0f, guardEngineTolerance);

    // A programme that has been much quieter: a -18 block is a transient.
    const ReferenceHistogram quiet { { -40.0f, -38.0f, -36.0f, -34.0f, -32.0f } };
    LoudnessGuardHoldState fresh;
    // Here the 80 % value is -33.6, so -18 is loud, although the same level would be a normal one
    // in evenSteps. The threshold follows the history, not a fixed level.
    const auto loud = evaluate (config, &quiet, fresh, -18.0f, 2.0f, -4.0f);
    EXPECT_TRUE (loud.transientGuardActive);
    EXPECT_NEAR (loud.guardedTargetGainDeltaDb, 2.0f, guardEngineTolerance);
}

TEST (LoudnessGuard, DualGuardSwapsFractionsAndSwitchesInOneStep)
{
    const auto config = Corvalen::makeGuardConfig (3, 90.0f, 10.0f, 1000.0f, 0.0f);
    EXPECT_EQ (config.tailPercentile, 90.0f);
    EXPECT_EQ (config.transientPercentile, 10.0f);
    float tail = 0.0f, transient = 0.0f;
    Corvalen::getGuardFractions (config, tail, transient);
    EXPECT_FLOAT_EQ (tail, 0.1f);
    EXPECT_FLOAT_EQ (transient, 0.9f);

    // With the fractions swapped to 0.1 and 0.9 the thresholds are -27.6 and -8.4, so -40 is a
    // tail and 0 a transient. Unswapped, the tail threshold would lie above the transient one.
    const ReferenceHistogram wide { { -30.0f, -24.0f, -18.0f, -12.0f, -6.0f } };
    LoudnessGuardHoldState hold;
    const auto low = evaluate (config, &wide, hold, -40.0f, -5.0f, -2.0f);
    EXPECT_TRUE (low.tailGuardActive);
    EXPECT_FALSE (low.transientGuardActive);
    // A transient ends the tail hold and engages in the same evaluation.
    const auto high = evaluate (config, &wide, hold, 0.0f, -5.0f, -2.0f);
    EXPECT_FALSE (high.tailGuardActive);
    EXPECT_TRUE (high.transientGuardActive);
    // The base of -2 is above the current -5, so the transient guard blocks a rise as well as a
    // fall.
    EXPECT_EQ (high.guardedTargetGainDeltaDb, -5.0f);
    // A single guard keeps its own fraction even when it is the larger one.
    Corvalen::getGuardFractions (Corvalen::makeGuardConfig (1, 90.0f, 10.0f, 1000.0f, 0.0f), tail, transient);
    EXPECT_FLOAT_EQ (tail, 0.9f);
}

TEST (LoudnessGuard, TailSuppressionSinksBelowTheEntryGain)
{
    const auto config = Corvalen::makeGuardConfig (1, 20.0f, 95.0f, 1000.0f, 3.0f);
    LoudnessGuardHoldState hold;
    EXPECT_NEAR (evaluate (config, &evenSteps, hold, -24.0f, -2.0f, 4.0f).guardedTargetGainDeltaDb, -5.0f,
                 guardEngineTolerance);
    // Same hold, which entered at -2 and so allows -5. The current gain is already at -8, and
    // suppression must not raise it.
    EXPECT_NEAR (evaluate (config, &evenSteps, hold, -24.0f, -8.0f, -4.0f).guardedTargetGainDeltaDb, -8.0f,
                 guardEngineTolerance);
    LoudnessGuardHoldState heldAtMinusSix;
    EXPECT_NEAR (evaluate (config, &evenSteps, heldAtMinusSix, -24.0f, -6.0f, 0.0f).guardedTargetGainDeltaDb, -9.0f,
                 guardEngineTolerance);
}

TEST (LoudnessGuard, DoesNothingWithoutItsPreconditions)
{
    const auto on = Corvalen::makeGuardConfig (3, 20.0f, 80.0f, 1000.0f, 0.0f);
    const ReferenceHistogram empty;
    struct Case { LoudnessGuardConfig config; const ReferenceHistogram* histogram; float loudness; int type; const char* what; };
    const Case cases[] = {
        { Corvalen::makeGuardConfig (0, 20.0f, 80.0f, 1000.0f, 0.0f), &evenSteps, -30.0f, momentary, "both guards off" },
        { Corvalen::makeGuardConfig (3, 20.0f, 80.0f, 0.0f, 0.0f), &evenSteps, -30.0f, momentary, "window 0" },
        { on, &evenSteps, -30.0f, 13, "no current type" },
        { on, &evenSteps, -30.0f, 12, "not a single type" },
        { on, nullptr, -30.0f, momentary, "type or channel not tracked" },
        { on, &empty, -30.0f, momentary, "empty histogram" },
        { on, &evenSteps, -inf, momentary, "silent block" },
        { on, &evenSteps, std::nanf (""), momentary, "NaN loudness" },
    };
    for (const auto& c : cases)
    {
        // Begins in a tail hold with a held gain, so a row passes only if the hold is really
        // cleared. A loudness of -30 lies below the tail threshold of evenSteps, so without the
        // tested condition the guard would engage.
        LoudnessGuardHoldState hold { 1, -6.0f };
        const auto result = evaluate (c.config, c.histogram, hold, c.loudness, -6.0f, -3.0f, c.type);
        EXPECT_EQ (result.guardedTargetGainDeltaDb, -3.0f) << c.what;
        EXPECT_FALSE (result.tailGuardActive || result.transientGuardActive || result.percentileValid) << c.what;
        EXPECT_EQ (hold.state, 0) << c.what;
        EXPECT_EQ (hold.heldGainDb, 0.0f) << c.what;
    }
}

TEST (LoudnessGuard, ThresholdMarginsAndHoldTransitions)
{
    const auto dual = Corvalen::makeGuardConfig (3, 20.0f, 80.0f, 1000.0f, 0.0f);
    // Thresholds handed directly to stepGuard, tail first, so no histogram rounding blurs the
    // edges. Entry needs a loudness strictly beyond the threshold, while a hold survives equality;
    // this keeps a level sitting on the edge from toggling the guard.
    const float h = -18.0f, m = -14.0f;
    struct Case { int stateBefore; float loudness; int stateAfter; const char* what; };
    const Case cases[] = {
        { 0, h, 0, "exactly on the tail threshold: no entry" },
        { 1, h, 1, "exactly on it while held: no release" },
        { 1, h + 1e-5f, 0, "beyond the margin: released" },
        { 0, m, 0, "exactly on the transient threshold: no entry" },
        { 2, m, 2, "exactly on it while held: no release" },
        { 2, h - 1.0f, 1, "a tail ends the transient hold and engages" },
        { 0, -16.0f, 0, "between the thresholds: idle" },
        { 2, -16.0f, 0, "between the thresholds: transient released" },
        { 5, -16.0f, 0, "an unknown state counts as idle" },
    };
    for (const auto& c : cases)
    {
        LoudnessGuardHoldState hold { c.stateBefore, -6.0f };
        LoudnessGuardResult result;
        // stepGuard has no parameter for the base target, so it has to be in the result before the
        // call.
        result.baseTargetGainDeltaDb = -3.0f;
        Corvalen::stepGuard (dual, hold, c.loudness, -6.0f, h, m, result);
        EXPECT_EQ (hold.state, c.stateAfter) << c.what;
        EXPECT_EQ (result.tailGuardActive, c.stateAfter == 1) << c.what;
        EXPECT_EQ (result.transientGuardActive, c.stateAfter == 2) << c.what;
    }

    // Switching the tail guard off ends its hold even below the threshold; a guard without a
    // threshold value never engages.
    LoudnessGuardHoldState hold { 1, -6.0f };
    LoudnessGuardResult result;
    Corvalen::stepGuard (Corvalen::makeGuardConfig (2, 20.0f, 80.0f, 1000.0f, 0.0f), hold, -30.0f, -6.0f, h, m, result);
    EXPECT_EQ (hold.state, 0);
    // Compared plainly, -30 would be above a transient threshold of -infinity and would engage
    // that guard, so a threshold without a value has to be left out of the comparison.
    Corvalen::stepGuard (dual, hold, -30.0f, -6.0f, -inf, -inf, result);
    EXPECT_EQ (hold.state, 0);
}
}
