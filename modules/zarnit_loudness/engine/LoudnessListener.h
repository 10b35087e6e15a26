#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// Receives the engine's change notifications. Every operation does nothing unless overridden.
// Notifications arrive on the thread that caused the change, after the engine has released
// its own mutexes; a listener must not add or remove listeners from inside a callback.
class LoudnessListener
{
public:
    virtual ~LoudnessListener() = default;

    virtual void parametersWillReset (bool /*resetMain*/, bool /*resetBlockSize*/, bool /*notifyFlags*/) {}
    virtual void parametersDidReset (bool /*resetMain*/, bool /*resetBlockSize*/, bool /*notifyFlags*/) {}
    virtual void channelSetChanged (std::optional<juce::AudioChannelSet> /*channelSet*/) {}
    virtual void latencyChanged (int /*samples*/) {}
    virtual void parametersChanged() {}
    virtual void stateChanged() {}
    virtual void processingPrepared (int /*numInputs*/, int /*numOutputs*/, double /*sampleRate*/, bool /*forced*/) {}
    virtual void optimizationStateChanged (int /*oldState*/, int /*newState*/) {}
    virtual void playbackStateChanged (int /*oldState*/, int /*newState*/) {}
};
