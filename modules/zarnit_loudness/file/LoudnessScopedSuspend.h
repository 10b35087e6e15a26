#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Suspends a processor's host blocks for a file job that re-prepares or drives its engine, so
// that the host's audio thread and the job never run the engine at the same time; gives back
// the previous suspend state.
class LoudnessScopedSuspend
{
public:
    explicit LoudnessScopedSuspend (juce::AudioProcessor& p) : processor (p), wasSuspended (p.isSuspended())
    {
        processor.suspendProcessing (true);
    }
    ~LoudnessScopedSuspend() { processor.suspendProcessing (wasSuspended); }

    LoudnessScopedSuspend (const LoudnessScopedSuspend&) = delete;
    LoudnessScopedSuspend& operator= (const LoudnessScopedSuspend&) = delete;

private:
    juce::AudioProcessor& processor;
    const bool wasSuspended;
};
