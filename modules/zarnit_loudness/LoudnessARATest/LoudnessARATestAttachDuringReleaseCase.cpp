/*
 * Races prepareToPlay on a worker thread against release, attach and detach on the message thread,
 * then expects the clip's engine to report a positive block size. The worker loops until an atomic
 * flag falls, and the main thread makes 200 passes meanwhile.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// The host prepares the instance from a thread of its own while the message thread releases it
// and attaches and detaches it to and from a clip: the clip's engine keeps a block size.
void LoudnessARATest::runARAAttachDuringHostReleaseTest()
{
    const auto caseLock = lockARACase (__func__);
    constexpr int blockSize = 1024;
    constexpr int passes = 200;

    ARAClipDocument clip ("Attach During Host Release", "attach-during-host-release");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& processor = clip.processor;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    const double sampleRate = clip.sampleRate;

    runOnMessageThreadAndWait ([&] { processor.prepareToPlay (sampleRate, blockSize); });

    std::atomic<bool> running { true };
    std::thread preparing ([&]
    {
        while (running.load())
        {
            processor.prepareToPlay (sampleRate, blockSize);
            std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::microseconds (200));
        }
    });
    // Stops and joins the worker if the scope is left early, since destroying a joinable
    // std::thread ends the program. Declared after the thread, it is destroyed before it; after
    // the normal join below it finds nothing left to join.
    struct Join
    {
        std::atomic<bool>& running;
        std::thread& thread;
        ~Join()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }
    } join { running, preparing };

    for (int pass = 0; pass < passes; ++pass)
        runOnMessageThreadAndWait ([&]
        {
            processor.releaseResources();
            processor.setARATargetAttached (playbackRegionTarget);
            processor.setARATargetAttached (nullptr);
        });
    running = false;
    preparing.join();

    // One prepare with no competitor left, so the check does not depend on which thread came last
    // in the race.
    runOnMessageThreadAndWait ([&] { processor.prepareToPlay (sampleRate, blockSize); });
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getLoudness().getMaxBlockSize() > 0,
                              "playbackRegionTarget->getLoudness().getMaxBlockSize() > 0");
}
