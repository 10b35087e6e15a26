#include "zarnit_loudness/metering/LoudnessHistoryLengthWorker.h"

LoudnessHistoryLengthWorker::LoudnessHistoryLengthWorker (LoudnessHistory& h, PluginPriorityMutex& lock) noexcept
    : history (h), historyLock (lock)
{
}

LoudnessHistoryLengthWorker::~LoudnessHistoryLengthWorker() { stop(); }

void LoudnessHistoryLengthWorker::prepare()
{
    std::unique_lock<std::mutex> state (stateLock);
    // No audio runs before the thread starts: the change is made here.
    if (! thread.joinable())
    {
        state.unlock();
        prepareHistoryLocked (history, historyLock, false, false);
        return;
    }
    if (! pending && ! busy)
    {
        // The preparation is cheap unless the length changes; while a change is pending or
        // running every preparation follows it, or it would make the change under the lock.
        bool sameLength = false;
        {
            const std::scoped_lock lock (historyLock);
            sameLength = history.getHistoryCount() == history.lengthsFromSource().history;
        }
        if (sameLength)
        {
            prepareHistoryLocked (history, historyLock, false, false);
            return;
        }
    }
    pending = true;
    state.unlock();
    wake.notify_one();
}

void LoudnessHistoryLengthWorker::start()
{
    const std::scoped_lock state (stateLock);
    if (thread.joinable())
        return;
    stopping.store (false);
    thread = std::thread ([this] { run(); });
}

bool LoudnessHistoryLengthWorker::lengthsDiffer()
{
    const std::scoped_lock lock (historyLock);
    const auto wanted = history.lengthsFromSource();
    return history.getHistoryCount() != wanted.history || history.getGuardHistoryCount() != wanted.guard;
}

void LoudnessHistoryLengthWorker::installNow()
{
    // A change in steps is serialised with the thread's: one running there ends first, and the
    // length it installed is then either the one wanted or changed again here.
    if (lengthsDiffer())
        prepareHistoryLocked (history, historyLock, false, false);
}

bool LoudnessHistoryLengthWorker::waitUntilSettled (std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> state (stateLock);
    return settled.wait_for (state, bound, [this] { return ! pending && ! busy; });
}

void LoudnessHistoryLengthWorker::stop()
{
    std::thread ending;
    {
        const std::scoped_lock state (stateLock);
        stopping.store (true);
        pending = false;
        ending = std::move (thread);
    }
    wake.notify_one();
    if (ending.joinable())
        ending.join();
    settled.notify_all();
}

bool LoudnessHistoryLengthWorker::guardLengthDiffers()
{
    // Of what such a preparation sizes, only the guard window may have moved without the history
    // length: a request for it that arrived while a change ran (the change's install took the
    // guard length of its own moment). Preparing again otherwise would drop the queued entries
    // a preparation made since (with the new length) has let in.
    const std::scoped_lock lock (historyLock);
    return history.getGuardHistoryCount() != history.lengthsFromSource().guard;
}

void LoudnessHistoryLengthWorker::run()
{
    using Outcome = LoudnessHistoryLengthChange::Outcome;
    std::unique_lock<std::mutex> state (stateLock);
    for (;;)
    {
        wake.wait (state, [this] { return pending || stopping.load(); });
        if (stopping.load())
            break;
        pending = false;
        busy = true;
        state.unlock();

        // A change abandoned because another preparation replaced the rings is made again while
        // the length still differs; a change that installed a length the source has left since
        // is followed by the next one (its request is pending).
        Outcome outcome = LoudnessHistoryLengthChange::prepareInSteps (history, historyLock, &stopping);
        if (outcome == Outcome::unchanged && guardLengthDiffers())
            prepareHistoryLocked (history, historyLock, false, false);
        while (outcome == Outcome::abandoned && ! stopping.load())
            outcome = LoudnessHistoryLengthChange::prepareInSteps (history, historyLock, &stopping);

        state.lock();
        busy = false;
        if (! pending)
            settled.notify_all();
    }
}
