#include "zarnit_common/PluginTests/PluginMessageThread.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// One call handed to the message thread. Whoever claims it first runs it, the posted message or
// a message thread that serves the waiting calls; the other finds it taken.
struct MessageThreadCall
{
    explicit MessageThreadCall (std::function<void()> actionToRun) : action (std::move (actionToRun)) {}

    std::function<void()> action;
    std::mutex mutex;
    std::condition_variable finished;
    bool claimed = false;
    bool done = false;
    std::exception_ptr error;
};

// The calls whose callers wait, for a message thread that serves them instead of its loop.
struct WaitingCalls
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<MessageThreadCall>> calls;
    // Counts added calls and wakes, so that a server never sleeps past either.
    uint64_t changes = 0;

    void notify()
    {
        {
            const std::scoped_lock lock (mutex);
            ++changes;
        }
        changed.notify_all();
    }
};

WaitingCalls& waitingCalls()
{
    static WaitingCalls calls;
    return calls;
}

void runUnlessClaimed (MessageThreadCall& call)
{
    {
        const std::scoped_lock lock (call.mutex);
        if (std::exchange (call.claimed, true))
            return;
    }
    try
    {
        call.action();
    }
    catch (...)
    {
        call.error = std::current_exception();
    }
    {
        const std::scoped_lock lock (call.mutex);
        call.done = true;
    }
    call.finished.notify_all();
}
} // namespace

void runOnMessageThreadAndWait (std::function<void()> action)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        action();
        return;
    }

    auto call = std::make_shared<MessageThreadCall> (std::move (action));
    auto& waiting = waitingCalls();
    {
        const std::scoped_lock lock (waiting.mutex);
        waiting.calls.push_back (call);
    }
    waiting.notify();
    juce::MessageManager::callAsync ([call] { runUnlessClaimed (*call); });

    {
        std::unique_lock lock (call->mutex);
        call->finished.wait (lock, [&call] { return call->done; });
    }
    {
        const std::scoped_lock lock (waiting.mutex);
        std::erase (waiting.calls, call);
    }
    if (call->error)
        std::rethrow_exception (call->error);
}

void serveMessageThreadCallsUntil (const std::function<bool()>& done)
{
    auto& waiting = waitingCalls();
    for (;;)
    {
        std::vector<std::shared_ptr<MessageThreadCall>> calls;
        uint64_t seen = 0;
        {
            const std::scoped_lock lock (waiting.mutex);
            calls = waiting.calls;
            seen = waiting.changes;
        }
        for (const auto& call : calls)
            runUnlessClaimed (*call);
        if (done())
            return;

        std::unique_lock lock (waiting.mutex);
        waiting.changed.wait_for (lock, std::chrono::milliseconds (10), [&] { return waiting.changes != seen; });
    }
}

void wakeMessageThreadCalls()
{
    waitingCalls().notify();
}
