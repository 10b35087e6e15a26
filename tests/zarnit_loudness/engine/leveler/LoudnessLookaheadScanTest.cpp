#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessLookaheadScan.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

// A one-channel timeline whose block b holds source -b - 10 and normal -b - 40 for momentary and
// peak readings of -3 dB (source) and -0.5 dB (normal) on the true-peak type.
LoudnessTimeline makeTimeline (int blocks)
{
    LoudnessTimeline timeline;
    timeline.initialize (1, blocks);
    for (int b = 0; b < blocks; ++b)
    {
        auto& entry = timeline.getEntry (b, LOUDNESS_TYPE_MOMENTARY, 0);
        entry[MEASUREMENT_TYPE_SOURCE] = -static_cast<float> (b) - 10.0f;
        entry[MEASUREMENT_TYPE_NORMAL] = -static_cast<float> (b) - 40.0f;
        auto& peak = timeline.getEntry (b, LOUDNESS_TYPE_TRUE_PEAK, 0);
        peak[MEASUREMENT_TYPE_SOURCE] = -3.0f;
        peak[MEASUREMENT_TYPE_NORMAL] = -0.5f;
    }
    return timeline;
}

TEST (LoudnessLookaheadScan, ReadsRingsAndFileTimelines)
{
    const LoudnessTimeline timeline = makeTimeline (8);
    std::vector<float> scratch;
    const LoudnessScanDescriptor ring { &timeline, 6, 8, 100, true };
    const LoudnessScanDescriptor file { &timeline, 6, 8, 6, false };
    struct Case { const LoudnessScanDescriptor* scan; int mode, blocks; bool second; float expected; const char* what; };
    const Case cases[] = {
        { &ring, 1, 1, false, -17.0f, "offset 1 ahead" },
        { &ring, 1, 3, false, -11.0f, "a live scan past the end wraps (block 9 -> 1)" },
        { &file, 1, 3, false, -17.0f, "a file scan past the end stays on the last block" },
        { &ring, 3, 3, false, -10.0f, "peak over blocks 6, 7, 0, 1" },
        { &file, 4, 3, false, -17.0f, "floor over blocks 6, 7, 7, 7" },
        { &ring, 1, 2, true, -40.0f, "the normal column" },
        { &ring, 1, -2, false, -14.0f, "a negative offset looks back" },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (Corvalen::scanLookahead (*c.scan, c.mode, LOUDNESS_TYPE_MOMENTARY, 0, c.blocks, c.second, scratch),
                         c.expected) << c.what;

    // Never before the first block of the stream: two blocks into a stream, -5 reads block 4.
    const LoudnessScanDescriptor young { &timeline, 6, 8, 2, true };
    EXPECT_FLOAT_EQ (Corvalen::scanLookahead (young, 1, LOUDNESS_TYPE_MOMENTARY, 0, -5, false, scratch), -14.0f);
    // Missing channel or no timeline: nothing measured.
    EXPECT_EQ (Corvalen::scanLookahead (ring, 1, LOUDNESS_TYPE_MOMENTARY, 3, 1, false, scratch), -inf);
    EXPECT_EQ (Corvalen::scanLookahead (LoudnessScanDescriptor {}, 3, LOUDNESS_TYPE_MOMENTARY, 0, 2, false, scratch), -inf);
}

TEST (LoudnessLookaheadScan, LimiterScanOnRecords)
{
    const LoudnessTimeline timeline = makeTimeline (8);
    const LoudnessScanDescriptor ring { &timeline, 0, 8, 0, true };

    // Without a sidechain the detector's -3 dB peaks: 1.99 dB of headroom over 3 blocks.
    LoudnessLimiterRecord limiter;
    limiter.threshold = -6.0f;
    limiter.ceiling = -1.0f;
    float target = 2.0f;
    Corvalen::prepareLimiterScan (limiter, ring, LOUDNESS_TYPE_TRUE_PEAK, 0, 3 * 512 + 100, 0, 512, false, target);
    EXPECT_FLOAT_EQ (target, 7.0f);
    EXPECT_EQ (limiter.offset, 0.0f);
    EXPECT_FLOAT_EQ (limiter.maximumGainRate, 1.99f / 1024.0f);

    // With a sidechain the main input's own -0.5 dB peaks pass the ceiling at once.
    LoudnessLimiterRecord keyed;
    keyed.threshold = keyed.ceiling = -1.0f;
    target = 0.0f;
    Corvalen::prepareLimiterScan (keyed, ring, LOUDNESS_TYPE_TRUE_PEAK, 0, 512, 0, 512, true, target);
    EXPECT_FLOAT_EQ (keyed.offset, -0.51f);
    EXPECT_EQ (keyed.maximumGainRate, 0.0f);
}
}
