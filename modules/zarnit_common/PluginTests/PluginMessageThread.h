#pragma once

#include <functional>

// Runs the action on JUCE's message thread and returns once it has run: at once when called on
// the message thread, otherwise the caller blocks until the message loop has dispatched it, or
// until a message thread that waits for something else serves it (serveMessageThreadCallsUntil).
// An exception the action throws is thrown again to the caller. The message loop must be running
// (or the caller is the message thread, or it serves the calls); a caller that holds a lock the
// message thread waits for deadlocks.
void runOnMessageThreadAndWait (std::function<void()> action);

// On the message thread, while it waits for threads that may themselves wait in
// runOnMessageThreadAndWait (a runner joining its workers): runs their calls as they come, until
// done() holds. done is asked at least every 10 ms and after every call; wakeMessageThreadCalls
// makes it asked at once.
void serveMessageThreadCallsUntil (const std::function<bool()>& done);

// Lets a waiting serveMessageThreadCallsUntil ask its condition again. Any thread.
void wakeMessageThreadCalls();
