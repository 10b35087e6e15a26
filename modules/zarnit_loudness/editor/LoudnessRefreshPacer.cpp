/*
 * Runs a refresh at once or arms a one-shot timer; both paths end in run(), which restarts the
 * interval.
 */
#include "zarnit_loudness/editor/LoudnessRefreshPacer.h"

#include <algorithm>
#include <cmath>

void LoudnessRefreshPacer::request()
{
    if (isTimerRunning())
        return;
    const double sinceLastRun = juce::Time::getMillisecondCounterHiRes() - lastRunEndMs;
    // Rounded up so the wait is never short: 5.2 ms after a run, 10.8 remain and the timer gets
    // 11.
    if (runs == 0 || sinceLastRun >= intervalMs)
        run();
    else
        startTimer (std::max (1, (int) std::ceil (intervalMs - sinceLastRun)));
}

void LoudnessRefreshPacer::timerCallback()
{
    stopTimer();
    run();
}

void LoudnessRefreshPacer::run()
{
    refresh();
    ++runs;
    lastRunEndMs = juce::Time::getMillisecondCounterHiRes();
}
