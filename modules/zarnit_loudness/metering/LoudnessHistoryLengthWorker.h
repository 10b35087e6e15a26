#pragma once

#include "zarnit_loudness/metering/LoudnessHistory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Makes the parameter preparations of a history (prepare without resize or rebuild). Once the
// engine has been prepared (audio may run), a change of the history length does not keep the
// calling thread: that change, which moves every history-long ring, runs in steps on a thread of
// its own and the history takes its new length when the thread installs it; until then every
// reader sees the old length, and after it the new one, each whole. Changes that arrive while one
// runs are gathered into one that follows it, made for the length the source gives then (the
// latest wins). Another preparation of the history meanwhile (prepare, release) replaces the
// rings the change follows: the change is dropped at its next step and made again if the length
// still differs. The thread starts with the engine's preparation and is joined on destruction;
// before it starts, and in the engine's preparation itself, the lengths are installed on the
// calling thread.
class LoudnessHistoryLengthWorker
{
public:
    LoudnessHistoryLengthWorker (LoudnessHistory& history, PluginPriorityMutex& historyLock) noexcept;
    ~LoudnessHistoryLengthWorker();

    // Prepares the history at once when its length stays and nothing is pending, or while the
    // thread has not been started; otherwise hands the preparation to the thread and returns.
    // Never starts the thread.
    void prepare();

    // Starts the thread if it is not running. Called where threads may be made (the engine's
    // preparation), so that a change a host automates on its audio thread never creates one there.
    void start();

    // Returns once the history has the lengths its source gives now, making the change on the
    // calling thread when they differ (after a change the thread runs meanwhile, which it waits
    // for). For the engine's preparation: may allocate and wait.
    void installNow();

    // Waits until no preparation is pending or running, at most `bound`; true when settled.
    bool waitUntilSettled (std::chrono::milliseconds bound);

    // Abandons the running change and what is pending, and joins the thread; start() starts it
    // again. For an owner about to take the history apart.
    void stop();

private:
    void run();
    bool guardLengthDiffers();
    bool lengthsDiffer();

    LoudnessHistory& history;
    PluginPriorityMutex& historyLock;
    // Taken before historyLock, never while holding it.
    std::mutex stateLock;
    std::condition_variable wake;
    std::condition_variable settled;
    bool pending = false;
    bool busy = false;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
