/*
 * Checks the running statistics that predict the next loudness value of a channel. Values are fed
 * block by block through update into a set of records, and predict reads a record back for a given
 * horizon and mode. The tests cover a steady slope, the spread of changes between blocks, and the
 * limit on how far a prediction may move. They also check how records are emptied by non-finite
 * input, and which data survives a change in channel count.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/engine/analysis/LoudnessStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float band = 1.6448536f;
constexpr float limit = 12.0f;
// Mode 0 is also used below and returns the last value unchanged.
constexpr int offsetMode = 1, peakMode = 3, floorMode = 4;

// The resize has to come first, since updates for channels without a record are ignored.
LoudnessStatistics makeStatistics (int channels, float blockSeconds)
{
    LoudnessStatistics s;
    s.resize (channels);
    s.blockSeconds = blockSeconds;
    return s;
}
}

// A steady ramp settles to a confident slope: one block ahead is last + r * dt, and the Peak
// and Floor predictions lie on either side of it.
TEST (LoudnessStatisticsTest, SteadyRampPredictsItsSlope)
{
    struct Case { float dbPerSecond; float blockSeconds; float tauSeconds; };
    const Case cases[] = {
        { 6.0f, 512.0f / 48000.0f, 0.4f },
        { -3.0f, 1024.0f / 44100.0f, 3.0f },
        { 20.0f, 64.0f / 48000.0f, 0.025f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dbPerSecond);
        auto s = makeStatistics (1, c.blockSeconds);
        float value = -40.0f;
        // The value moves by its slope times the block duration. In the first case that is 6 * 512
        // / 48000 = 0.064 dB per block, and 3000 blocks cover 32 s, or 80 times the tau of 0.4 s,
        // so the estimate has settled.
        for (int i = 0; i < 3000; ++i, value += c.dbPerSecond * c.blockSeconds)
            s.update (s.sourceRecords, value, c.tauSeconds, 0);

        const float last = s.sourceRecords[0].last;
        const float offset = s.predict (s.sourceRecords, 0, 1, offsetMode, band, limit);
        EXPECT_NEAR (offset, last + c.dbPerSecond * c.blockSeconds, 0.05f);
        EXPECT_GE (s.predict (s.sourceRecords, 0, 1, peakMode, band, limit), offset);
        EXPECT_LE (s.predict (s.sourceRecords, 0, 1, floorMode, band, limit), offset);
        EXPECT_EQ (s.predict (s.sourceRecords, 0, 1, 0, band, limit), last);
    }
}

// Without a block duration only the per-block change statistics move: after -20 then -10 the
// change has mean 1 and variance 10, so Peak adds and Floor subtracts 1.6448536 * sqrt (10).
TEST (LoudnessStatisticsTest, ChangeStatisticsWithoutBlockDuration)
{
    auto s = makeStatistics (1, 0.0f);
    s.update (s.sourceRecords, -20.0f, 0.1f, 0);
    s.update (s.sourceRecords, -10.0f, 0.1f, 0);
    const auto& r = s.sourceRecords[0];
    EXPECT_FLOAT_EQ (r.mean, 1.0f);
    EXPECT_FLOAT_EQ (r.variance, 10.0f);
    EXPECT_EQ (r.slope, 0.0f);
    EXPECT_EQ (r.confidence, 0.0f);
    // t is about 5.20, so Peak gives about -4.80 and Floor about -15.20. Over 4 blocks the band
    // grows with the square root of the horizon, to 2 * 5.20 = 10.40, which is still under the
    // limit of 12 and so is not clipped.
    const float t = band * std::sqrt (10.0f);
    EXPECT_NEAR (s.predict (s.sourceRecords, 0, 1, peakMode, band, limit), -10.0f + t, 1e-4f);
    EXPECT_NEAR (s.predict (s.sourceRecords, 0, 1, floorMode, band, limit), -10.0f - t, 1e-4f);
    EXPECT_NEAR (s.predict (s.sourceRecords, 0, 4, peakMode, band, limit), -10.0f + 2.0f * t, 1e-4f);
    // Offset follows the slope, which is 0 here, so the mean change of 1 does not enter the
    // prediction.
    EXPECT_EQ (s.predict (s.sourceRecords, 0, 1, offsetMode, band, limit), -10.0f);
}

TEST (LoudnessStatisticsTest, NonFiniteValueEmptiesTheRecord)
{
    auto s = makeStatistics (1, 0.01f);
    for (float v : { -30.0f, -20.0f, -12.0f })
        s.update (s.detectorRecords, v, 0.4f, 0);
    // Makes sure there is history to lose; otherwise the zero checks below would pass without
    // proving anything.
    ASSERT_NE (s.detectorRecords[0].variance, 0.0f);

    for (float bad : { -inf, inf, std::numeric_limits<float>::quiet_NaN() })
    {
        s.update (s.detectorRecords, bad, 0.4f, 0);
        // A reference, so the checks after the next update see the new contents of the same
        // record.
        const auto& r = s.detectorRecords[0];
        EXPECT_FALSE (r.valid);
        EXPECT_EQ (r.last, -inf);
        EXPECT_TRUE (std::isinf (s.predict (s.detectorRecords, 0, 1, peakMode, band, limit)));

        s.update (s.detectorRecords, -5.0f, 0.4f, 0);
        EXPECT_TRUE (r.valid);
        EXPECT_EQ (r.last, -5.0f);
        // The first value after emptying starts a new history, so the step from the values before
        // it is not counted as a change.
        EXPECT_EQ (r.mean + r.variance + r.slope + r.slopeVariance + r.confidence, 0.0f);
        EXPECT_EQ (s.predict (s.detectorRecords, 0, 1, peakMode, band, limit), -5.0f);
    }
}

TEST (LoudnessStatisticsTest, UnknownChannelsAndEmptyRecords)
{
    auto s = makeStatistics (2, 0.01f);
    s.update (s.sourceRecords, -20.0f, 0.4f, -1);
    s.update (s.sourceRecords, -20.0f, 0.4f, 2);
    EXPECT_FALSE (s.sourceRecords[0].valid);
    EXPECT_FALSE (s.sourceRecords[1].valid);
    // Channels 0 and 1 exist but have had no value, and they answer with minus infinity just like
    // the channels out of range.
    for (int channel : { -1, 0, 1, 2 })
        EXPECT_EQ (s.predict (s.sourceRecords, channel, 1, peakMode, band, limit), -inf) << channel;
}

// Whatever the history, the change limit keeps the prediction within 12 dB of the last value.
TEST (LoudnessStatisticsTest, ChangeLimitBoundsThePrediction)
{
    auto s = makeStatistics (1, 512.0f / 48000.0f);
    // Jumps of up to 69 dB make the spread large enough to push the band far past the limit. Mode
    // 8 checks that the bound also holds for a mode other than the three named ones.
    for (float v : { -70.0f, -10.0f, -69.0f, 0.0f, -60.0f, 0.0f })
    {
        s.update (s.sourceRecords, v, 0.1f, 0);
        for (int mode : { offsetMode, peakMode, floorMode, 8 })
            for (int horizon : { 1, 4, 50 })
            {
                const float p = s.predict (s.sourceRecords, 0, horizon, mode, band, limit);
                EXPECT_LE (std::abs (p - v), limit + 1e-4f) << "mode " << mode << " horizon " << horizon;
            }
    }
    // Without a finite positive limit the band is free to exceed it.
    EXPECT_GT (s.predict (s.sourceRecords, 0, 50, peakMode, band, inf) - 0.0f, limit);
}

TEST (LoudnessStatisticsTest, ResizeForgetsRangesAndKeepsRecords)
{
    auto s = makeStatistics (1, 0.01f);
    s.update (s.sourceRecords, -20.0f, 0.4f, 0);
    // Set by hand so that the reset shows; nothing else in this test writes to the ranges.
    s.channelRanges[0] = { -20.0f, 8.0f };

    s.resize (1); // same size: nothing changes
    EXPECT_EQ (s.channelRanges[0].width, 8.0f);

    // A new size resets every range, including that of channel 0, while the records of existing
    // channels keep their values and added ones start invalid.
    s.resize (3);
    ASSERT_EQ (s.channelRanges.size(), 3u);
    ASSERT_EQ (s.sourceRecords.size(), 3u);
    ASSERT_EQ (s.detectorRecords.size(), 3u);
    EXPECT_EQ (s.channelRanges[0].centre, -inf);
    EXPECT_EQ (s.sourceRecords[0].last, -20.0f);
    EXPECT_FALSE (s.sourceRecords[2].valid);

    // A negative count is treated as zero channels.
    s.resize (-4);
    EXPECT_TRUE (s.channelRanges.empty() && s.sourceRecords.empty() && s.detectorRecords.empty());
}
