/*
 * Exercises the two background threads of a target: the loader, whose result is handed over on the
 * message thread, and the editor task thread, which is started under the render lock. Jobs are
 * parked on gates or on the cancel flag, so assertions meet them at a known point. A loader's
 * completion callback waits for a finish call on the message thread, and updates deferred during a
 * load wait for a deliver() after the last load has ended. For tasks, the tests wait until the
 * thread no longer counts as running and then call stopTaskThread, which joins it before captured
 * locals go away.
 */
#include "ARATargetTestSupport.h"
#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

// The target's loader and editor task threads, the load scope and the release of loaded audio.

namespace
{
// A gate a worker waits at until the test opens it.
struct Gate
{
    // The flags cross threads in opposite directions: the worker sets reached, the test sets open.
    // Seeing reached proves that the worker is inside its job, not merely that a thread was
    // created.
    std::atomic<bool> open { false };
    std::atomic<bool> reached { false };
    // One-shot: nothing closes the gate again, so a later wait returns at once. The test must open
    // it before joining the worker, or the join never returns.
    void wait()
    {
        reached = true;
        while (! open)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
};

// Counts whether a callback was destroyed, and whether it ran.
struct Tracker
{
    std::atomic<int> destroyed { 0 }, ran { 0 };
    // Captured by value in a callback. Copies of the callback share one Token through the
    // shared_ptr, so destroyed rises once per token() call, when the last copy goes. The Tracker
    // must outlive them all, since the destructor writes to it.
    struct Token
    {
        Tracker* owner;
        ~Token() { ++owner->destroyed; }
    };
    std::shared_ptr<Token> token() { return std::shared_ptr<Token> (new Token { this }); }
};

struct TargetThreads : ARATargetFixture
{
    // Starts without a sink, so that a null sink after a load shows that the job took its own one
    // away again.
    TargetThreads() { target.getAudioFile().setProgressSink (nullptr); }

    // A loader job that loads the reader's audio (render or not) on the loader thread.
    LoudnessARATarget::LoaderJob loadJob (bool render)
    {
        // The playback state is fetched when the job runs, not when it is built. The job
        // dereferences its reader, so it must be started with one, unlike the jobs below that
        // ignore the argument and get nullptr.
        return [this, render] (juce::AudioFormatReader* reader) {
            auto& state = target.getPlaybackState (&processor, nullptr);
            return target.getAudioFile().loadARA (state, reader, { 0, reader->lengthInSamples }, render);
        };
    }
    std::unique_ptr<BufferReader> programme (int length = 24000)
    {
        return std::make_unique<BufferReader> (makeProgramme (2, length), rate);
    }

    TestTarget target;
};
} // namespace

// Follows one job from start to completion, with a refused start in the middle. The gate holds the
// job inside its callback, so the refusal and the early finish are certain to meet a running
// loader.
TEST_F (TargetThreads, ALoaderRunsOneJobAndCompletesOnTheMessageThread)
{
    Gate gate;
    Tracker first, second;
    std::atomic<int> destroyedReaders { 0 };
    bool completed = false, result = false;
    auto reader = std::make_unique<BufferReader> (makeProgramme (2, 24000), rate, &destroyedReaders);
    const auto load = loadJob (false);
    // The token moves into the job's closure, so first.destroyed tells when the job itself is
    // destroyed. The load is copied in because the closure runs on another thread.
    ASSERT_TRUE (target.startLoadingThread (ARA_TARGET_TASK_START, &processor, std::move (reader),
                                            [&, t = first.token(), load] (juce::AudioFormatReader* r) {
                                                gate.wait();
                                                ++first.ran;
                                                return load (r);
                                            },
                                            [&] (bool ok) {
                                                EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
                                                completed = true;
                                                result = ok;
                                            }));
    ASSERT_TRUE (waitUntil ([&] { return gate.reached.load(); }));
    EXPECT_EQ (target.getLoaderTask(), ARA_TARGET_TASK_START);
    EXPECT_TRUE (target.isTaskRunning());

    // A second start while the job runs is refused: its reader and callbacks go unrun.
    EXPECT_FALSE (target.startLoadingThread (ARA_TARGET_TASK_COMMIT, &processor,
                                             std::make_unique<BufferReader> (makeProgramme (2, 10), rate, &destroyedReaders),
                                             [&, t = second.token()] (juce::AudioFormatReader*) { return ++second.ran > 0; },
                                             [&, t = second.token()] (bool) { ++second.ran; }));
    // The refused reader was moved into the call and dies with it. The count is 1, not 2, because
    // the running job still holds the first reader.
    EXPECT_EQ (destroyedReaders.load(), 1);
    // One token sits in the refused job and one in its completion: 2 destroyed and 0 ran means
    // both were dropped without being called.
    EXPECT_EQ (second.destroyed.load(), 2);
    EXPECT_EQ (second.ran.load(), 0);

    // The job is still running: nothing to finish yet.
    target.finishLoadingThread();
    EXPECT_FALSE (completed);
    gate.open = true;
    ASSERT_TRUE (finishLoader (target));
    EXPECT_TRUE (completed);
    EXPECT_TRUE (result);
    EXPECT_EQ (first.ran.load(), 1);
    EXPECT_EQ (first.destroyed.load(), 1) << "the job is destroyed with its thread";
    // The first reader is now gone too, which makes 2 with the refused one.
    EXPECT_EQ (destroyedReaders.load(), 2);
    // The job reported through the loader record, and the file's sink is gone again.
    EXPECT_EQ (target.getLoaderStatus(), "analyzing audio ...");
    EXPECT_GE (target.getLoaderProgress(), 0.5) << "the analysis half reports from 0.5 on";
    EXPECT_EQ (target.getAudioFile().getProgressSink(), nullptr);
    EXPECT_EQ (target.getAudioFile().getState(), AUDIO_FILE_STATE_READY);
    // Finishing clears the processor, while the last status and progress stay readable.
    EXPECT_EQ (target.getLoaderProcessor(), nullptr);
}

TEST_F (TargetThreads, StoppingTheLoaderOfAnotherProcessorDoesNothing)
{
    LoudnessAudioProcessor other;
    // An empty optional means the completion has not been called, which a plain bool could not
    // tell from a call with false.
    std::optional<bool> result;
    ASSERT_TRUE (target.startLoadingThread (ARA_TARGET_TASK_START, &processor, nullptr,
                                            [this] (juce::AudioFormatReader*) {
                                                // This job ends only through a cancel, so a stop
                                                // that wrongly took effect for the other processor
                                                // would show in the cancel flag checked below.
                                                while (! target.isLoaderCancelled())
                                                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                                return false;
                                            },
                                            [&] (bool ok) { result = ok; }));
    target.stopLoadingThread (&other);
    EXPECT_FALSE (target.isLoaderCancelled());
    EXPECT_EQ (target.getLoaderProcessor(), &processor);

    // Its own processor's stop cancels and joins; the completion waits for the next finish.
    target.stopLoadingThread (&processor);
    EXPECT_FALSE (result.has_value());
    EXPECT_EQ (target.getLoaderTask(), ARA_TARGET_TASK_START);
    // The join left the task kind and the result in place. This call delivers the job's false to
    // the completion and resets the kind to none.
    target.finishLoadingThread();
    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (*result);
    EXPECT_EQ (target.getLoaderTask(), ARA_TARGET_TASK_NONE);
}

// The job succeeds whenever its update is deferred, so a completion with false can only come from
// the update itself. Adopting a modification state or invalidating the input spoils the loaded
// audio's result, while a playback refresh leaves it true.
TEST_F (TargetThreads, AnInvalidationWhileTheJobRunsFailsItsCompletion)
{
    struct Case
    {
        int bit;
        bool ok;
    };
    for (const auto& c : { Case { LoudnessARATarget::PENDING_ADOPT_MODIFICATION_STATE, false },
                           Case { LoudnessARATarget::PENDING_INPUT_INVALIDATED, false },
                           Case { LoudnessARATarget::PENDING_REFRESH_PLAYBACK, true } })
    {
        SCOPED_TRACE (c.bit);
        std::optional<bool> result;
        // The job holds c by reference. That works because the loader is finished before the loop
        // moves on to the next case.
        ASSERT_TRUE (target.startLoadingThread (ARA_TARGET_TASK_START, &processor, nullptr,
                                                [this, &c] (juce::AudioFormatReader*) {
                                                    // A model update arriving meanwhile waits for the load.
                                                    return target.deferUpdateWhileLoading (c.bit);
                                                },
                                                [&] (bool ok) { result = ok; }));
        ASSERT_TRUE (finishLoader (target));
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (*result, c.ok);
        // The deferred update runs once the loader no longer counts as a load.
        const int invalidations = target.invalidations;
        target.deliver();
        // The target is shared by the three cases, so the difference is checked, not the total: 1
        // for the invalidated input, 0 for the other two bits.
        EXPECT_EQ (target.invalidations - invalidations, c.bit == LoudnessARATarget::PENDING_INPUT_INVALIDATED ? 1 : 0);
        EXPECT_FALSE (target.hasPendingInvalidation());
    }
}

// Two loads overlap, and the scope ends first. Deliveries are tried with both active, with only
// the loader active and with none, and just the last one may run the update.
TEST_F (TargetThreads, DeferredUpdatesRunOnceAfterTheLastLoad)
{
    // A loader job (a load until its completion) and a load scope of the loader's own kind.
    Gate gate;
    ASSERT_TRUE (target.startLoadingThread (ARA_TARGET_TASK_START, &processor, nullptr,
                                            [&gate] (juce::AudioFormatReader*) {
                                                gate.wait();
                                                return true;
                                            },
                                            [] (bool) {}));
    auto scope = std::make_unique<LoudnessARATargetLoadScope> (target);
    EXPECT_FALSE (target.getLoadLock().try_lock_shared()) << "the real-time render stays out";
    // Deferring the same bit twice must still give one invalidation in the end: pending updates
    // are merged, not queued.
    EXPECT_TRUE (target.deferUpdateWhileLoading (LoudnessARATarget::PENDING_INPUT_INVALIDATED));
    EXPECT_TRUE (target.deferUpdateWhileLoading (LoudnessARATarget::PENDING_INPUT_INVALIDATED));
    EXPECT_TRUE (target.hasDeferredInputChange());
    target.deliver();
    scope.reset();
    target.deliver();
    EXPECT_EQ (target.invalidations.load(), 0) << "the loader still counts";
    gate.open = true;
    ASSERT_TRUE (finishLoader (target));
    target.deliver();
    EXPECT_EQ (target.invalidations.load(), 1);
    EXPECT_FALSE (target.hasDeferredInputChange());
    EXPECT_FALSE (target.deferUpdateWhileLoading (LoudnessARATarget::PENDING_INPUT_INVALIDATED)) << "no load: not deferred";
    ASSERT_TRUE (target.getLoadLock().try_lock_shared());
    // Gives back the shared hold that the successful try above has taken, so the lock is free when
    // the fixture is torn down.
    target.getLoadLock().unlock_shared();
}

TEST_F (TargetThreads, ATaskWaitsForItsDependencyAndACancelEndsTheWait)
{
    TestTarget dependency;
    dependency.commitCurrentParameters();
    // Committed but not ready is the state a dependent task has to wait for. Setting readyFlag to
    // true later ends that wait.
    dependency.readyFlag = false; // rendering its committed result
    ASSERT_TRUE (dependency.isRenderingCommittedResult());

    for (const bool cancel : { false, true })
    {
        SCOPED_TRACE (cancel ? "cancelled" : "waited");
        std::atomic<bool> ran { false };
        {
            // The block limits the lock's life: it is held while the task is started and released
            // at the closing brace, before the test watches what the task does.
            std::unique_lock<std::mutex> lock;
            target.tryLockRender (lock);
            ASSERT_TRUE (lock.owns_lock());
            // The null entry checks that an absent dependency is skipped and the wait still
            // applies to the one after it.
            target.startTaskThread (lock, &processor, { nullptr, &dependency }, [&] {
                ran = true;
                return true;
            });
            EXPECT_TRUE (target.isEditorTaskThreadRunning());
            EXPECT_EQ (target.getTaskProcessor(), &processor);
        }
        // Leaves a task that ignored its dependency enough time to run and be noticed.
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        EXPECT_FALSE (ran);
        if (cancel)
            target.stopTaskThread();
        else
            dependency.readyFlag = true;
        ASSERT_TRUE (waitUntil ([&] { return ! target.isEditorTaskThreadRunning(); }));
        // Joined before the next round: a finished task's thread may still be winding down.
        target.stopTaskThread();
        // In round one the dependency becomes ready and the task runs; in round two the cancel
        // ends the wait and the body is never entered.
        EXPECT_EQ (ran.load(), ! cancel);
        EXPECT_EQ (target.failures.load(), 0) << "a cancelled task has not failed";
        // Puts the dependency back into its rendering state, or the cancel round would have
        // nothing to wait for.
        dependency.readyFlag = false;
    }

    // A task that fails by itself is reported.
    std::unique_lock<std::mutex> lock;
    target.tryLockRender (lock);
    target.startTaskThread (lock, &processor, {}, [] { return false; });
    lock.unlock();
    ASSERT_TRUE (waitUntil ([&] { return ! target.isEditorTaskThreadRunning(); }));
    target.stopTaskThread();
    // Both rounds above left the counter at 0, so this 1 belongs to the task that returned false.
    EXPECT_EQ (target.failures.load(), 1);
}

TEST_F (TargetThreads, ATaskSeenEndedHasLetGoOfTheTaskMutex)
{
    // An offline render renders its next block as soon as the task has ended: the task's own
    // winding down (here a slow listener of the engine's state) must not keep the mutex.
    struct SlowListener : LoudnessListener
    {
        // The exchange lets just one state change sleep, so later notifications, such as those
        // during the clean-up, are not slowed.
        std::atomic<bool> armed { false };
        void stateChanged() override
        {
            if (armed.exchange (false))
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }
    } listener;
    target.getLoudness().addListener (&listener);
    std::unique_lock<std::mutex> lock;
    target.tryLockRender (lock);
    ASSERT_TRUE (lock.owns_lock());
    // Armed right before the start, so that no state change from the set-up uses up the single
    // sleep.
    listener.armed = true;
    target.startTaskThread (lock, &processor, {}, [] { return true; });
    lock.unlock();
    ASSERT_TRUE (waitUntil ([&] { return ! target.isEditorTaskThreadRunning(); }));
    // The temporary lock is released at the end of this statement, so the check itself does not
    // keep the mutex.
    EXPECT_TRUE (std::unique_lock<std::mutex> (target.getRenderMutex(), std::try_to_lock).owns_lock());
    // Joins before the listener is removed: the thread may still be sleeping inside stateChanged,
    // and the listener is a local of this test.
    target.stopTaskThread();
    target.getLoudness().removeListener (&listener);
}

TEST_F (TargetThreads, TasksStartedBackToBackAllRun)
{
    // Most starts come before the previous thread has taken the task mutex.
    std::atomic<int> runs { 0 };
    for (int i = 0; i < 20; ++i)
    {
        // The previous round's thread may hold the mutex for its task by now: wait until it lets go.
        std::unique_lock<std::mutex> lock;
        // A try may fail while the previous task runs, so it is repeated until the lock is owned.
        ASSERT_TRUE (waitUntil ([&] {
            target.tryLockRender (lock);
            return lock.owns_lock();
        }));
        target.startTaskThread (lock, &processor, {}, [&runs] { return ++runs > 0; });
        // Starting a task must not take the lock from its caller. It is released at the end of the
        // round, which lets the thread go on.
        EXPECT_TRUE (lock.owns_lock());
    }
    // Both conditions are needed: between two tasks the thread may look idle with fewer than 20
    // runs, and at 20 runs the last task may still be ending.
    ASSERT_TRUE (waitUntil ([&] { return runs == 20 && ! target.isEditorTaskThreadRunning(); }));
    target.stopTaskThread();
    EXPECT_EQ (target.failures.load(), 0);
}

TEST_F (TargetThreads, DestroyingATargetCancelsAndJoinsItsLoader)
{
    auto doomed = std::make_unique<TestTarget>();
    std::atomic<bool> sawCancel { false };
    // The job gets the raw pointer, not the unique_ptr, because reset() clears the unique_ptr
    // before it deletes the target. The raw pointer stays valid as long as the destructor joins
    // the loader first.
    ASSERT_TRUE (doomed->startLoadingThread (ARA_TARGET_TASK_START, &processor, nullptr,
                                             [&sawCancel, t = doomed.get()] (juce::AudioFormatReader*) {
                                                 while (! t->isLoaderCancelled())
                                                     std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                                 sawCancel = true;
                                                 return false;
                                             },
                                             [] (bool) { ADD_FAILURE() << "no completion after destruction"; }));
    doomed.reset();
    // sawCancel is set after the job's loop, so finding it true right after reset() shows that the
    // destructor waited for the job and did not just raise the flag.
    EXPECT_TRUE (sawCancel);
}

TEST_F (TargetThreads, ABlockWhileSomethingElseHoldsTheTargetAsksForARefresh)
{
    Gate gate;
    // The mutex is held by another thread because trying a std::mutex that the calling thread
    // already owns is undefined.
    std::thread holder ([&] {
        const std::scoped_lock lock (target.getTaskMutex());
        gate.wait();
    });
    ASSERT_TRUE (waitUntil ([&] { return gate.reached.load(); }));
    std::unique_lock<std::mutex> lock;
    // The failed try has a side effect: it leaves a pending refresh, which the deliver() below
    // turns into exactly one refresh.
    target.tryLockRender (lock);
    EXPECT_FALSE (lock.owns_lock());
    EXPECT_TRUE (target.hasDeferredInputChange());
    gate.open = true;
    holder.join();
    target.deliver();
    EXPECT_EQ (target.refreshes.load(), 1);
}

TEST_F (TargetThreads, UnloadingKeepsTheStageAndReleasesTheEngine)
{
    std::optional<bool> result;
    // Loads with rendering, so that there is a rendered buffer and a prepared engine input to
    // release.
    ASSERT_TRUE (target.startLoadingThread (ARA_TARGET_TASK_COMMIT, &processor, programme(), loadJob (true),
                                            [&] (bool ok) { result = ok; }));
    ASSERT_TRUE (finishLoader (target));
    ASSERT_TRUE (result.value_or (false));
    target.commitCurrentParameters();
    ASSERT_TRUE (target.isCommitCurrent());

    target.stopTaskAndUnload();
    EXPECT_EQ (target.getAudioFile().getState(), AUDIO_FILE_STATE_EMPTY);
    EXPECT_FALSE (target.getAudioFile().hasRenderedBuffer());
    EXPECT_EQ (target.getLoudness().getPreparedInputCount(), 0);
    // Only the audio goes. The stage still says that the target was committed.
    EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_STARTED);
}

TEST_F (TargetThreads, TheSplitProgressOfAJobMapsBothPhasesUntilACancel)
{
    std::vector<double> reported;
    const auto report = [&reported] (double value) { reported.push_back (value); };
    struct Case
    {
        bool second;
        double p, expected;
    };
    // With a split at 0.25 the first phase maps p to 0.25 * p and the second to 0.25 + 0.75 * p,
    // so p = 0.5 in the second gives 0.25 + 0.375 = 0.625. The first phase's end and the second's
    // start meet at 0.25.
    for (const auto& c : { Case { false, 0.0, 0.0 }, Case { false, 1.0, 0.25 }, Case { true, 0.0, 0.25 },
                           Case { true, 0.5, 0.625 }, Case { true, 1.0, 1.0 } })
    {
        reported.clear();
        // The returned bool tells the job whether to go on; it turns false once the task is
        // cancelled.
        EXPECT_TRUE (target.makeTaskProgress (report, 0.25, c.second) (c.p));
        ASSERT_EQ (reported.size(), 1u);
        EXPECT_DOUBLE_EQ (reported[0], c.expected);
    }
    EXPECT_TRUE (target.makeTaskProgress() (0.5));
    // No task is running here, yet the flag is set and stays set for the calls below.
    target.stopTaskThread(); // sets the task cancel flag
    EXPECT_FALSE (target.makeTaskProgress() (0.5));
    EXPECT_FALSE (target.makeTaskProgress (report, 0.25, false) (0.5));
}

// Out of memory in a job or a task: the audio goes, nothing stays locked, and the target loads
// again. The task thread's handler must not use a kind's unload, which stops this very thread.
TEST_F (TargetThreads, OutOfMemoryLeavesTheFileClosedNothingLockedAndTheTargetUsable)
{
    struct KindLikeTarget : TestTarget
    {
        void discardLoadedAudio() override
        {
            // The stop comes before the lock: a running task may hold taskMutex, and joining it
            // with that mutex held could wait forever.
            stopTaskThread();
            const std::scoped_lock lock (taskMutex);
            LoudnessARATarget::discardLoadedAudio();
        }
    };
    KindLikeTarget kind;
    // Shared by all three rounds. A failed ASSERT in here leaves only this lambda, not the test.
    const auto check = [this] (LoudnessARATarget& t) {
        EXPECT_EQ (t.getAudioFile().getState(), AUDIO_FILE_STATE_EMPTY);
        EXPECT_EQ (t.getLoudness().getPreparedInputCount(), 0);
        std::unique_lock<std::mutex> lock;
        t.tryLockRender (lock);
        EXPECT_TRUE (lock.owns_lock());
        lock.unlock();
        // An exclusive try fails on a leftover hold of either sort, shared or exclusive, so it
        // proves more than a shared try.
        ASSERT_TRUE (t.getLoadLock().try_lock());
        t.getLoadLock().unlock();
        // Usable: the next load succeeds.
        std::optional<bool> result;
        ASSERT_TRUE (t.startLoadingThread (ARA_TARGET_TASK_START, &processor, programme (4800),
                                           [&t, this] (juce::AudioFormatReader* r) {
                                               return t.getAudioFile().loadARA (t.getPlaybackState (&processor, nullptr), r,
                                                                               { 0, r->lengthInSamples }, false);
                                           },
                                           [&] (bool ok) { result = ok; }));
        ASSERT_TRUE (finishLoader (t));
        EXPECT_TRUE (result.value_or (false));
        EXPECT_EQ (t.getAudioFile().getState(), AUDIO_FILE_STATE_READY);
    };

    {
        SCOPED_TRACE ("loader");
        std::optional<bool> result;
        const auto load = loadJob (false);
        ASSERT_TRUE (target.startLoadingThread (ARA_TARGET_TASK_START, &processor, programme(),
                                                [load] (juce::AudioFormatReader* r) -> bool {
                                                    // Loads completely before throwing, so that there is
                                                    // audio for the handler to discard.
                                                    load (r);
                                                    throw std::bad_alloc();
                                                },
                                                [&] (bool ok) { result = ok; }));
        ASSERT_TRUE (finishLoader (target));
        // The default of true makes a completion that was never called fail here as well.
        EXPECT_FALSE (result.value_or (true));
        check (target);
    }
    for (TestTarget* t : { static_cast<TestTarget*> (&target), static_cast<TestTarget*> (&kind) })
    {
        SCOPED_TRACE (t == &kind ? "task thread of a kind" : "task thread");
        auto reader = programme();
        std::unique_lock<std::mutex> lock;
        t->tryLockRender (lock);
        ASSERT_TRUE (lock.owns_lock());
        // Throws with the source opened but nothing rendered. The reader is captured by reference
        // and must live until the stopTaskThread below has joined.
        t->startTaskThread (lock, &processor, {}, [this, t, &reader]() -> bool {
            auto& state = t->getPlaybackState (&processor, nullptr);
            t->getAudioFile().adoptReaderFormat (state, *reader);
            t->getAudioFile().openARASource (*reader, nullptr);
            throw std::bad_alloc();
        });
        lock.unlock();
        ASSERT_TRUE (waitUntil ([t] { return ! t->isEditorTaskThreadRunning(); }));
        t->stopTaskThread();
        // The exception counts as one failure of the task. The loader's failure in the round
        // before did not touch this counter.
        EXPECT_EQ (t->failures.load(), 1);
        check (*t);
    }
}
