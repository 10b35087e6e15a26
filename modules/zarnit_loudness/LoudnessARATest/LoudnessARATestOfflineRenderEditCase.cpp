/*
 * Runs offline renders against host edit cycles from several threads. In the first half a render
 * starts inside an open edit cycle and must match one made without it. In the second half the
 * message thread and the host's reads are both blocked, a parameter change makes the clip need a
 * load, and the render has to wait for it while another edit cycle passes through. The blocks are
 * then lifted in a set order, reads first and the message thread last, and the waited render is
 * compared with a later one and with the frozen one.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/LoudnessARATest/ARACaseScopes.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/host/PluginFloatParameter.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// Calling join on a std::thread that was never started or is already joined throws, so the guard
// below can use this whichever threads got going.
void joinIfRunning (std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}
} // namespace

// An offline bounce runs beside the host's edits: an edit cycle that changes nothing must not
// change what it renders, and a render that has to load a changed clip must wait for that load
// even while the host's reads and the message thread are held, without holding up the host's
// next edit cycle.
void LoudnessARATest::runARAOfflineRenderEditTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Offline Render Edit", "offline-render-edit");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& processor = clip.processor;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    const int sampleCount = clip.sampleCount;

    startARATargetWhenReady (processor, playbackRegionTarget);
    commitARATargetWhenReady (processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, clip.audioModificationTarget }),
                              "waitUntilARATargetsReady({ playbackRegionTarget, clip.audioModificationTarget })");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().getState() == AUDIO_FILE_STATE_EMPTY,
                              "playbackRegionTarget->getAudioFile()->isFileClosed()");

    ARAClipRenderer renderer (clip);
    const auto withoutEdit = renderARAClipOffline (renderer);

    juce::AudioBuffer<float> duringEdit;
    std::thread firstRenderThread;
    clip.document.edit ([&]
    {
        firstRenderThread = std::thread ([&] { duringEdit = renderARAClipOffline (renderer); });
        // Keeps the edit cycle open for 1.5 seconds after the thread starts, so the render begins
        // inside it. The join comes after the cycle has closed, so a render that waits for its end
        // can still finish.
        std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::nanoseconds (1500000000));
    });
    firstRenderThread.join();
    expectRenderMatches (duringEdit, 0, withoutEdit, sampleCount,
                         "PlaybackRegion offline render that started during a host edit versus one without the edit");

    const ARAAttachedTargetScope attached (processor, playbackRegionTarget);

    // The hold ends (declared after the attachment) before the detach needs the message thread.
    ARAMessageThreadHold hold ((int) waitLimitMs);
    LOUDNESS_ARA_TEST_EXPECT (hold.waitUntilHeld(), "hold.waitUntilHeld()");

    // Holding this mutex stalls the host's reads, so a load that needs them cannot complete until
    // it is unlocked. A unique_lock lets both the normal path and the guard release it.
    std::unique_lock<std::mutex> readLock (clip.audioSourceHost.readMutex);
    auto& hostParameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    const float clipLevel = playbackRegionTarget->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    hostParameter.setValueNotifyingHost (hostParameter.getNormalisableRange().convertTo0to1 (clipLevel - 3.0f));
    // The change alone must leave the clip ready: with the message thread held, the drop to not
    // ready awaited below then comes from the render.
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->isReady(), "playbackRegionTarget->isReady()");

    juce::AudioBuffer<float> waitedRender;
    std::atomic<bool> loadRenderEnded { false };
    std::atomic<bool> editEnded { false };
    std::thread loadRenderThread ([&]
    {
        waitedRender = renderARAClipOffline (renderer);
        loadRenderEnded = true;
    });
    std::thread editThread;
    // The message thread first, then the host's reads, then the threads that wait for them.
    struct Unblock
    {
        ARAMessageThreadHold& hold;
        std::unique_lock<std::mutex>& readLock;
        std::thread& loadRenderThread;
        std::thread& editThread;
        // Declared after the threads, the lock and the hold, so it runs before they are destroyed;
        // a std::thread destroyed while joinable would end the process. At the normal end the lock
        // is released and both threads are joined, and the checks skip them.
        ~Unblock()
        {
            hold.release();
            if (readLock.owns_lock())
                readLock.unlock();
            joinIfRunning (loadRenderThread);
            joinIfRunning (editThread);
        }
    } unblock { hold, readLock, loadRenderThread, editThread };

    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTarget->isReady(); }),
                              "waitForARACondition([&] { return !playbackRegionTarget->isReady(); })");
    // The edit runs on its own thread so that a cycle stuck behind the load shows up as a failed
    // wait instead of blocking this thread.
    editThread = std::thread ([&]
    {
        clip.document.edit ([] {});
        editEnded = true;
    });
    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return editEnded.load(); }),
                              "waitForARACondition([&] { return editEnded.load(); })");
    // The edit has ended, yet the clip is still loading and the render still waiting: the cycle
    // neither waited for the load nor cut it short.
    LOUDNESS_ARA_TEST_EXPECT (! playbackRegionTarget->isReady(), "!playbackRegionTarget->isReady()");
    LOUDNESS_ARA_TEST_EXPECT (! loadRenderEnded.load(), "!loadRenderEnded.load()");

    readLock.unlock();
    // The render is joined while the message thread is still held, so it has to finish with the
    // host's reads alone. Releasing the hold earlier would let the message thread help and hide a
    // dependence on it.
    loadRenderThread.join();
    editThread.join();
    hold.release();

    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return playbackRegionTarget->isReady(); }),
                              "waitForARACondition([&] { return playbackRegionTarget->isReady(); })");
    syncWithARATargetLocks ({ playbackRegionTarget });
    expectRenderMatches (renderARAClipOffline (renderer), 0, waitedRender, sampleCount,
                         "PlaybackRegion after its load versus the offline render that waited for it");
    expectRenderDiffers (waitedRender, 0, withoutEdit, sampleCount,
                         "PlaybackRegion offline render after a change versus its frozen render", 0.01f);
}
