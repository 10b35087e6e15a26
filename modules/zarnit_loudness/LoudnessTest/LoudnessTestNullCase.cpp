#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include <mutex>

void LoudnessTest::runNullTest()
{
    // Held from the first check to the last: the record must not move while it is read.
    const std::scoped_lock lock (historyLock);
    // A channel the history does not hold reads as the shared default record.
    const auto& levelerState = history.getRollingRecord (0).latest;

    PLUGIN_TEST_EXPECT (levelerState.appliedGain == 0.0f, "levelerState.gainDeltaLatestDb == 0.0f");
    PLUGIN_TEST_EXPECT (levelerState.guardedGain == 0.0f, "levelerState.gainDeltaTargetLatestDb == 0.0f");
    PLUGIN_TEST_EXPECT (! levelerState.lowLevelActive, "!levelerState.lowLevelActive");
}
