/*
 * Checks the arithmetic that places ARA clips on the sample grid: host seconds become int64_t
 * spans, a source's active range is mapped onto its clip within one block, and two lengths give
 * the step for reading. The tests call free functions on plain values and need no document. The
 * first two walk tables whose labels name the failing row.
 */
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"

#include <gtest/gtest.h>

#include <limits>

using Span = juce::Range<int64_t>;

TEST (ARAClipSpans, HostTimesBecomeSpansWithoutUndefinedConversions)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* label;
        double start, end, rate;
        Span expected;
    };
    // Both ends of the first row lie on a half: 0.5 becomes 1 and 10.5 becomes 11. The last row
    // stops at 4e18 on either side, so the span's length of 8e18 still fits an int64_t.
    const Case cases[] = {
        { "halves round up", 0.5 / 1000.0, 10.5 / 1000.0, 1000.0, { 1, 11 } },
        { "an end before the start gives an empty span at the start", 0.01, 0.005, 1000.0, { 10, 10 } },
        { "a NaN time gives nothing", nan, 1.0, 1000.0, {} },
        { "an infinite end gives nothing", 0.0, infinity, 1000.0, {} },
        { "a NaN rate gives nothing", 0.0, 1.0, nan, {} },
        { "huge times saturate", -1.0e300, 1.0e300, 48000.0, { -4000000000000000000, 4000000000000000000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto span = getARASampleSpan (c.start, c.end, c.rate);
        EXPECT_EQ (span.getStart(), c.expected.getStart());
        EXPECT_EQ (span.getEnd(), c.expected.getEnd());
    }
}

TEST (ARAClipSpans, ClipIntervalsPlaceTheActiveSourceRangeOnTheClip)
{
    struct Case
    {
        const char* label;
        Span block, clip, modification, active, expected;
    };
    // In the uneven row 3 modification samples fill 10 clip samples, so 1 and 2 land on 3.33 and
    // 6.67 and round up to 4 and 7.
    const Case cases[] = {
        { "the whole clip in one block", { 0, 1000 }, { 100, 200 }, { 0, 100 }, { 0, 100 }, { 100, 200 } },
        { "the block cuts the clip", { 150, 170 }, { 100, 200 }, { 0, 100 }, { 0, 100 }, { 150, 170 } },
        { "an active range that starts late", { 0, 1000 }, { 100, 200 }, { 0, 100 }, { 40, 100 }, { 140, 200 } },
        { "an active range wider than the modification", { 0, 1000 }, { 100, 200 }, { 20, 80 }, { 0, 500 }, { 100, 200 } },
        { "a clip twice as long scales up", { 0, 1000 }, { 0, 200 }, { 0, 100 }, { 25, 75 }, { 50, 150 } },
        { "uneven scaling rounds up", { 0, 1000 }, { 0, 10 }, { 0, 3 }, { 1, 2 }, { 4, 7 } },
        { "nothing in the block", { 500, 600 }, { 100, 200 }, { 0, 100 }, { 0, 100 }, {} },
        { "an empty modification", { 0, 1000 }, { 100, 200 }, { 50, 50 }, { 0, 100 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto interval = mapClipInterval (c.block, { c.clip, c.modification }, c.active);
        EXPECT_EQ (interval.isEmpty(), c.expected.isEmpty());
        // For an empty result only the emptiness counts; where it lies is left open.
        if (! c.expected.isEmpty())
        {
            EXPECT_EQ (interval.getStart(), c.expected.getStart());
            EXPECT_EQ (interval.getEnd(), c.expected.getEnd());
        }
    }
}

TEST (ARAClipSpans, ReadStepsAreExactlyOneWithinRounding)
{
    // Two samples more than 1000 pass as rounding and give 1.0; three already give the true ratio.
    EXPECT_EQ (computeReadStep (1000, 1002, 48000.0, 48000.0), 1.0);
    EXPECT_EQ (computeReadStep (1000, 1003, 48000.0, 48000.0), 1000.0 / 1003.0);
    EXPECT_EQ (computeReadStep (1000, 2000, 48000.0, 96000.0), 0.5);
}
