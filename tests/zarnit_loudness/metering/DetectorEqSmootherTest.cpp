/*
 * Checks how detector EQ settings glide towards a target under four ballistics, and how gain and
 * trim are rounded to a dithered grid. A smoother carries its current settings from call to call
 * and adopts the target of its first call outright, so a test that wants to see a glide starts
 * from startedAt and passes its own target second. The step, rounding and dither helpers are also
 * called on their own, where their arithmetic can be checked without the rest of the smoother.
 */
#include "zarnit_loudness/metering/DetectorEqSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int naturalDithered = 0, naturalDirect = 1, inertialDithered = 2, inertialDirect = 3;

// Arguments come rise first, but SmoothingTiming is filled fall first, so the two have to stay
// crossed in the initialiser. With the defaults a block spans 480 / 4800, a tenth of either time.
SmoothingTiming timing (int ballistics, int rise = 4800, int fall = 4800, int block = 480)
{
    return { block, fall, rise, ballistics };
}

// A smoother that has adopted `start` with its first call.
DetectorEqSmoother startedAt (const DetectorEqSettings& start)
{
    DetectorEqSmoother smoother;
    // The rise and fall times given here do not shape the result, because a first call takes its
    // target over whole. The next call on the returned smoother is the first that can glide.
    smoother.smoothTowards (start, timing (naturalDirect), 0, 0.0f);
    return smoother;
}
} // namespace

TEST (DetectorEqSmoother, FirstCallAdoptsTheTarget)
{
    DetectorEqSettings target;
    target.lowPassEnabled = true;
    target.lowPassFreq = 1234.5f;
    target.midBandGain = 7.25f;
    target.midBandShape = DetectorEqSettings::highShelf;
    target.mix = 0.3f;

    DetectorEqSmoother smoother;
    const auto& result = smoother.smoothTowards (target, timing (naturalDithered), 7, 1.0f);
    EXPECT_EQ (result.lowPassFreq, target.lowPassFreq);
    EXPECT_EQ (result.midBandGain, target.midBandGain);
    EXPECT_EQ (result.mix, target.mix);
    EXPECT_EQ (result.midBandShape, target.midBandShape);
    EXPECT_TRUE (result.lowPassEnabled);

    // After a reset the next call adopts its target again instead of gliding.
    smoother.reset();
    // Between a reset and the next call the smoother reports default settings, not the last ones
    // it reached.
    EXPECT_EQ (smoother.getCurrent().lowPassFreq, DetectorEqSettings {}.lowPassFreq);
    DetectorEqSettings other;
    other.lowPassFreq = 100.0f;
    EXPECT_EQ (smoother.smoothTowards (other, timing (naturalDirect), 8, 0.0f).lowPassFreq, 100.0f);
}

// Gain step of 6 dB, rise 4800 samples, blocks of 480: natural ballistics cover 10 % of the
// remaining distance per block, inertial ones keep the initial speed and arrive after 10 blocks.
TEST (DetectorEqSmoother, GainGlideFollowsTheBallistics)
{
    struct Row { int ballistics; std::vector<float> expected; };
    // Natural: 6 x 0.1 = 0.6, then (6 - 0.6) x 0.1 = 0.54 more gives 1.14. Inertial: 0.6 per block
    // throughout, so the tenth value is 6.0, and the eleventh checks that the glide stays there
    // instead of running on.
    const Row rows[] {
        { naturalDirect, { 0.6f, 1.14f, 1.626f, 2.0634f } },
        { inertialDirect, { 0.6f, 1.2f, 1.8f, 2.4f, 3.0f, 3.6f, 4.2f, 4.8f, 5.4f, 6.0f, 6.0f } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.ballistics);
        auto smoother = startedAt ({});
        DetectorEqSettings target;
        target.midBandGain = 6.0f;
        // Each call continues from the value the previous one left, so row.expected is a sequence
        // and its entries cannot be reordered or checked singly.
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_NEAR (smoother.smoothTowards (target, timing (row.ballistics), i, 0.0f).midBandGain, row.expected[i], 1e-4f) << i;
    }
}

TEST (DetectorEqSmoother, FrequenciesGlideInOctaves)
{
    DetectorEqSettings start;
    start.highPassFreq = 100.0f;
    start.lowPassFreq = 16000.0f;
    auto smoother = startedAt (start);

    DetectorEqSettings target = start;
    target.highPassFreq = 1600.0f; // four octaves up
    target.lowPassFreq = 1000.0f;  // four octaves down, falling with its own time
    // One block covers 480 / 4800 of the rise, 0.1 x 4 = 0.4 octaves, which puts the high-pass
    // near 132 Hz; a glide linear in Hz would be at 250 Hz. The fall takes 9600 samples, so the
    // low-pass moves only 0.05 x 4 = 0.2 octaves.
    const auto& result = smoother.smoothTowards (target, timing (naturalDirect, 4800, 9600), 1, 0.0f);
    EXPECT_NEAR (std::log2 (result.highPassFreq / 100.0f), 0.4f, 1e-4f);
    EXPECT_NEAR (std::log2 (16000.0f / result.lowPassFreq), 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ (result.midBandFreq, start.midBandFreq);
}

TEST (DetectorEqSmoother, ZeroTimesJump)
{
    // Two separate ways to leave no time for a glide: a rise time of zero for upward moves, and a
    // block of zero samples even though both times are set. Either has to land on the target in a
    // single call, not divide by zero or stand still.
    const SmoothingTiming jumps[] { timing (naturalDirect, 0, 4800), timing (inertialDirect, 4800, 4800, 0) };
    for (const auto& t : jumps)
    {
        auto smoother = startedAt ({});
        DetectorEqSettings target;
        target.midBandFreq = 4000.0f;
        target.trim = 3.0f;
        const auto& result = smoother.smoothTowards (target, t, 1, 0.0f);
        // The frequency gets a small allowance because it glides in octaves and has to be turned
        // back into Hz; trim must match exactly.
        EXPECT_NEAR (result.midBandFreq, 4000.0f, 0.01f);
        EXPECT_EQ (result.trim, 3.0f);
    }
}

TEST (DetectorEqSmoother, StepStopsWithinTheToleranceAndClearsVelocity)
{
    float velocity = 0.5f;
    // The target is 0.0009 away, inside the tolerance, so the current value comes back unchanged
    // instead of the target, and the leftover velocity is dropped.
    EXPECT_EQ (stepTowards (2.0f, 2.0009f, velocity, timing (naturalDirect)), 2.0f);
    EXPECT_EQ (velocity, 0.0f);

    // Falling uses the fall time; inertial keeps the faster speed it already has.
    velocity = 0.0f;
    // A tenth would be covered with the rise time; the fall time gives -6 x 480 / 2400 = -1.2.
    EXPECT_NEAR (stepTowards (0.0f, -6.0f, velocity, timing (naturalDirect, 4800, 2400)), -1.2f, 1e-5f);
    velocity = -0.01f;
    // Starting from rest the speed would be -6 / 4800 = -0.00125 per sample. The -0.01 already
    // present is faster, so the block moves 480 x -0.01 = -4.8.
    EXPECT_FLOAT_EQ (stepTowards (0.0f, -6.0f, velocity, timing (inertialDirect)), -4.8f);
    EXPECT_EQ (velocity, -0.01f);
    // Never overshoots.
    EXPECT_EQ (stepTowards (-5.0f, -6.0f, velocity, timing (inertialDirect)), -6.0f);
}

TEST (DetectorEqSmoother, SnapToStepRoundsOnAGridAnchoredAtTheCurrentValue)
{
    struct Row { float current, target, step, dither, expected; };
    // Grid points are current + k x step. From 0 to 1.1 is 4.4 steps, which rounds to 4 and gives
    // 1.0; dither is added in the units of the value, so 1.16 / 0.25 = 4.64 rounds to 5 and gives
    // 1.25. An infinite current value cannot anchor a grid, so the target is returned unrounded.
    const Row rows[] {
        { 0.1f, 1.1f, 0.25f, 0.0f, 1.1f },        // already on the grid
        { 0.0f, 1.1f, 0.25f, 0.0f, 1.0f },
        { 0.0f, 1.1f, 0.25f, 0.06f, 1.25f },      // dither tips it over
        { 0.0f, 0.125f, 0.25f, 0.0f, 0.25f },     // halves away from zero
        { 0.0f, -0.125f, 0.25f, 0.0f, -0.25f },
        { -INFINITY, 3.0f, 0.25f, 0.1f, 3.0f },
        { 1.0f, NAN, 0.25f, 0.1f, NAN },
    };
    for (const auto& row : rows)
    {
        // NaN compares unequal to everything, so the NaN row needs its own check below.
        const float result = snapToStep (row.current, row.target, row.step, row.dither);
        if (std::isnan (row.expected))
            EXPECT_TRUE (std::isnan (result));
        else
            EXPECT_NEAR (result, row.expected, 1e-6f) << row.current << " -> " << row.target;
    }
}

TEST (DetectorEqSmoother, DitheredBallisticsQuantiseGainAndTrim)
{
    struct Row { int ballistics; float ditherStrength; bool quantised; };
    const Row rows[] {
        { naturalDithered, 1.0f, true },
        { inertialDithered, 1.0f, true },
        { naturalDithered, 0.0f, false },
        { naturalDirect, 1.0f, false },
        { inertialDirect, 1.0f, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.ballistics);
        auto smoother = startedAt ({});
        DetectorEqSettings target;
        target.midBandGain = 1.1f;
        target.trim = -2.3f;
        // Zero rise and fall times make the smoother jump, which leaves rounding as the only thing
        // that can separate the result from the target.
        auto t = timing (row.ballistics, 0, 0);
        const auto& result = smoother.smoothTowards (target, t, 1, row.ditherStrength);
        if (row.quantised)
        {
            // Grid of 0.25 dB anchored at 0; the dither moves the rounding by less than half a step.
            EXPECT_NEAR (std::remainder (result.midBandGain, 0.25f), 0.0f, 1e-6f);
            // 1.1 is 4.4 steps and may round to 1.0 or 1.25, while -2.3 is -9.2 steps and may
            // round to -2.25 or -2.5. Both outcomes lie within one step of the target, so the
            // check does not depend on the draw.
            EXPECT_NEAR (result.midBandGain, 1.1f, 0.25f);
            EXPECT_NEAR (std::remainder (result.trim, 0.25f), 0.0f, 1e-6f);
            EXPECT_NEAR (result.trim, -2.3f, 0.25f);
        }
        else
        {
            EXPECT_EQ (result.midBandGain, 1.1f);
            EXPECT_EQ (result.trim, -2.3f);
        }
    }
}

TEST (DetectorEqSmoother, DitherDrawsOncePerKeyWithinHalfTheAmplitude)
{
    XorshiftDither dither;
    dither.next (1, 0.0f, 5);
    EXPECT_EQ (dither.state, 0u); // no amplitude: nothing drawn, not even seeded

    dither.next (1, 1.0f, 5);
    const float first = dither.value;
    const uint32_t state = dither.state;
    // Same key as before, so the stored value is reused and the generator must not advance.
    dither.next (1, 1.0f, 5);
    EXPECT_EQ (dither.value, first);
    EXPECT_EQ (dither.state, state);

    // Triangular over (-0.5, 0.5): mean 0, variance 1/24.
    double sum = 0.0, squares = 0.0;
    constexpr int draws = 20000;
    // Keys begin at 2 because key 1 has been used above; a repeated key would count one draw
    // twice.
    for (int key = 2; key < draws + 2; ++key)
    {
        dither.next ((uintptr_t) key, 1.0f, 5);
        ASSERT_LT (std::abs (dither.value), 0.5f);
        sum += dither.value;
        squares += (double) dither.value * dither.value;
    }
    EXPECT_NEAR (sum / draws, 0.0, 0.01);
    // The variance tells the shapes apart: a uniform spread over the same interval would give
    // 1/12, about 0.083, instead of 0.042.
    EXPECT_NEAR (squares / draws, 1.0 / 24.0, 0.002);

    // Seed 0 falls back to a fixed non-zero seed.
    XorshiftDither unseeded;
    // Xorshift turns a zero state into zero again, so a zero seed used as it stands would never
    // produce any dither.
    unseeded.next (1, 1.0f, 0);
    EXPECT_NE (unseeded.state, 0u);
    EXPECT_NE (unseeded.value, 0.0f);
}
