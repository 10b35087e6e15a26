#include "support/Infinity.h"
#include "zarnit_loudness/engine/leveler/LoudnessGuardHistogramView.h"
#include "zarnit_loudness/metering/LoudnessHistograms.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>

namespace
{
constexpr float engineTolerance = 0.001f;

struct GuardHistograms
{
    LoudnessHistograms histograms;

    explicit GuardHistograms (std::initializer_list<float> values, int channels = 1)
    {
        // Guard histograms record normal measurements only.
        histograms.configure (channels, -70.0f, 20.0f, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(),
                              { false, true, false, false });
        for (float v : values)
        {
            // The same values go to a type measured per channel and to a linked one, both on
            // channel 0, so a view on another channel can show the difference.
            histograms.addValue (0, 0, MEASUREMENT_TYPE_NORMAL, v);
            histograms.addValue (0, 5, MEASUREMENT_TYPE_NORMAL, v);
        }
    }
};

TEST (LoudnessGuardHistogramView, PercentilesOfTheGuardHistogram)
{
    const GuardHistograms guard ({ -20.0f, -18.0f, -16.0f, -14.0f, -12.0f });
    const LoudnessGuardHistogramView view (guard.histograms, 0, 0);
    ASSERT_TRUE (view.isTracked());
    ASSERT_TRUE (view.hasEntries());

    struct Case { float value, percent; };
    // Values below count fully and an equal one counts half: for -16 that is 2 + 0.5 of 5 entries,
    // or 50 %, and for -13 it is 4 of 5, or 80 %.
    for (const Case c : { Case { -16.0f, 50.0f }, Case { -30.0f, 0.0f }, Case { -13.0f, 80.0f }, Case { 30.0f, 100.0f } })
    {
        float percent = -1.0f;
        EXPECT_TRUE (view.getPercentileOfValue (c.value, percent));
        EXPECT_NEAR (percent, c.percent, 1e-4f) << c.value;
    }
    float percent = -1.0f;
    EXPECT_FALSE (view.getPercentileOfValue (-inf, percent));
    EXPECT_EQ (percent, 0.0f);

    // The 20 % value lies between -24 and -16, the 80 % value between -16 and -10.
    EXPECT_GT (view.getValueAtPercentile (0.2f), -24.0f);
    EXPECT_LT (view.getValueAtPercentile (0.2f), -16.0f);
    EXPECT_GT (view.getValueAtPercentile (0.8f), -16.0f);
    EXPECT_LT (view.getValueAtPercentile (0.8f), -10.0f);

    // Linked types read channel 0; untracked channels and measurements are refused.
    EXPECT_TRUE (LoudnessGuardHistogramView (guard.histograms, 3, 5).hasEntries());
    // Channel 3 is not configured, and type 0 has no shared channel to fall back on as type 5
    // does. The next line asks for a type that received no values.
    EXPECT_FALSE (LoudnessGuardHistogramView (guard.histograms, 3, 0).isTracked());
    EXPECT_FALSE (LoudnessGuardHistogramView (guard.histograms, 0, 1).hasEntries());
}

TEST (LoudnessGuardHistogramView, GuardCasesOnRealHistograms)
{
    const GuardHistograms steps ({ -20.0f, -18.0f, -16.0f, -14.0f, -12.0f });
    struct Case
    {
        const char* what;
        int mode;
        float tail, transient, suppression, loudness, current, base, expected;
        bool tailActive, transientActive;
    };
    // Mode 1 is the tail guard, 2 the transient guard and 3 both. In the first row -24 lies below
    // the 20 % value, so the gain stays at the current -6 instead of rising to the base of -3. In
    // the third, -10 lies above the 80 % value and the gain stays at 2 instead of falling to -4.
    // Suppression takes 3 dB off the held gain: -2 becomes -5.
    const Case cases[] = {
        { "tail clamp", 1, 20, 95, 0, -24, -6, -3, -6, true, false },
        { "tail release", 1, 20, 95, 0, -16, -6, -3, -3, false, false },
        { "transient clamp", 2, 10, 80, 0, -10, 2, -4, 2, false, true },
        { "transient release", 2, 10, 80, 0, -16, 2, -4, -4, false, false },
        { "tail suppression", 1, 20, 95, 3, -24, -2, 4, -5, true, false },
    };
    for (const auto& c : cases)
    {
        LoudnessGuardHoldState hold;
        const auto config = Corvalen::makeGuardConfig (c.mode, c.tail, c.transient, 1000.0f, c.suppression);
        const auto result = Corvalen::evaluateGuard (config, 0, steps.histograms, hold, 0, c.base, c.current, c.loudness);
        EXPECT_NEAR (result.guardedTargetGainDeltaDb, c.expected, engineTolerance) << c.what;
        EXPECT_EQ (result.tailGuardActive, c.tailActive) << c.what;
        EXPECT_EQ (result.transientGuardActive, c.transientActive) << c.what;
        EXPECT_TRUE (result.percentileValid) << c.what;
    }

    // Dual guard over a wider programme: -40 holds the tail, 0 turns it into a transient hold.
    const GuardHistograms wide ({ -30.0f, -24.0f, -18.0f, -12.0f, -6.0f });
    const auto dual = Corvalen::makeGuardConfig (3, 90.0f, 10.0f, 1000.0f, 0.0f);
    // Shared by the next two calls, so the second starts from the tail hold left by the first.
    LoudnessGuardHoldState hold;
    EXPECT_TRUE (Corvalen::evaluateGuard (dual, 0, wide.histograms, hold, 0, -2.0f, -5.0f, -40.0f).tailGuardActive);
    EXPECT_TRUE (Corvalen::evaluateGuard (dual, 0, wide.histograms, hold, 0, -2.0f, -5.0f, 0.0f).transientGuardActive);

    // An empty guard history does nothing and clears the hold.
    const GuardHistograms empty ({});
    // Set to a tail hold beforehand, so that clearing it is visible.
    hold = { 1, -6.0f };
    const auto idle = Corvalen::evaluateGuard (dual, 0, empty.histograms, hold, 0, -2.0f, -5.0f, -40.0f);
    EXPECT_EQ (idle.guardedTargetGainDeltaDb, -2.0f);
    EXPECT_EQ (hold.state, 0);
}

TEST (LoudnessGuardHistogramView, FeedKeepsTheHistogramsEqualToTheSlots)
{
    GuardHistograms guard ({});
    LoudnessHistograms& h = guard.histograms;
    LoudnessTimelineEntry slot;
    const auto total = [&h] (int m) { return h.getHistogramTotal (0, 0, m); };

    Corvalen::updateGuardHistograms (h, slot, 0, 0, { -30.0f, -20.0f, -14.0f, -15.0f });
    EXPECT_EQ (total (MEASUREMENT_TYPE_NORMAL), 1);
    EXPECT_EQ (slot[MEASUREMENT_TYPE_NORMAL], -20.0f);
    // Only normal measurements are recorded.
    EXPECT_EQ (total (MEASUREMENT_TYPE_SOURCE) + total (MEASUREMENT_TYPE_TARGET) + total (MEASUREMENT_TYPE_OUTPUT), 0);

    // Rewriting the slot replaces the value instead of counting it twice.
    Corvalen::updateGuardHistograms (h, slot, 0, 0, { -30.0f, -10.0f, -14.0f, -15.0f });
    EXPECT_EQ (total (MEASUREMENT_TYPE_NORMAL), 1);
    const LoudnessGuardHistogramView view (h, 0, 0);
    float percent = 0.0f;
    // One entry equal to the value counts half, which is 50 %. Had the old -20 stayed in, the
    // result would be 1.5 of 2, or 75 %.
    view.getPercentileOfValue (-10.0f, percent);
    EXPECT_NEAR (percent, 50.0f, 1e-4f);

    // A slot that loses its value gives it back.
    Corvalen::updateGuardHistograms (h, slot, 0, 0, { -inf, -inf, -inf, -inf });
    EXPECT_EQ (total (MEASUREMENT_TYPE_NORMAL), 0);
    EXPECT_EQ (slot[MEASUREMENT_TYPE_NORMAL], -inf);
    // The slot now holds -infinity, so there is nothing to take out and the total must go to 1.
    Corvalen::updateGuardHistograms (h, slot, 0, 0, { -30.0f, -12.0f, -14.0f, -15.0f });
    EXPECT_EQ (total (MEASUREMENT_TYPE_NORMAL), 1);
}
}
