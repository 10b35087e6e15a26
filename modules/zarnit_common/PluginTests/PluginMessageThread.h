#pragma once

#include <functional>

// Runs the action on JUCE's message thread and returns once it has run: at once when called on
// the message thread, otherwise the caller blocks until the message loop has dispatched it. The
// message loop must be running (or the caller is the message thread); a caller that holds a lock
// the message thread waits for deadlocks.
void runOnMessageThreadAndWait (std::function<void()> action);
