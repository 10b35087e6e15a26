/*
 * Checks the transfer panel's curve data and read-out text without opening an editor: a leveler
 * curve with known clamping goes through computeTransferCurve, and the filled arrays are compared
 * with computed values.
 */
#include "zarnit_loudness/visualisation/LoudnessTransferPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
// Dead zone around -23 with 2 dB of tolerance: the curve clamps into [-25, -21].
LevelerStaticCurve deadZone()
{
    LevelerStaticCurve curve;
    curve.config.primary = { 0, -23.0f, 2.0f };
    return curve;
}

TEST (LoudnessTransferPanel, BucketsSpreadTheAxisRangeAndBarsReachTheOutput)
{
    TransferFunctionCurve rows;
    // -40 ... -10 in 30 buckets of 1 dB, 1.5 dB of output gain on top.
    computeTransferCurve (deadZone(), -40.0f, -10.0f, 30, 1.5f, rows);
    ASSERT_EQ (rows.rows.size(), 120u);
    for (size_t i = 0; i < 30; ++i)
    {
        // A bucket is sampled at its lower edge, so the last input is -11 and -10 is never
        // reached.
        const float input = -40.0f + (float) i;
        const float output = std::clamp (input, -25.0f, -21.0f) + 1.5f;
        EXPECT_FLOAT_EQ (rows.inputs[i], input) << i;
        EXPECT_FLOAT_EQ (rows.outputs[i], output) << i;
        // Heights are fractions of the axis range: input -40 clamps to -25, the gain makes it
        // -23.5, and 16.5 / 30 gives 0.55.
        EXPECT_FLOAT_EQ (rows.rows[i * 4 + 1], (output + 40.0f) / 30.0f) << i;
        EXPECT_EQ (rows.rows[i * 4 + 2], 0.0f) << "bars stand on the panel's bottom";
    }

    EXPECT_EQ (transferFunctionReadOut (-30.0f, -23.5f, " LUFS"), "transfer function: -30.00 LUFS => -23.50 LUFS");
}

TEST (LoudnessTransferPanel, NoRangeDrawsNothingAndAnOutputThatIsNotFiniteIsAGap)
{
    TransferFunctionCurve rows;
    computeTransferCurve (deadZone(), -10.0f, -10.0f, 8, 0.0f, rows);
    EXPECT_TRUE (rows.rows.empty()) << "an empty range";
    computeTransferCurve (deadZone(), -40.0f, -10.0f, 0, 0.0f, rows);
    EXPECT_TRUE (rows.rows.empty()) << "no buckets";

    computeTransferCurve (deadZone(), -40.0f, -10.0f, 4, -std::numeric_limits<float>::infinity(), rows);
    ASSERT_EQ (rows.rows.size(), 16u);
    for (size_t i = 0; i < 4; ++i)
    {
        // Both ends at -100 leave the bar no height, far below the panel's 0 to 1 range.
        EXPECT_EQ (rows.rows[i * 4 + 1], -100.0f);
        EXPECT_EQ (rows.rows[i * 4 + 2], -100.0f);
    }
}
}
