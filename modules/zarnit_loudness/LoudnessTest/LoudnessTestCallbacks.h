#pragma once

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

// Closures the engine cases hand to other code.

// Removes the attribute from an element and, through self (the function object that holds the
// closure), from every descendant. Both are captured by reference: set self to the result.
inline std::function<void (juce::XmlElement&)> makeStripAttribute (const char* const& name,
                                                                    std::function<void (juce::XmlElement&)>& self)
{
    return [&name, &self] (juce::XmlElement& element)
    {
        element.removeAttribute (juce::Identifier (name != nullptr ? name : ""));
        for (auto* child : element.getChildIterator())
            self (*child);
    };
}

// How long either side of an overlap rendezvous waits for its partner.
inline constexpr auto overlapWaitLimit = std::chrono::seconds (10);

inline bool becameReady (std::future<int>& future)
{
    return future.valid() && future.wait_for (overlapWaitLimit) == std::future_status::ready;
}

// Starts function (first, second) on thread unless it already runs one, then waits (bounded)
// for the partner's future; *ready tells whether it came.
template <typename Function, typename First, typename Second>
std::function<void()> makeStartOverlapThread (std::thread& thread, Function function, First first, Second second,
                                              bool* ready, std::future<int>* future)
{
    return [&thread, function, first, second, ready, future]
    {
        if (thread.joinable())
            return;
        thread = std::thread (function, first, second);
        *ready = becameReady (*future);
    };
}

// Fulfils the promise, then waits (bounded) for the partner's future; *ready tells whether it came.
inline std::function<void()> makeSignalAndAwaitOverlap (std::promise<int>* promise, std::atomic<bool>* ready,
                                                        std::future<int>* future)
{
    return [promise, ready, future]
    {
        promise->set_value (1);
        ready->store (becameReady (*future));
    };
}

// A file-runner block callback: the low-level threshold is `before` for blocks that start before
// the switch position and `after` from the block that starts at it on.
inline std::function<void (int, juce::AudioBuffer<float>&)> makeSwitchLowLevelThreshold (LoudnessTest* fixture, int switchPosition,
                                                                                          float after, float before)
{
    return [fixture, switchPosition, after, before] (int blockStart, juce::AudioBuffer<float>&)
    { fixture->setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, blockStart < switchPosition ? before : after); };
}
