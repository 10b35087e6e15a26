#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Counts the processor's reports of a changed non-parameter state (what tells a host to save
// the document again); parameter and gesture reports count nothing. Reports arrive on whatever
// thread changed the state and are read on the test's own.
struct ARAStateChangeCounter : public juce::AudioProcessorListener
{
    std::atomic<int> count { 0 };

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
};
