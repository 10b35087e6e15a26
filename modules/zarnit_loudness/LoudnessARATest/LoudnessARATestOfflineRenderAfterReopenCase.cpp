#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <chrono>
#include <mutex>
#include <thread>

// Right after a reopen the frozen clip's modification rebuilds its result from the host's
// (here slow) reads: a bounce started meanwhile must still play the frozen sound that was saved.
void LoudnessARATest::runARAOfflineRenderAfterReopenTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Offline Render After Reopen", "offline-render-after-reopen");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& processor = clip.processor;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;

    startARATargetWhenReady (processor, playbackRegionTarget);
    commitARATargetWhenReady (processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, audioModificationTarget }),
                              "waitUntilARATargetsReady({ playbackRegionTarget, audioModificationTarget })");

    ARAClipRenderer renderer (clip);
    const auto freezeRender = renderARAClipOffline (renderer);

    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    // Slow reads keep the rebuild going while the render starts; the guard lets them run at full
    // speed again however the case leaves.
    clip.audioSourceHost.readDelayMs.exchange (10);
    juce::AudioBuffer<float> reopenRender;
    std::thread renderThread;
    struct Restore
    {
        ARATestAudioSourceHost& host;
        std::thread& thread;
        ~Restore()
        {
            host.readDelayMs.exchange (0);
            if (thread.joinable())
                thread.join();
        }
    } restore { clip.audioSourceHost, renderThread };

    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return ! audioModificationTarget->isReady(); }),
                              "waitForARACondition([&] { return !audioModificationTarget->isReady(); })");
    renderThread = std::thread ([&] { reopenRender = renderARAClipOffline (renderer); });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    clip.audioSourceHost.readDelayMs.exchange (0);
    renderThread.join();
    expectRenderMatches (reopenRender, 0, freezeRender, clip.sampleCount,
                         "offline render started while a reopened frozen clip's modification rebuilds, versus its Freeze");
}
