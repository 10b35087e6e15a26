/*
 * Checks how the pacer spaces out its callback: a request after a quiet spell runs it on the spot,
 * and requests made too soon after a run are gathered into a single later one, delivered while the
 * message loop runs.
 */
#include "zarnit_loudness/editor/LoudnessRefreshPacer.h"

#include "support/GuiTestEnvironment.h"
#include "support/WaitScale.h"

namespace
{
    void runLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
}

TEST (LoudnessRefreshPacerTest, RequestsInsideTheIntervalFoldIntoOneRunAtItsEnd)
{
    int runs = 0;
    LoudnessRefreshPacer pacer ([&runs] { ++runs; });
    pacer.request();
    EXPECT_EQ (runs, 1) << "the first request runs at once";
    pacer.request();
    pacer.request();
    EXPECT_EQ (runs, 1) << "requests right after a run wait for the rest of the interval";
    for (int waited = 0; runs < 2 && waited < scaledWaitMs (2000); waited += 10)
        runLoop (10);
    EXPECT_EQ (runs, 2) << "and run once, not never and not once each";
    // Waiting three intervals also leaves the pacer idle for the request below.
    runLoop ((int) LoudnessRefreshPacer::intervalMs * 3);
    EXPECT_EQ (runs, 2) << "nothing more is pending";
    pacer.request();
    EXPECT_EQ (runs, 3) << "once the interval has passed, a request runs at once";
}
