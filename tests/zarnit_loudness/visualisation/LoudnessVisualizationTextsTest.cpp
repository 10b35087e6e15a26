/*
 * Pins the exact text returned by the status, statistics and buffer formatters, and which float
 * sequences the overlay signature tells apart. Text cases compare whole strings, so spacing,
 * decimals and trailing newlines count. Signature cases compare hashes with each other, so no
 * particular hash value is fixed.
 */
#include "zarnit_loudness/visualisation/LoudnessOverlaySignature.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationTexts.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (LoudnessVisualizationTexts, StatusLines)
{
    struct Case
    {
        LoudnessStatusInputs in;
        juce::StringArray lines;
    };
    // The sign of the fourth value picks the phase: -1.0 gives attack, while exactly 0.0 counts as
    // release.
    const Case cases[] = {
        { { 1, false, false, 0.0f, 0, 0 }, { "bypassed" } },
        { { 2, true, false, 0.0f, 0, 0 }, { "bypassed", "delta" } },
        { { 0, false, true, -1.0f, 0, 0 }, { "vibe check: attack phase" } },
        { { 0, false, true, 0.0f, 0, 0 }, { "vibe check: release phase" } },
        { { 0, false, false, 0.0f, 4, 3 }, { "detector EQ: Delta (Wet - Dry) (sidechain)" } },
        { { 0, false, false, 0.0f, 7, 0 }, { "detector EQ: Monitor Off" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeStatusLines (c.in), c.lines) << c.lines.joinIntoString ("|");
}

TEST (LoudnessVisualizationTexts, ParameterStatisticsAndBufferLine)
{
    LoudnessParameterStatisticsInputs in;
    in.targetLoudness = -23.0f;
    in.targetTolerance = 2.0f;
    // Both indexes must yield the same line. The printed range is twice the tolerance: 2 * 2.0 =
    // 4.00.
    for (int index : { 32, 150 })
    {
        in.contextIndex = index;
        EXPECT_EQ (makeParameterStatisticsLine (in), "target [avg: -23.00, rng: 4.00]\n") << index;
    }
    in.contextIndex = 85;
    in.thresholdLufs = -40.0f;
    in.thresholdDbfs = -12.0f;
    // Both thresholds are set to different values, so the output shows that this flag selects -12
    // over -40.
    in.dbfsKind = true;
    EXPECT_EQ (makeParameterStatisticsLine (in), "threshold [-12.00]\n");
    in.contextIndex = 12;
    EXPECT_EQ (makeParameterStatisticsLine (in), "");

    // 20000 / 48000 is 0.4167, printed as 41.67%.
    EXPECT_EQ (makeBufferLine (48000.0, 20000.0, 48000.0), "buffer 41.67% ...\n");
    EXPECT_EQ (makeBufferLine (48000.0, 19000.0, 48000.0), "") << "less than 0.4 s in use";
    EXPECT_EQ (makeBufferLine (0.0, 20000.0, 48000.0), "");

    // A huge or non-finite value is cut, never written past the buffer.
    EXPECT_LT (formatBounded (" - %7.02f ", 1.0e300).length(), 256);
    // Infinity is padded to the width of 7 like a number.
    EXPECT_EQ (formatBounded (" - %7.02f ", std::numeric_limits<double>::infinity()), " -     inf ");
}

TEST (LoudnessOverlaySignature, HashesValuesInOrderWithNegativeZeroAsZero)
{
    const auto of = [] (std::initializer_list<float> values)
    {
        LoudnessOverlaySignature signature;
        for (float v : values)
            signature.add (v);
        return signature.get();
    };
    // The two zeros compare equal but differ in their sign bit, so hashing raw bits would separate
    // them.
    EXPECT_EQ (of ({ 0.0f, 1.0f }), of ({ -0.0f, 1.0f }));
    EXPECT_NE (of ({ 1.0f, 2.0f }), of ({ 2.0f, 1.0f }));
    EXPECT_NE (of ({ 1.0f }), of ({ 1.0001f }));
}
}
