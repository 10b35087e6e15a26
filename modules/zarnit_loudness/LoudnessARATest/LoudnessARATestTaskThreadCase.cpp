/*
 * Runs Start and Freeze as tasks on threads of their own and checks their results and their
 * behaviour when interrupted. Renders frozen on the message thread are collected first and serve
 * as references for the threaded ones. After that, slowed host reads keep a Start running long
 * enough to cancel it, save during it, detach its processor or delete its clip. An abandoned Start
 * must leave its target at rest, while one overlapped by a save must still finish. Changes to the
 * document and to running tasks go through the message thread.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <array>
#include <mutex>
#include <sstream>

namespace
{
// Handed to the host as its read delay, in milliseconds, to stretch a Start so that the test can
// act in the middle of it.
constexpr int slowReadMs = 10;
// Same order as ARAClipDocument::targets, because one index picks both the target and its name.
const char* const targetNames[] = { "AudioSource", "PlaybackRegion", "RegionSequence" };

// Waits until the target's task reports progress or is gone; true while it still runs.
bool isTaskPartWay (LoudnessARATarget* target)
{
    LoudnessARATest::waitForARACondition ([target] { return target->getLoaderProgress() > 0.0 || ! target->isTaskRunning(); });
    // Asked afresh after the wait: a Start that finished before the test could step in gives
    // false, and the case then fails instead of passing without an interruption.
    return target->isTaskRunning();
}

// No task, no loaded audio, not started.
bool isTargetAtRest (LoudnessARATarget* target)
{
    return ! target->isTaskRunning() && ! target->getAudioFile().isFileLoaded()
           && target->getARATargetStage() == ARA_TARGET_STAGE_NONE;
}
} // namespace

void LoudnessARATest::runARATaskThreadTest()
{
    // Runs never overlap: the read delays of one run would slow down the other's tasks.
    const auto caseLock = lockARACase (__func__);

    // Start and Freeze give the same renders on the message thread as on threads of their own.
    std::array<juce::AudioBuffer<float>, 3> references;
    // The unthreaded pass has to come first, as it fills the references that the threaded pass
    // compares with.
    for (const bool threaded : { false, true })
    {
        ARAClipDocument document (threaded ? "Task Thread" : "Task Thread Reference",
                                  threaded ? "task-thread" : "task-thread-reference");
        if (! openARAClipDocument (document, TIMING_MODE_TRADITIONAL))
            return;
        auto& processor = document.processor;
        for (size_t index = 0; index < document.targets.size(); ++index)
        {
            auto* target = document.targets[index];
            const std::string name = targetNames[index];
            if (threaded)
            {
                // Each step runs only if the one before succeeded, so Freeze is not begun on a
                // target whose Start failed or has not ended.
                const bool ok = beginARATargetTaskWhenReady (processor, target, ARA_TARGET_TASK_START) && waitForARATargetTask (target)
                                && beginARATargetTaskWhenReady (processor, target, ARA_TARGET_TASK_COMMIT)
                                && waitForARATargetTask (target);
                LOUDNESS_ARA_TEST_EXPECT (ok && target->isFrozenResultReady(), name + " freezes with tasks on threads of their own");
            }
            else
            {
                startARATargetWhenReady (processor, target);
                commitARATargetWhenReady (processor, target);
            }
            // Asked of the clip alone: once frozen, its own audio file must be closed and use no
            // memory.
            if (target == document.playbackRegionTarget)
                LOUDNESS_ARA_TEST_EXPECT (target->getAudioFile().isFileClosed() && target->getAudioFile().getMemorySize() == 0,
                                          name + (threaded ? " frozen by a task" : " frozen") + " holds no audio of its own");
            // Holding no audio of its own, a frozen clip may depend on other targets, so the
            // render waits until the target can load.
            LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return target->isReadyToLoad(); }),
                                      "waitForARACondition([&] { return target->isReadyToLoad(); })");
            auto render = renderARAClipTarget (document, target);
            if (threaded)
                expectRenderMatches (render, 0, references[index], document.renderSampleCount,
                                     name + " frozen by tasks on threads of their own");
            else
                references[index] = std::move (render);
            // Each pass takes the targets one after another in one document; a target left frozen
            // could change what the next one processes or plays.
            stopARATargets (processor, { target });
        }
    }

    // Starts interrupted part way: cancelled, overlapped by a save, or abandoned by their processor.
    {
        ARAClipDocument document ("Task Thread Cancel", "task-thread-cancel");
        if (! openARAClipDocument (document, TIMING_MODE_TRADITIONAL))
            return;
        auto& processor = document.processor;
        auto* clip = document.playbackRegionTarget;
        auto& host = document.audioSourceHost;

        {
            host.readDelayMs = slowReadMs;
            const bool begun = beginARATargetTaskWhenReady (processor, clip, ARA_TARGET_TASK_START);
            // Skips the wait when the task did not begin, as there would be no progress to wait
            // for.
            const bool partWay = begun && isTaskPartWay (clip);
            runOnMessageThreadAndWait ([clip] { clip->requestLoaderCancel(); });
            const bool ended = waitForARATargetTask (clip);
            // Lifted only after the wait, so the cancelled task has to end while reads are still
            // slow.
            host.readDelayMs = 0;
            std::ostringstream message;
            message << "cancelled Start: begun=" << begun << ", partWay=" << partWay << ", ended=" << ended
                    << ", fileLoaded=" << clip->getAudioFile().isFileLoaded() << ", stage=" << static_cast<int> (clip->getARATargetStage());
            // A cancelled Start must leave nothing behind: no loaded file and no requested stage,
            // as if it had not been begun.
            LOUDNESS_ARA_TEST_EXPECT (begun && partWay && ended && isTargetAtRest (clip), message.str());
        }

        {
            host.readDelayMs = slowReadMs;
            const bool begun = beginARATargetTaskWhenReady (processor, clip, ARA_TARGET_TASK_START);
            const bool partWay = begun && isTaskPartWay (clip);
            // A second Start for a target whose task is still running must be refused; the
            // expectation below wants false here.
            const bool begunSecond = beginARATargetTaskWhenReady (processor, clip, ARA_TARGET_TASK_START);
            LoudnessARATestArchive archive;
            bool saved = false;
            runOnMessageThreadAndWait ([&] { saved = document.save (archive); });
            // Read straight after the save with the delay still on, so true means that the save
            // neither waited for the Start nor ended it.
            const bool runningAfterSave = clip->isTaskRunning();
            // Unlike the cancelled case, the delay goes before the wait, since this Start is meant
            // to run to its end.
            host.readDelayMs = 0;
            const bool ended = waitForARATargetTask (clip);
            // The interrupted-looking Start must have completed normally, with its file loaded and
            // its stage at requested.
            const bool started = clip->getAudioFile().isFileLoaded() && clip->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED;
            std::ostringstream message;
            message << "save during a Start: begun=" << begun << ", partWay=" << partWay << ", begunSecond=" << begunSecond
                    << ", saved=" << saved << ", runningAfterSave=" << runningAfterSave << ", ended=" << ended
                    << ", started=" << started;
            LOUDNESS_ARA_TEST_EXPECT (begun && partWay && ! begunSecond && saved && runningAfterSave && ended && started, message.str());
            // The next block starts the same clip again and needs it at rest.
            stopARATargets (processor, { clip });
        }

        {
            // A separate instance, so the Start can lose its processor while the document and its
            // own processor live on.
            LoudnessAudioProcessor secondProcessor ("ZarnitTest");
            secondProcessor.setRateAndBufferSizeDetails (document.sampleRate, 1024);
            host.readDelayMs = slowReadMs;
            const bool begun = beginARATargetTaskWhenReady (secondProcessor, clip, ARA_TARGET_TASK_START);
            const bool partWay = begun && isTaskPartWay (clip);
            runOnMessageThreadAndWait ([&]
            {
                // The modification is not among document.targets and is detached by itself.
                document.audioModificationTarget->detachProcessor (&secondProcessor);
                for (auto* target : document.targets)
                    target->detachProcessor (&secondProcessor);
            });
            host.readDelayMs = 0;
            std::ostringstream message;
            message << "processor released during a Start: begun=" << begun << ", partWay=" << partWay
                    << ", running=" << clip->isTaskRunning() << ", fileLoaded=" << clip->getAudioFile().isFileLoaded()
                    << ", stage=" << static_cast<int> (clip->getARATargetStage());
            // Checked without waiting for the task, so detaching must have ended it by the time
            // the call above returned.
            LOUDNESS_ARA_TEST_EXPECT (begun && partWay && isTargetAtRest (clip), message.str());
        }
    }

    // A clip destroyed by the host while its own Start, or its track's, reads it.
    for (const bool trackStart : { false, true })
    {
        ARAClipDocument document (trackStart ? "Task Thread Track Delete" : "Task Thread Clip Delete",
                                  trackStart ? "task-thread-track-delete" : "task-thread-clip-delete");
        if (! openARAClipDocument (document, TIMING_MODE_TRADITIONAL))
            return;
        // The casts to the base class give both branches of the conditional one common type.
        auto* target = trackStart ? static_cast<LoudnessARATarget*> (document.regionSequenceTarget)
                                  : static_cast<LoudnessARATarget*> (document.playbackRegionTarget);
        auto& host = document.audioSourceHost;
        host.readDelayMs = slowReadMs;
        const bool begun = beginARATargetTaskWhenReady (document.processor, target, ARA_TARGET_TASK_START);
        const bool partWay = begun && isTaskPartWay (target);
        // Deleted on the message thread while the task is still reading through the slowed host.
        runOnMessageThreadAndWait ([&document] { document.deleteClip(); });
        host.readDelayMs = 0;
        // When the clip's own Start was running, target went away with the clip and must not be
        // touched, so the first condition ends the expression there. The track outlives its clip
        // and has to end its task and come to rest.
        const bool trackLeft = ! trackStart || (waitForARATargetTask (target) && isTargetAtRest (target));
        std::ostringstream message;
        message << "clip deleted during " << (trackStart ? "its track's" : "its own") << " Start: begun=" << begun
                << ", partWay=" << partWay << ", trackLeft=" << trackLeft << ", liveReaders=" << host.liveReaderCount.load();
        LOUDNESS_ARA_TEST_EXPECT (begun && partWay && trackLeft, message.str());
        // An empty round trip through the message thread, which gives calls already queued there a
        // chance to run while the document still exists.
        runOnMessageThreadAndWait ([] {});
    }
}
