/*
 * Runs a target's background work on two threads and frees what that work loaded. A loader job
 * passes through startLoadingThread and runLoader, which stores the outcome and triggers an async
 * update; finishLoadingThread then joins the thread and calls the completion. An editor task
 * passes through startTaskThread and runTask, which holds taskMutex while it works. Where locks
 * nest, taskMutex comes before unloadMutex, then prepareMutex, then targetMutex.
 */
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <new>

// The target's two worker threads, the load scope and the release of loaded audio.

namespace
{
constexpr auto dependencyPollInterval = std::chrono::milliseconds (10);

// A steady-clock time the given span later, at most the clock's largest time.
std::chrono::steady_clock::time_point saturatingLater (std::chrono::steady_clock::duration span)
{
    const auto now = std::chrono::steady_clock::now();
    // Comparing with max() - span avoids forming a sum that could overflow the clock's count.
    if (now > std::chrono::steady_clock::time_point::max() - span)
        return std::chrono::steady_clock::time_point::max();
    return now + span;
}
} // namespace

// ---- Loader thread ----------------------------------------------------------------------------

bool LoudnessARATarget::startLoadingThread (ARATargetTask task, LoudnessAudioProcessor* processor,
                                            std::unique_ptr<juce::AudioFormatReader> reader, LoaderJob job,
                                            LoaderCompletion completion)
{
    const std::scoped_lock lock (loaderMutex);
    // The task stays set until finishLoadingThread has joined the thread and run the completion,
    // so a second job is refused until then. This also keeps loaderThread empty for the assignment
    // below: assigning over a joinable std::thread ends the program.
    if (loaderTask != ARA_TARGET_TASK_NONE)
        return false;
    loaderCompletion = std::move (completion);
    loaderProcessor = processor;
    loaderStatus.clear();
    loaderProgress = 0.0;
    loaderTask = task;
    loaderCancel = loaderFinished = loaderSuccess = false;
    {
        // The loader counts as a load until its completion has run.
        const std::scoped_lock async (asyncMutex);
        ++activeLoads;
    }
    try
    {
        loaderThread = std::thread ([this, r = std::move (reader), j = std::move (job)]() mutable {
            runLoader (std::move (r), std::move (j));
        });
    }
    catch (...)
    {
        // No runLoader will report back for a thread that never started, so the task and the load
        // count are taken back here; otherwise the target would refuse later loads.
        loaderTask = ARA_TARGET_TASK_NONE;
        loaderCompletion = nullptr;
        loaderProcessor = nullptr;
        {
            const std::scoped_lock async (asyncMutex);
            --activeLoads;
        }
        throw;
    }
    return true;
}

// The result is stored before loaderFinished is set, because finishLoadingThread acts only once
// that flag is up. Running out of memory drops the loaded audio and counts as a failed job.
void LoudnessARATarget::runLoader (std::unique_ptr<juce::AudioFormatReader> reader, LoaderJob job)
{
    audioFile.setProgressSink (&loaderSink);
    bool result = false;
    try
    {
        result = job (reader.get());
    }
    catch (const std::bad_alloc&)
    {
        discardLoadedAudio();
        result = false;
    }
    audioFile.setProgressSink (nullptr);
    // Reader and job go on this thread, so what the job captured is destroyed before the
    // completion can run.
    reader.reset();
    job = nullptr;
    {
        const std::scoped_lock lock (loaderMutex);
        loaderSuccess = result;
    }
    {
        const std::scoped_lock lock (loaderMutex);
        loaderFinished = true;
    }
    triggerAsyncUpdate();
}

// A null processor stops whichever job runs; any other stops only the job started for it. The
// completion is left to finishLoadingThread.
void LoudnessARATarget::stopLoadingThread (LoudnessAudioProcessor* processor)
{
    std::thread running;
    {
        const std::scoped_lock lock (loaderMutex);
        if (processor != nullptr && processor != loaderProcessor)
            return;
        loaderCancel = true;
        // A thread cannot join itself, so a call from within the job only raises the cancel flag.
        // The join waits until the mutex is released, since runLoader needs it to store its
        // result.
        if (loaderThread.get_id() != std::this_thread::get_id())
            running = std::move (loaderThread);
    }
    if (running.joinable())
        running.join();
}

void LoudnessARATarget::requestLoaderCancel()
{
    const std::scoped_lock lock (loaderMutex);
    loaderCancel = true;
}

// Returns at once unless a job is set and runLoader has finished it. While the completion runs,
// loaderTask is still set, so a startLoadingThread called from it returns false, whereas
// isLoaderJobRunning already answers false.
void LoudnessARATarget::finishLoadingThread()
{
    std::thread finished;
    LoaderCompletion completion;
    bool success = false;
    {
        const std::scoped_lock lock (loaderMutex);
        if (loaderTask == ARA_TARGET_TASK_NONE || ! loaderFinished)
            return;
        finished = std::move (loaderThread);
        completion = std::move (loaderCompletion);
        loaderCompletion = nullptr;
        success = loaderSuccess;
        loaderProcessor = nullptr;
        loaderFinished = false;
        loaderCompleting = true;
    }
    if (finished.joinable())
        finished.join();
    const bool ok = success && ! hasPendingInvalidation();

    bool retrigger = false;
    {
        const std::scoped_lock async (asyncMutex);
        --activeLoads;
        retrigger = activeLoads == 0 && pendingUpdates != 0;
    }
    if (completion != nullptr)
        completion (ok);
    {
        const std::scoped_lock lock (loaderMutex);
        loaderTask = ARA_TARGET_TASK_NONE;
        loaderCompleting = false;
    }
    if (retrigger)
        triggerAsyncUpdate();
}

ARATargetTask LoudnessARATarget::getLoaderTask() const
{
    const std::scoped_lock lock (loaderMutex);
    return loaderTask;
}

bool LoudnessARATarget::isLoaderJobRunning() const
{
    const std::scoped_lock lock (loaderMutex);
    return loaderTask != ARA_TARGET_TASK_NONE && ! loaderCompleting;
}

LoudnessAudioProcessor* LoudnessARATarget::getLoaderProcessor() const
{
    const std::scoped_lock lock (loaderMutex);
    return loaderProcessor;
}

juce::String LoudnessARATarget::getLoaderStatus() const
{
    const std::scoped_lock lock (loaderMutex);
    return loaderStatus;
}

double LoudnessARATarget::getLoaderProgress() const
{
    const std::scoped_lock lock (loaderMutex);
    return loaderProgress;
}

bool LoudnessARATarget::isLoaderCancelled() const
{
    const std::scoped_lock lock (loaderMutex);
    return loaderCancel;
}

// ---- Load scope ---------------------------------------------------------------------------------

LoudnessARATargetLoadScope::LoudnessARATargetLoadScope (LoudnessARATarget& t) : target (t), loadLock (&t.loadLock)
{
    // This lock is exclusive, while beginRenderBlock only tries for a shared one: its blocks go
    // silent during the scope instead of waiting.
    loadLock->lock();
    holdsLock = true;
    const std::scoped_lock async (target.asyncMutex);
    ++target.activeLoads;
}

LoudnessARATargetLoadScope::~LoudnessARATargetLoadScope()
{
    target.endLoad();
    if (holdsLock)
        loadLock->unlock();
}

void LoudnessARATarget::endLoad()
{
    bool retrigger = false;
    {
        const std::scoped_lock async (asyncMutex);
        --activeLoads;
        // Only the last load to end triggers a pending update again: going from 2 to 1 does
        // nothing, from 1 to 0 does.
        retrigger = activeLoads == 0 && pendingUpdates != 0;
    }
    if (retrigger)
        triggerAsyncUpdate();
}

// ---- Editor task thread -------------------------------------------------------------------------

void LoudnessARATarget::startTaskThread (std::unique_lock<std::mutex>& lock, LoudnessAudioProcessor* processor,
                                         std::vector<LoudnessARATarget*> dependencies, std::function<bool()> task)
{
    // A previous thread that has not yet taken the task mutex would wait for the caller's lock
    // for ever: it runs to its end before the caller takes the mutex back.
    if (taskThread.joinable())
    {
        auto previous = std::move (taskThread);
        if (lock.owns_lock())
            lock.unlock();
        previous.join();
        lock.lock();
    }
    taskCancel = false;
    deferredInputChange = false;
    // Raised before the thread exists, so a render block that fails to get taskMutex finds a task
    // running in tryLockRender and asks for no refresh.
    editorTaskRunning = true;
    {
        const std::scoped_lock lock (targetMutex);
        taskProcessor = processor;
    }
    ready = false;
    try
    {
        // The caller's lock on taskMutex holds the new thread at the top of runTask. That is why
        // taskThreadId is set below before runTask can clear it.
        taskThread = std::thread ([this, d = std::move (dependencies), t = std::move (task)]() mutable {
            runTask (std::move (d), std::move (t));
        });
    }
    catch (...)
    {
        editorTaskRunning = false;
        throw;
    }
    taskThreadId = taskThread.get_id();
}

// Returns true when the task was cancelled, which makes runTask give up, and false once no
// dependency renders any more. Null entries are skipped.
bool LoudnessARATarget::waitForDependencies (const std::vector<LoudnessARATarget*>& dependencies)
{
    while (! taskCancel)
    {
        bool rendering = false;
        for (const auto* dependency : dependencies)
            rendering = rendering || (dependency != nullptr && dependency->isRenderingCommittedResult());
        if (! rendering)
            return false;
        std::this_thread::sleep_until (saturatingLater (dependencyPollInterval));
    }
    return true;
}

void LoudnessARATarget::runTask (std::vector<LoudnessARATarget*> dependencies, std::function<bool()> task)
{
    std::unique_lock lock (taskMutex);
    if (! dependencies.empty() && waitForDependencies (dependencies))
    {
        lock.unlock();
        editorTaskRunning = false;
        taskThreadId = std::thread::id();
        return;
    }
    bool result = false;
    try
    {
        result = task();
    }
    catch (const std::bad_alloc&)
    {
        // The base unload: the kinds' own versions stop this very thread and take the task
        // mutex again, which this thread holds.
        const std::scoped_lock unload (unloadMutex);
        LoudnessARATarget::discardLoadedAudio();
        ready = false;
        result = false;
    }
    task = nullptr;
    // A cancelled task is no failure. The handler runs with taskMutex still held, so it must not
    // lock it again.
    if (! result && ! taskCancel)
        handleTaskFailure();
    // The task mutex goes first: an offline render that sees the task ended renders the next
    // block at once, and its try of the mutex must then find it free.
    lock.unlock();
    editorTaskRunning = false;
    engine.notifyStateChanged();
    taskThreadId = std::thread::id();
}

// The cancel flag goes up first, because both the lock and the join below may wait for runTask.
// Callers must not hold taskMutex. A call from the task thread itself returns at once, since it
// could not join itself.
void LoudnessARATarget::stopTaskThread()
{
    if (taskThreadId.load() == std::this_thread::get_id())
        return;
    taskCancel = true;
    std::thread running;
    {
        const std::scoped_lock lock (taskMutex);
        running = std::move (taskThread);
    }
    if (running.joinable())
        running.join();
    editorTaskRunning = false;
}

LoudnessAudioProcessor* LoudnessARATarget::getTaskProcessor() const
{
    const std::scoped_lock lock (targetMutex);
    return taskProcessor;
}

void LoudnessARATarget::stopTaskAndUnload()
{
    stopTaskThread();
    const std::scoped_lock lock (taskMutex, unloadMutex);
    ready = false;
    // Read before the audio is closed, so the notification at the end still knows whether there
    // was any.
    const bool loaded = audioFile.holdsARAAudio();
    if (loaded)
        closeLoadedAudio();
    engine.cancelOptimization();
    releaseEngine();
    if (loaded)
        engine.notifyStateChanged();
}

// ---- Release of loaded audio --------------------------------------------------------------------

void LoudnessARATarget::closeLoadedAudio()
{
    if (! audioFile.holdsARAAudio())
        return;
    // Removal from the playback map takes prepareMutex too, so the collected pointers stay valid
    // during the loop.
    const std::scoped_lock preparing (prepareMutex);
    for (auto* state : collectPlaybackStates())
        audioFile.resetPlaybackState (*state);
    audioFile.closeARAAudio();
}

void LoudnessARATarget::releaseEngine()
{
    engine.reconfigure (0, 0, engine.getSampleRate(), true);
    const std::scoped_lock preparing (prepareMutex);
    for (auto* state : collectPlaybackStates())
        engine.applyStateLocked (state->ownContext);
}

// ---- Progress of the model's load jobs ------------------------------------------------------------

LoudnessARATarget::ProgressFunction LoudnessARATarget::makeTaskProgress() const
{
    return [this] (double) {
        ++workProgressCount;
        return ! taskCancel.load();
    };
}

LoudnessARATarget::ProgressFunction LoudnessARATarget::makeTaskProgress (std::function<void (double)> report, double split,
                                                                        bool secondPhase) const
{
    // Two phases report one rising value: with a split of 0.3, p = 0.5 gives 0.15 in the first
    // phase and 0.3 + 0.7 * 0.5 = 0.65 in the second. The false returned after a cancel tells the
    // work to stop.
    return [this, report = std::move (report), split, secondPhase] (double p) {
        if (report != nullptr)
            report (secondPhase ? split + (1.0 - split) * p : split * p);
        ++workProgressCount;
        return ! taskCancel.load();
    };
}
