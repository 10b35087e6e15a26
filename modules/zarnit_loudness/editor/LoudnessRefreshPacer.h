#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Runs the pages' refresh from the processor's notifications at most once per interval, counted
// from the end of the previous run. The audio side may change parameters far faster than the
// message thread refreshes the pages; a refresh posted anew while the last one still ran would
// keep the message queue from ever emptying, so nothing else (repaints, timers, the GL
// context's locks) would get its turn. A request inside the interval waits for the rest of it,
// and the editor's pending flags stay set meanwhile, so further changes fold into that one run
// instead of posting more messages. Message thread only.
class LoudnessRefreshPacer : private juce::Timer
{
public:
    // About one frame of the editor.
    static constexpr double intervalMs = 16.0;

    explicit LoudnessRefreshPacer (std::function<void()> refreshToRun) : refresh (std::move (refreshToRun)) {}
    ~LoudnessRefreshPacer() override { stopTimer(); }

    // Runs the refresh now when the interval since the last run has passed, otherwise once at its
    // end (later requests meanwhile change nothing).
    void request();

    int getRunCount() const noexcept { return runs; }

private:
    void timerCallback() override;
    void run();

    std::function<void()> refresh;
    double lastRunEndMs = 0.0;
    int runs = 0;
};
