#pragma once

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <memory>

class LoudnessARATarget;

// The processor shows the target for the scope's life; attach and detach run on the message
// thread, as the editor's do.
class ARAAttachedTargetScope
{
public:
    ARAAttachedTargetScope (LoudnessAudioProcessor& processorToAttach, LoudnessARATarget* target) : processor (processorToAttach)
    {
        runOnMessageThreadAndWait ([this, target] { processor.setARATargetAttached (target); });
    }
    ~ARAAttachedTargetScope()
    {
        runOnMessageThreadAndWait ([this] { processor.setARATargetAttached (nullptr); });
    }

private:
    LoudnessAudioProcessor& processor;
    JUCE_DECLARE_NON_COPYABLE (ARAAttachedTargetScope)
};

// Holds the message thread inside a posted call until release() or the scope's end, at most
// waitLimitMs: a model fault then fails the case instead of holding the run for good. The events
// are shared with the call, which may run after the case has left.
class ARAMessageThreadHold
{
public:
    explicit ARAMessageThreadHold (int waitLimitMs) : events (std::make_shared<Events>()), limitMs (waitLimitMs)
    {
        juce::MessageManager::callAsync ([held = events, waitLimitMs]
        {
            held->blocked.signal();
            held->release.wait (waitLimitMs);
        });
    }
    ~ARAMessageThreadHold() { release(); }

    // Whether the message thread is held now (waits for the posted call at most the limit).
    bool waitUntilHeld() { return events->blocked.wait (limitMs); }
    void release() { events->release.signal(); }

private:
    struct Events
    {
        juce::WaitableEvent blocked;
        juce::WaitableEvent release;
    };
    std::shared_ptr<Events> events;
    int limitMs;
    JUCE_DECLARE_NON_COPYABLE (ARAMessageThreadHold)
};
