#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Counts the processor's reports of a changed non-parameter state (what tells a host to save
// the document again); parameter and gesture reports count nothing.
struct ARAStateChangeCounter : public juce::AudioProcessorListener
{
    int count = 0;

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.nonParameterStateChanged ? 1 : 0;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
};
