/*
 * Checks thresholdFade against a table of moments in one context, then with flags that decide the
 * result alone.
 */
#include "zarnit_loudness/visualisation/LoudnessThresholdFade.h"

#include <gtest/gtest.h>

namespace
{
TEST (LoudnessThresholdFade, RisesOverTheFirstTenthAndFallsOverTheLastFourTenthsOfAContext)
{
    // A context touched at 1000 ms that lasts 3000 ms.
    const double start = 1000.0, duration = 3000.0, end = start + duration;
    struct Case
    {
        double now;
        float fade;
        const char* why;
    };
    // The tenths are of a second, not of the duration: the fall takes 400 ms, from 3600 to 4000,
    // so 3800 gives 0.5.
    const Case cases[] = {
        { 1000.0, 0.0f, "just touched" },
        { 1050.0, 0.5f, "half way up" },
        { 1100.0, 1.0f, "up after 100 ms" },
        { 3500.0, 1.0f, "held" },
        { 3800.0, 0.5f, "half way down" },
        { 4000.0, 0.0f, "the context has ended" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (thresholdFade (false, true, c.now, start, end, duration), c.fade, 1e-4f) << c.why;
    // A zero duration must not matter here.
    EXPECT_EQ (thresholdFade (true, false, 0.0, 0.0, 0.0, 0.0), 1.0f) << "shown thresholds";
    EXPECT_EQ (thresholdFade (false, false, 1500.0, start, end, duration), 0.0f) << "no float context";
}
}
