#pragma once

#include "zarnit_loudness/metering/LoudnessHistory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Makes the parameter preparations of a history (prepare without resize or rebuild) without
// keeping the calling thread for a change of the history length: that change, which moves every
// history-long ring, runs in steps on a thread of its own and the history takes its new length
// when the thread installs it; until then every reader sees the old length. Changes that arrive
// while one runs are gathered into one that follows it, made for the length the source gives
// then (the latest wins). Another preparation of the history meanwhile (prepare, release) replaces
// the rings the change follows: the change is dropped at its next step and made again if the
// length still differs. The thread starts with the engine's preparation (or the first change)
// and is joined on destruction.
class LoudnessHistoryLengthWorker
{
public:
    LoudnessHistoryLengthWorker (LoudnessHistory& history, std::mutex& historyLock) noexcept;
    ~LoudnessHistoryLengthWorker();

    // Prepares the history at once when its length stays and nothing is pending; otherwise hands
    // the preparation to the thread and returns. Allocates only to start a thread not yet running.
    void prepare();

    // Starts the thread if it is not running. Called where threads may be made (the engine's
    // preparation), so that a change a host automates on its audio thread never creates one there.
    void start();

    // Waits until no preparation is pending or running, at most `bound`; true when settled.
    bool waitUntilSettled (std::chrono::milliseconds bound);

    // Abandons the running change and what is pending, and joins the thread; prepare() starts it
    // again. For an owner about to take the history apart.
    void stop();

private:
    void run();
    void startLocked();
    bool guardLengthDiffers();

    LoudnessHistory& history;
    std::mutex& historyLock;
    // Taken before historyLock, never while holding it.
    std::mutex stateLock;
    std::condition_variable wake;
    std::condition_variable settled;
    bool pending = false;
    bool busy = false;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
