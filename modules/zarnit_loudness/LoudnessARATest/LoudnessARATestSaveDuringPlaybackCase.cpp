#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <atomic>
#include <mutex>
#include <thread>

// A host stores the document while the transport runs: a frozen clip must go on playing its
// frozen result while the store sits inside the clip's modification, and what the store wrote
// must reopen to the same sound.
void LoudnessARATest::runARASaveDuringPlaybackTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Save During Playback", "save-during-playback");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    commitARATargetWhenReady (clip.processor, playbackRegionTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTarget, clip.audioModificationTarget }),
                              "waitUntilARATargetsReady({ playbackRegionTarget, clip.audioModificationTarget })");

    const auto referenceRender = renderInBlocks (
        clip.channelCount, clip.renderSampleCount, clip.blockSize,
        [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
        { clip.processTargetBlock (playbackRegionTarget, clip.processor, block, position); });

    juce::AudioBuffer<float> savingRender;
    std::thread renderThread;
    std::atomic<bool> renderDone { false };
    // However the case leaves, the render started inside the store has ended first.
    struct JoinRender
    {
        std::thread& thread;
        ~JoinRender()
        {
            if (thread.joinable())
                thread.join();
        }
    } joinRender { renderThread };

    LoudnessARATestArchive archive;
    bool modificationIdSeen = false;
    bool renderedDuringSave = false;
    // The store writes each entry's persistent ID as one write ahead of its state: the write
    // after the modification's ID is inside the modification's state.
    archive.onWrite = [&] (const uint8_t* data, size_t count)
    {
        if (! modificationIdSeen)
        {
            modificationIdSeen = count == clip.audioModificationID.size()
                                 && std::string (reinterpret_cast<const char*> (data), count) == clip.audioModificationID;
            return;
        }
        if (renderThread.joinable())
            return;
        renderThread = std::thread ([&]
        {
            savingRender = renderARAClipTarget (clip, playbackRegionTarget);
            renderDone.store (true);
        });
        renderedDuringSave = waitForARACondition ([&] { return renderDone.load(); });
    };

    LOUDNESS_ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    const bool saveHeld = renderThread.joinable();
    LOUDNESS_ARA_TEST_EXPECT (saveHeld, "saveHeld");
    renderThread.join();
    LOUDNESS_ARA_TEST_EXPECT (renderedDuringSave, "PlaybackRegion frozen playback renders while a save writes its modification's state");
    expectRenderMatches (savingRender, 0, referenceRender, clip.sampleCount,
                         "PlaybackRegion frozen playback during a save versus without one");

    LOUDNESS_ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, clip.audioModificationTarget }),
                              "waitUntilARATargetsReady({ clip.audioSourceTarget, clip.audioModificationTarget })");
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, referenceRender, clip.sampleCount,
                         "PlaybackRegion after reopening the save made during playback versus before");
}
