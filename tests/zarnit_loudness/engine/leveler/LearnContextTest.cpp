#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LearnContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float uiTolerance = 0.01f;
constexpr int offsetMode = Corvalen::LOOKAHEAD_MODE_OFFSET;
constexpr int peakMode = Corvalen::LOOKAHEAD_MODE_PEAK;

// 44100 Hz in blocks of 1024, momentary loudness with the Focus window of 100 ms.
constexpr float blockSeconds = 1024.0f / 44100.0f;
constexpr float windowSeconds = 0.1f;

LearnContext makeLearnContext (int channels)
{
    LearnContext learn;
    learn.resize (channels);
    learn.trendStatistics.blockSeconds = blockSeconds;
    return learn;
}

void updateSource (LearnContext& learn, float value)
{
    learn.trendStatistics.update (learn.trendStatistics.sourceRecords, value, windowSeconds, 0);
}

void updateDetector (LearnContext& learn, float value)
{
    learn.trendStatistics.update (learn.trendStatistics.detectorRecords, value, windowSeconds, 0);
}
}

// One value predicts itself, a rising history predicts above its last value, a reset forgets.
TEST (LearnContextTest, PredictionsFromShortHistories)
{
    auto learn = makeLearnContext (1);
    updateSource (learn, -20.0f);
    EXPECT_NEAR (learn.predictFutureSourceLoudness (0, 1, peakMode), -20.0f, uiTolerance);
    updateSource (learn, -10.0f);
    EXPECT_GT (learn.predictFutureSourceLoudness (0, 1, peakMode), -10.0f + uiTolerance);

    learn.resetChannel (0);
    EXPECT_FALSE (std::isfinite (learn.predictFutureSourceLoudness (0, 1, peakMode)));
    EXPECT_FALSE (std::isfinite (learn.predictFutureSourceLoudness (0, 1, offsetMode)));
    EXPECT_NEAR (learn.updateAndPredict (0.0f, windowSeconds), 0.0f, uiTolerance);
}

// Source and detector histories are separate: pattern 3 feeds the same rise into both, every
// other pattern a flat -30 into the source and the rise into the detector.
TEST (LearnContextTest, SourceAndDetectorHistoriesAreSeparate)
{
    auto learn = makeLearnContext (1);
    for (int pattern : { 3, 1, 2, 4, 5 })
    {
        SCOPED_TRACE (pattern);
        learn.resetChannel (0);
        for (float v : { -50.0f, -40.0f, -30.0f, -20.0f })
        {
            updateSource (learn, pattern == 3 ? v : -30.0f);
            updateDetector (learn, v);
        }
        const float source = learn.predictFutureSourceLoudness (0, 1, peakMode);
        if (pattern == 3)
            EXPECT_GT (source, -20.0f + uiTolerance);
        else
            EXPECT_NEAR (source, -30.0f, uiTolerance);
        EXPECT_GT (learn.predictFutureDetectorLoudness (0, 1, peakMode), -20.0f + uiTolerance);
    }
}

TEST (LearnContextTest, ResetChannelAndResetScope)
{
    auto learn = makeLearnContext (2);
    for (int ch : { 0, 1 })
    {
        learn.trendStatistics.update (learn.trendStatistics.sourceRecords, -20.0f, windowSeconds, ch);
        learn.trendStatistics.update (learn.trendStatistics.detectorRecords, -18.0f, windowSeconds, ch);
    }
    learn.learned = true;
    learn.setLearnedRangeCenter (-1, -20.0f);
    learn.setLearnedRangeWidth (1, 6.0f);

    learn.resetChannel (5); // unknown: nothing
    learn.resetChannel (1);
    EXPECT_EQ (learn.predictFutureSourceLoudness (0, 1, 0), -20.0f);
    EXPECT_EQ (learn.predictFutureDetectorLoudness (0, 1, 0), -18.0f);
    EXPECT_EQ (learn.predictFutureSourceLoudness (1, 1, 0), -inf);
    EXPECT_EQ (learn.predictFutureDetectorLoudness (1, 1, 0), -inf);
    EXPECT_EQ (learn.trendStatistics.channelRanges[1].width, 6.0f);

    learn.reset();
    EXPECT_FALSE (learn.learned);
    EXPECT_EQ (learn.predictFutureSourceLoudness (0, 1, 0), -inf);
    EXPECT_EQ (learn.trendStatistics.learnedRange.centre, -inf);
    EXPECT_EQ (learn.trendStatistics.channelRanges[1].width, -inf);
    EXPECT_EQ (learn.trendStatistics.sourceRecords.size(), 2u);
    EXPECT_EQ (learn.trendStatistics.blockSeconds, blockSeconds);
}

// LRA Scaling maps the learned window [-24, -16] onto the tolerance band [-20, -8] of target -14.
TEST (LearnContextTest, LearnedRangeScalesIntoTheToleranceBand)
{
    auto learn = makeLearnContext (1);
    learn.setLearnedRangeCenter (0, -20.0f);
    learn.setLearnedRangeWidth (0, 8.0f);
    LevelerTargetConfig config;
    config.primary = { 1, -14.0f, 6.0f };

    struct Case { float source; float target; };
    const Case cases[] = {
        { -24.0f, -20.0f }, // bottom of the range to the bottom of the band
        { -20.0f, -14.0f }, // the learned loudness to the target
        { -18.0f, -11.0f }, // linear in between
        { -16.0f, -8.0f },  // top to top
        { -21.0f, -15.5f }, // 3/8 up the range
        { -26.0f, -20.0f }, // below the range: clamped
    };
    for (const auto& c : cases)
        EXPECT_NEAR (learn.getCompressedLoudness (c.source, c.source, 0.0f, config, 0), c.target, uiTolerance)
            << c.source;

    EXPECT_NEAR (learn.computeTargetGainDeltaDb (-20.0f, -20.0f, 0.0f, config, 0), 6.0f, uiTolerance);
    config.globalCorrectionGainDeltaDb = 1.5f;
    EXPECT_NEAR (learn.computeTargetGainDeltaDb (-20.0f, -20.0f, 0.0f, config, 0), 7.5f, uiTolerance);
    EXPECT_NEAR (learn.getCompressedLoudness (-20.0f, -20.0f, 0.0f, config, 0), -12.5f, uiTolerance);

    float input = 0.0f;
    EXPECT_EQ (learn.computeTargetGainDeltaDb (-20.0f, -inf, 0.0f, config, 0, &input), 0.0f);
    EXPECT_EQ (learn.getCompressedLoudness (-20.0f, -inf, 0.0f, config, 0), -inf);
}

// A channel uses its own learned range; a negative or unknown channel the all-channel one, and
// setting an unknown channel changes nothing.
TEST (LearnContextTest, ChannelSelectsItsLearnedRange)
{
    auto learn = makeLearnContext (2);
    learn.setLearnedRangeCenter (-1, -30.0f);
    learn.setLearnedRangeWidth (-1, 8.0f);
    learn.setLearnedRangeCenter (1, -20.0f);
    learn.setLearnedRangeWidth (1, 8.0f);
    learn.setLearnedRangeCenter (2, 0.0f);
    learn.setLearnedRangeWidth (2, 0.0f);
    LevelerTargetConfig config;
    config.primary = { 1, -14.0f, 6.0f };

    struct Case { int channel; float target; };
    const Case cases[] = {
        { 0, -20.0f },                  // nothing learned for channel 0: clamped into the band
        { 1, -20.0f + 12.0f * 0.375f }, // -21 is 3/8 up [-24, -16]
        { -1, -8.0f },                  // -21 lies above the all-channel [-34, -26]
        { 2, -8.0f },
        { 7, -8.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (learn.getCompressedLoudness (-21.0f, -21.0f, 0.0f, config, c.channel), c.target, uiTolerance)
            << c.channel;
    EXPECT_EQ (learn.trendStatistics.channelRanges.size(), 2u);
}
