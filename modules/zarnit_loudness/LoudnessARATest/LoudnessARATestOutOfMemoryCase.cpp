/*
 * Throws std::bad_alloc inside two kinds of background work and checks the state each target is
 * left in. The first is a load on the track's task thread, the second a commit task of the clip
 * that reports through a completion callback. Each half starts its target, checks that its file is
 * open, runs the failing work, waits for it to end and then expects the file to be closed. The
 * track must also not count as loaded, and the clip's completion must report failure.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <atomic>
#include <new>
#include <sstream>

// Runs a given load on the target's task thread. The thread is started from the message thread
// with the render mutex held, and the call returns once it is started, not once the load has
// ended, so callers have to wait for the end themselves.
void LoudnessARATest::startARATargetLoadingThread (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                                   const std::function<void()>& load)
{
    // The task thread can take the task mutex only once this lock has gone.
    runOnMessageThreadAndWait ([&]
    {
        std::unique_lock<std::mutex> lock (target->getRenderMutex());
        // The load is captured by value because the task may run after this call has returned and
        // the caller's function object is gone.
        target->startTaskThread (lock, &processor, {}, [load]
        {
            load();
            return false;
        });
    });
}

void LoudnessARATest::runARAOutOfMemoryTest()
{
    const auto caseLock = lockARACase (__func__);

    // What the clip task's completion reports; it outlives the document, whose destruction may
    // still deliver a completion.
    bool started = false;
    std::atomic<bool> finished { false };
    // Starts as true so that only a completion that really reports failure can turn it false; a
    // completion that never came cannot pass for one.
    std::atomic<bool> succeeded { true };
    ARAClipDocument clip ("Out Of Memory", "out-of-memory");
    openARAClipDocument (clip, TIMING_MODE_TRADITIONAL);
    auto& processor = clip.processor;
    auto* regionSequenceTarget = clip.regionSequenceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    // A load on the track's task thread.
    startARATargetWhenReady (processor, regionSequenceTarget);
    // The file must be open beforehand, or finding it closed afterwards would prove nothing about
    // the failed load.
    LOUDNESS_ARA_TEST_EXPECT (! regionSequenceTarget->getAudioFile().isFileClosed(),
                              "!regionSequenceTarget->getAudioFile().isFileClosed()");
    startARATargetLoadingThread (processor, regionSequenceTarget, [] { throw std::bad_alloc(); });
    // The flags below are read only after the task thread has ended, when the failure has been
    // dealt with.
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return ! regionSequenceTarget->isEditorTaskThreadRunning(); }),
                              "waitForARACondition([&] { return !regionSequenceTarget->isEditorTaskThreadRunning(); })");
    {
        const bool closed = regionSequenceTarget->getAudioFile().isFileClosed();
        const bool loaded = regionSequenceTarget->readReadyFlag();
        std::ostringstream text;
        text << "load out of memory leaves its track closed and not loaded: closed=" << closed << ", loaded=" << loaded;
        LOUDNESS_ARA_TEST_EXPECT (closed && ! loaded, text.str());
    }

    // An editor task of the clip.
    startARATargetWhenReady (processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (! playbackRegionTarget->getAudioFile().isFileClosed(),
                              "!playbackRegionTarget->getAudioFile().isFileClosed()");
    runOnMessageThreadAndWait ([&]
    {
        started = playbackRegionTarget->startLoadingThread (
            ARA_TARGET_TASK_COMMIT, &processor, nullptr, [] (juce::AudioFormatReader*) -> bool { throw std::bad_alloc(); },
            [&] (bool ok)
            {
                // The result is stored before the finished flag, so whoever sees finished as true
                // also sees the result that belongs to it.
                succeeded = ok;
                finished = true;
            });
    });
    LOUDNESS_ARA_TEST_EXPECT (started, "started");
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTarget->isTaskRunning(); }),
                              "waitForARACondition([&] { return !playbackRegionTarget->isTaskRunning(); })");
    const bool closed = playbackRegionTarget->getAudioFile().isFileClosed();
    std::ostringstream text;
    text << "task out of memory fails and leaves its clip closed: finished=" << finished.load()
         << ", succeeded=" << succeeded.load() << ", closed=" << closed;
    // All three are needed: the completion arrived, it reported failure, and the file was closed.
    LOUDNESS_ARA_TEST_EXPECT (finished && ! succeeded && closed, text.str());
}
