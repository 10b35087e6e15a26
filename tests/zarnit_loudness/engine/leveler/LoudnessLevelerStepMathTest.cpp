/*
 * Checks the leveler's step arithmetic on bare numbers, without an engine or audio. The dither
 * draw advances a generator state that the caller keeps, so a replay must start from the same seed
 * and draw in the same order. Quantising and direction changes are checked against tables of
 * single calls.
 */
#include "zarnit_loudness/engine/leveler/LoudnessLevelerStepMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
TEST (LoudnessLevelerStepMath, DitherIsSeededPerChannelAndTriangular)
{
    EXPECT_TRUE (Corvalen::isDitheredBallistics (0));
    EXPECT_FALSE (Corvalen::isDitheredBallistics (1));
    EXPECT_TRUE (Corvalen::isDitheredBallistics (2));
    EXPECT_FALSE (Corvalen::isDitheredBallistics (3));
    EXPECT_TRUE (Corvalen::isDitheredBallistics (9));

    EXPECT_EQ (Corvalen::seedDitherState (0), 0x9E3779B9u ^ 0xA5A5A5A5u);
    EXPECT_NE (Corvalen::seedDitherState (0), Corvalen::seedDitherState (1));

    // Reference generator written out independently.
    uint32_t reference = Corvalen::seedDitherState (3);
    // Only drawDitherOffset advances this copy, so an extra or missing draw shows up as a state
    // mismatch.
    uint32_t state = reference;
    double sum = 0.0;
    for (int block = 0; block < 2000; ++block)
    {
        uint32_t a = reference;
        a ^= a << 13; a ^= a >> 17; a ^= a << 5;
        uint32_t b = a;
        b ^= b << 13; b ^= b >> 17; b ^= b << 5;
        reference = b;
        // Both quotients lie between 0 and 1, so their difference stays within ±1 and half a step
        // bounds it to ±0.5.
        const float expected = static_cast<float> ((a / 4294967296.0 - b / 4294967296.0) * 1.0 * 0.5);
        const float offset = Corvalen::drawDitherOffset (state, 1.0f);
        ASSERT_EQ (offset, expected) << block;
        ASSERT_EQ (state, reference);
        ASSERT_LE (std::abs (offset), 0.5f);
        sum += offset;
    }
    EXPECT_NEAR (sum / 2000.0, 0.0, 0.02); // centred
}

TEST (LoudnessLevelerStepMath, QuantisedTargetsMoveInWholeSteps)
{
    // Rounding applies to the distance from the applied gain: 3.4 - 0.25 = 3.15 gives 3 steps, so
    // 3.25. A tie goes up: 0.75 - 0.25 = 0.5 gives one step, so 1.25.
    struct Case { float target, applied, offset, step, expected; };
    const Case cases[] = {
        { 3.4f, 0.25f, 0.0f, 1.0f, 3.25f }, { 3.8f, 0.25f, 0.0f, 1.0f, 4.25f }, { 0.75f, 0.25f, 0.0f, 1.0f, 1.25f },
        { -0.75f, 0.25f, 0.0f, 1.0f, -0.75f }, { 0.6f, 0.0f, -0.2f, 1.0f, 0.0f }, { -1.0f, 0.0f, 0.0f, 0.25f, -1.0f },
    };
    for (const auto& c : cases)
    {
        const float q = Corvalen::quantiseTargetGain (c.target, c.applied, c.offset, c.step);
        EXPECT_FLOAT_EQ (q, c.expected) << c.target << " from " << c.applied;
        const float steps = (q - c.applied) / c.step;
        EXPECT_FLOAT_EQ (steps, std::round (steps));
    }
}

TEST (LoudnessLevelerStepMath, VibeHysteresis)
{
    // The direction flips only close to the target: a gap of 0.005 flips it, 0.02 does not. A NaN
    // gain keeps it.
    struct Case { bool direction; float applied, target; bool expected; };
    const Case cases[] = {
        { false, 5.98f, 6.0f, false }, { false, 5.995f, 6.0f, true }, { false, 3.995f, 4.0f, true },
        { true, -5.98f, -6.0f, true }, { true, -5.995f, -6.0f, false }, { true, 2.0f, -6.0f, true },
        { false, std::nanf (""), 6.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Corvalen::updateVibeDirection (c.direction, c.applied, c.target), c.expected)
            << c.direction << " " << c.applied << " " << c.target;
}
}
