/*
 * Checks the mapping between axis values and positions from 0 to 1, in both directions, for
 * linear, logarithmic and mel scales. Values and positions outside the range are held at its ends,
 * and a range without a positive finite span gives a fixed result instead of a division by zero.
 */
#include "zarnit_common/gui/PluginAxisScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
TEST (PluginAxisScale, ValuesToPositionsAndBack)
{
    struct Case
    {
        float value;
        AxisRange range;
        int scale;
        float position;
        const char* why;
    };
    // The range starts at 0 Hz, which is 0 mel, so the position is just the ratio of the two mel
    // values: about 781 / 2840 = 0.275.
    const float melOf700 = 2595.0f * std::log10 (2.0f) / (2595.0f * std::log10 (8000.0f / 700.0f + 1.0f));
    // Logarithmic positions are shares of the exponent: 632.4555 is the square root of 20 * 20000,
    // and 64 in 1 to 4096 is 6 of 12 octaves.
    const Case cases[] = {
        { 15.0f, { 10.0f, 20.0f }, AXIS_SCALE_LINEAR, 0.5f, "linear middle" },
        { 25.0f, { 10.0f, 20.0f }, AXIS_SCALE_LINEAR, 1.0f, "above the range" },
        { 5.0f, { 10.0f, 20.0f }, AXIS_SCALE_LINEAR, 0.0f, "below the range" },
        { 632.4555f, { 20.0f, 20000.0f }, AXIS_SCALE_LOG10, 0.5f, "decade middle" },
        { 1.0f, { 0.0f, 100.0f }, AXIS_SCALE_LOG10, 0.75f, "a zero minimum is 1e-6: (0 + 6) / (2 + 6)" },
        { 64.0f, { 1.0f, 4096.0f }, AXIS_SCALE_LOG2, 0.5f, "octaves" },
        { 700.0f, { 0.0f, 8000.0f }, AXIS_SCALE_MEL, melOf700, "mel of 700 Hz" },
        { 15.0f, { 10.0f, 20.0f }, 42, 0.5f, "an unknown scale is linear" },
        { 15.0f, { 20.0f, 20.0f }, AXIS_SCALE_LINEAR, 0.0f, "empty span" },
        { 15.0f, { 20.0f, 10.0f }, AXIS_SCALE_LINEAR, 0.0f, "reversed span" },
        { 15.0f, { 10.0f, std::numeric_limits<float>::infinity() }, AXIS_SCALE_LINEAR, 0.0f, "infinite span" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (axisValueToPosition (c.value, c.range, c.scale), c.position, 1.0e-5f) << c.why;
}

TEST (PluginAxisScale, PositionsToValues)
{
    EXPECT_NEAR (axisPositionToValue (0.5f, { 20.0f, 20000.0f }, AXIS_SCALE_LOG10), 632.4555f, 0.01f);
    EXPECT_EQ (axisPositionToValue (1.5f, { 20.0f, 20000.0f }, AXIS_SCALE_LOG10), 20000.0f);
    EXPECT_FLOAT_EQ (axisPositionToValue (-1.0f, { 20.0f, 20000.0f }, AXIS_SCALE_LOG10), 20.0f);
    EXPECT_EQ (axisPositionToValue (0.3f, { 7.0f, 7.0f }, AXIS_SCALE_MEL), 7.0f) << "empty span: the minimum";
    EXPECT_NEAR (axisPositionToValue (axisValueToPosition (1234.0f, { 0.0f, 8000.0f }, AXIS_SCALE_MEL), { 0.0f, 8000.0f },
                                      AXIS_SCALE_MEL), 1234.0f, 0.1f);
    // The range is valid here, so the result is not replaced by 0 as it is for a bad span.
    EXPECT_TRUE (std::isnan (axisValueToPosition (std::nanf (""), { 0.0f, 1.0f }, AXIS_SCALE_LINEAR)))
        << "a position that is not a number passes through";
}
}
