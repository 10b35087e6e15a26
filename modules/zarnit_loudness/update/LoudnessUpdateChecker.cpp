/*
 * Runs one update check on a worker thread and reports its course through the state and the
 * engine's listeners. The old rows are dropped before the fetch; new ones are in place before the
 * state says done, and an error returns the state to none with no rows.
 */
#include "zarnit_loudness/update/LoudnessUpdateChecker.h"

#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

namespace
{
// Longer than any check takes, so the window never has JUCE kill the thread when it closes.
constexpr int cancellingTimeOutMs = 30000;
} // namespace

LoudnessUpdateChecker::LoudnessUpdateChecker (LoudnessInterfaceManager& managerToUse)
    : LoudnessInterfaceObserver ("LoudnessUpdateChecker"),
      juce::ThreadWithProgressWindow ("Checking for updates ...", false, false, cancellingTimeOutMs),
      manager (managerToUse)
{
    setStatusMessage ("initializing ...");
    manager.attachObserver (*this);
}

LoudnessUpdateChecker::~LoudnessUpdateChecker()
{
    // A negative time-out waits until run has ended; detaching earlier would pull the manager away
    // from a thread that still notifies the engine.
    stopThread (-1);
    manager.detachObserver (*this);
}

void LoudnessUpdateChecker::run()
{
    setState (UPDATE_CHECK_CHECKING);
    notifyEngine();

    rows.clear();
    setStatusMessage ("fetching update info ...");
    auto result = fetchFeed();

    if (result.error.isEmpty())
    {
        rows = std::move (result.rows);
        setState (UPDATE_CHECK_DONE);
    }
    else
    {
        setState (UPDATE_CHECK_NONE);
    }
    notifyEngine();
}

UpdateFeedResult LoudnessUpdateChecker::fetchFeed()
{
    UpdateFeedLimits limits;
    // Lets a stop request end the fetch early.
    limits.shouldStop = [this] { return threadShouldExit(); };
    return updateFeedFetch (LoudnessGlobalSettings::getInstance().get().updateFeedAddress, limits);
}

void LoudnessUpdateChecker::notifyEngine()
{
    if (auto* engine = getEngine())
        engine->notifyStateChanged();
}
