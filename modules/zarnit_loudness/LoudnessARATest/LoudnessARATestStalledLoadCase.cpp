/*
 * Checks that a frozen target recovers, or gives up cleanly, when the load of its render cannot go
 * ahead. The first part makes the host fail its reads under a frozen source and expects the
 * document's targets to come to rest. The second part freezes a source, keeps its render as a
 * reference, then blocks the load in two ways and compares what plays afterwards with that
 * reference. The last part holds the message thread while an offline render over a dependent clip
 * has to get the source loaded without it.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>

namespace
{
// Upper bound for the offline render made while the message thread is held; a render that needs
// that thread would otherwise leave the case waiting for it.
constexpr auto offlineRenderLimit = std::chrono::seconds (30);

// Holds the message thread in a call of its own until released. The events are shared with
// that call, which may still run after the case has left; the release comes first on every way
// out.
struct HeldMessageThread
{
    struct Events
    {
        // juce::WaitableEvent keeps a signal until a wait takes it, so a release that comes before
        // the held call reaches its wait still lets that call through.
        juce::WaitableEvent held, release;
    };
    std::shared_ptr<Events> events = std::make_shared<Events>();

    // Returns true once the message thread is inside the posted call, false when it does not get
    // there within the limit. Call it from another thread: on the message thread it would block
    // the very call it waits for.
    bool hold()
    {
        juce::MessageManager::callAsync ([shared = events]
        {
            shared->held.signal();
            // The wait has a limit of its own, so the message thread comes free even if no release
            // is ever signalled.
            shared->release.wait ((int) LoudnessARATest::waitLimitMs);
        });
        return events->held.wait ((int) LoudnessARATest::waitLimitMs);
    }
    void release() { events->release.signal(); }
    ~HeldMessageThread() { release(); }
};
} // namespace

void LoudnessARATest::runARAStalledLoadTest()
{
    const auto caseLock = lockARACase (__func__);

    // A frozen source whose host fails its reads, under a started clip.
    {
        ARAClipDocument clip ("Failed Frozen Load", "failed-frozen-load");
        openARAClipDocument (clip, TIMING_MODE_TRADITIONAL);
        auto* audioSourceTarget = clip.audioSourceTarget;
        startARATargetWhenReady (clip.processor, audioSourceTarget);
        commitARATargetWhenReady (clip.processor, audioSourceTarget);
        startARATargetWhenReady (clip.processor, clip.playbackRegionTarget);

        // Set after the freeze has succeeded, so the failing reads meet the rebuild that the
        // invalidation below asks for and not the first Start.
        clip.audioSourceHost.failReads = true;
        runOnMessageThreadAndWait ([audioSourceTarget] { audioSourceTarget->handleInputInvalidated(); });
        const std::array<LoudnessARATarget*, 4> documentTargets { clip.audioModificationTarget, audioSourceTarget,
                                                                  clip.playbackRegionTarget, clip.regionSequenceTarget };
        // A source that kept retrying its failed load, or a clip that kept waiting for that
        // source, would leave an editor task thread running and settled false.
        const bool settled = waitForARACondition ([&]
        {
            return std::none_of (documentTargets.begin(), documentTargets.end(),
                                 [] (auto* target) { return target->isEditorTaskThreadRunning(); });
        });
        // Reads work again before the expectation and before the document is torn down.
        clip.audioSourceHost.failReads = false;
        // The source has to fall back to not started; staying requested or frozen would claim a
        // render it cannot produce.
        const auto sourceStage = audioSourceTarget->getARATargetStage();
        std::ostringstream text;
        text << "frozen source whose host fails its reads, under a started clip: settled=" << settled
             << ", sourceStage=" << (int) sourceStage;
        LOUDNESS_ARA_TEST_EXPECT (settled && sourceStage == ARA_TARGET_STAGE_NONE, text.str());
    }

    ARAClipDocument clip ("Stalled Frozen Load", "stalled-frozen-load");
    openARAClipDocument (clip, TIMING_MODE_TRADITIONAL);
    auto* audioSourceTarget = clip.audioSourceTarget;
    startARATargetWhenReady (clip.processor, audioSourceTarget);
    commitARATargetWhenReady (clip.processor, audioSourceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    // Taken while the frozen render is loaded; both recoveries below have to reproduce it over the
    // whole clip.
    const auto reference = renderARAClipTarget (clip, audioSourceTarget);

    // A load that could not start at first: the task mutex is held when the source tries it.
    runOnMessageThreadAndWait ([audioSourceTarget] { audioSourceTarget->clearCommittedRender (false); });
    // The refresh arrives while the load cannot begin. The case sends no second refresh of its
    // own, so the wait below tests that the refused load is taken up again later.
    runWhileThreadWaits (audioSourceTarget, [audioSourceTarget]
    {
        runOnMessageThreadAndWait ([audioSourceTarget] { audioSourceTarget->refreshPlayback(); });
    });
    {
        const bool loaded = waitUntilARATargetsReady ({ audioSourceTarget });
        const bool commitCurrent = audioSourceTarget->isCommitCurrent();
        std::ostringstream text;
        text << "frozen source whose load could not start: loaded=" << loaded << ", commitCurrent=" << commitCurrent;
        LOUDNESS_ARA_TEST_EXPECT (loaded && commitCurrent, text.str());
    }
    expectRenderMatches (renderARAClipTarget (clip, audioSourceTarget), 0, reference, clip.sampleCount,
                         "AudioSource frozen render after a load that could not start at first");

    // A render that a withdrawal of sample access stopped.
    clip.document.enableAudioSourceSamplesAccess (false);
    // Clearing the flag between the two access calls leaves the source as a stopped render would:
    // frozen but not ready. Cleared after access returns, it would no longer test that the return
    // resumes the render.
    audioSourceTarget->exchangeReadyFlag (false);
    clip.document.enableAudioSourceSamplesAccess (true);
    {
        const bool resumed = waitUntilARATargetsReady ({ audioSourceTarget });
        const bool commitCurrent = audioSourceTarget->isCommitCurrent();
        std::ostringstream text;
        text << "frozen source whose render a withdrawal of sample access stopped: resumed=" << resumed
             << ", commitCurrent=" << commitCurrent;
        LOUDNESS_ARA_TEST_EXPECT (resumed && commitCurrent, text.str());
    }
    expectRenderMatches (renderARAClipTarget (clip, audioSourceTarget), 0, reference, clip.sampleCount,
                         "AudioSource frozen render after sample access returned");

    // An offline render over a clip that waits for that source, with the message thread held.
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    ARAClipRenderer renderer (clip, &clip.processor);
    // Rendered with the source loaded and the message thread free, as the result the held render
    // must match.
    const auto offlineReference = renderARAClipOffline (renderer);

    // Declared before the block, so it outlives the message thread holder inside. A future from
    // std::async waits for its task when destroyed, and by then the message thread has been
    // released.
    std::future<juce::AudioBuffer<float>> pendingRender;
    juce::AudioBuffer<float> render;
    bool rendered = false;
    {
        // Released before the render is waited for on any way out of this block.
        HeldMessageThread messageThread;
        LOUDNESS_ARA_TEST_EXPECT (messageThread.hold(), "messageThread.hold()");
        // These calls run on the test's own thread, because runOnMessageThreadAndWait could not
        // finish while the message thread is held.
        audioSourceTarget->clearCommittedRender (false);
        playbackRegionTarget->handleInputInvalidated();
        runWhileThreadWaits (audioSourceTarget, [audioSourceTarget] { audioSourceTarget->refreshPlayback(); });

        pendingRender = std::async (std::launch::async, [&renderer] { return renderARAClipOffline (renderer); });
        rendered = pendingRender.wait_for (offlineRenderLimit) == std::future_status::ready;
        // get() below has no time limit, so after a time-out the clip's task thread is stopped
        // first.
        if (! rendered)
            playbackRegionTarget->stopTaskThread();
        // Collected inside the block, while the message thread is still held, so the render cannot
        // owe its end to the release.
        render = pendingRender.get();
    }
    std::ostringstream text;
    text << "offline render over a clip waiting for a frozen source whose load could not start: rendered=" << rendered
         << ", sourceReady=" << audioSourceTarget->isReady();
    LOUDNESS_ARA_TEST_EXPECT (rendered && audioSourceTarget->isReady(), text.str());
    expectRenderMatches (render, 0, offlineReference, clip.sampleCount,
                         "PlaybackRegion offline render that started its source's load versus one with the source loaded");
}
