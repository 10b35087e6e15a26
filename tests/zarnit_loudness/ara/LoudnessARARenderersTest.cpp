#include "ARAClipPlaybackFixture.h"
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"

#include <thread>

// Tracks and the two renderers: the host's block rendered track by track, what a realtime
// block does during a host edit, and how long an offline block waits for loads.

namespace
{
// The plug-in instance's ARA roles, as a host binds them.
struct ARABinding : PluginAudioProcessorARAExtension
{
};

struct ARARenderers : ARAClipPlayback
{
    LoudnessARAPlaybackRenderer& bindPlaybackRenderer (std::initializer_list<LoudnessARAPlaybackRegion*> clips)
    {
        EXPECT_NE (binding.bindToARA (document.documentControllerRef, 3, 3), nullptr);
        auto& renderer = dynamic_cast<LoudnessARAPlaybackRenderer&> (*binding.getPlaybackRenderer());
        renderer.setProcessor (&processor);
        for (auto* clip : clips)
            renderer.addPlaybackRegion (PluginARADocumentController::toRef (clip));
        renderer.prepareToPlay (rate, hostBlock, 2, juce::AudioProcessor::singlePrecision, false);
        return renderer;
    }

    static juce::AudioPlayHead::PositionInfo playingAt (int64_t position, bool playing = true)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (playing);
        return info;
    }

    ARABinding binding;
};

juce::AudioBuffer<float> filledBlock()
{
    juce::AudioBuffer<float> block (2, hostBlock);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 9.0f, hostBlock);
    return block;
}
} // namespace

TEST_F (ARARenderers, TwoClipsOnTwoTracksAreSummedAndAStoppedTransportIsSilent)
{
    auto& rampA = makeHostSource (2, sourceLength, rate);
    auto& rampB = makeHostSource (2, sourceLength, rate);
    auto* clipA = addClip (loadedSource (rampA, false), addTrack ("Drums"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    auto* clipB = addClip (loadedSource (rampB, false), addTrack ("Bass"), { 1200 / rate, 2400 / rate, 0.0, 2400 / rate });
    auto& renderer = bindPlaybackRenderer ({ clipA, clipB });
    EXPECT_EQ (renderer.getRegionSequences().size(), 2u);

    auto block = filledBlock();
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < hostBlock; ++i)
            ASSERT_FLOAT_EQ (block.getSample (c, i), rampSample (c, i) + rampSample (c, 1200 + i)) << c << ", " << i;

    block = filledBlock();
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0, false)));
    EXPECT_EQ (block.getMagnitude (0, hostBlock), 0.0f);
}

TEST_F (ARARenderers, ARealtimeBlockDuringAHostEditIsSilent)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* clip = addClip (loadedSource (ramp, false), addTrack ("track"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    auto& renderer = bindPlaybackRenderer ({ clip });

    std::atomic<bool> held { false }, release { false };
    std::thread editor ([&] {
        loudnessController().editLock.enterWrite();
        held = true;
        while (! release)
            std::this_thread::yield();
        loudnessController().editLock.exitWrite();
    });
    while (! held)
        std::this_thread::yield();
    auto block = filledBlock();
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0)));
    EXPECT_EQ (block.getMagnitude (0, hostBlock), 0.0f);
    release = true;
    editor.join();

    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0)));
    EXPECT_EQ (block.getSample (0, 10), rampSample (0, 10));
}

TEST_F (ARARenderers, AnOfflineBlockWaitsForAClipsLoadButNotForOneThatCannotEnd)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = addSource (ramp, "source");
    setAccess (source, true);
    auto* clip = addClip (source, addTrack ("track"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    clip->markStageRequested();

    const struct
    {
        int readDelayMs, waitLimitMs;
        bool loadingAfterTheBlock;
    } cases[] = { { 20, LoudnessARAPlaybackRenderer::defaultOfflineWaitLimitMs, false }, { 3000, 300, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.readDelayMs);
        ramp.host.readDelayMs = c.readDelayMs;
        clip->discardLoadedAudio();
        ARABinding host;
        ASSERT_NE (host.bindToARA (document.documentControllerRef, 3, 3), nullptr);
        auto& renderer = dynamic_cast<LoudnessARAPlaybackRenderer&> (*host.getPlaybackRenderer());
        renderer.setProcessor (&processor);
        renderer.setOfflineWaitLimit (c.waitLimitMs);
        renderer.addPlaybackRegion (PluginARADocumentController::toRef (clip));
        // Joining the renderer starts the clip's load.
        renderer.prepareToPlay (rate, hostBlock, 2, juce::AudioProcessor::singlePrecision, false);
        ASSERT_TRUE (clip->isEditorTaskThreadRunning());
        auto block = filledBlock();
        EXPECT_TRUE (renderer.processBlock (block, false, playingAt (0)));
        EXPECT_EQ (clip->isEditorTaskThreadRunning(), c.loadingAfterTheBlock) << "a load blocked in a host read is not waited for";
        ramp.host.readDelayMs = 0;
        EXPECT_TRUE (waitUntil ([clip] { return ! clip->isEditorTaskThreadRunning(); }));
        renderer.releaseResources();
    }
}

TEST_F (ARARenderers, TheEditorRendererMakesTheProcessorAPlaybackOwnerOfEveryTarget)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = addSource (ramp, "source");
    auto* clip = addClip (source, addTrack ("track"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    ASSERT_NE (binding.bindToARA (document.documentControllerRef, 3, 3), nullptr);
    auto& renderer = dynamic_cast<LoudnessARAEditorRenderer&> (*binding.getEditorRenderer());
    juce::AudioBuffer<float> block (2, hostBlock);
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0))) << "no processor bound";
    renderer.setProcessor (&processor);
    renderer.prepareToPlay (rate, hostBlock, 2, juce::AudioProcessor::singlePrecision, false);
    auto* track = dynamic_cast<LoudnessARATarget*> (clip->getRegionSequence());
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (source), static_cast<LoudnessARATarget*> (clip),
                                       track, static_cast<LoudnessARATarget*> (clip->getLoudnessAudioModification()) })
        EXPECT_NE (target->findPlaybackState (&processor), nullptr);
    EXPECT_FALSE (renderer.processBlock (block, true, playingAt (0))) << "targets visited";
    renderer.releaseResources();
    EXPECT_EQ (source->findPlaybackState (&processor), nullptr);
}

TEST_F (ARARenderers, ATracksClipsJoinTheDocumentsClipTargetsAndAreLabelledByTheirStart)
{
    auto& ramp = makeHostSource (2, 200 * 48000, rate);
    auto* source = addSource (ramp, "source");
    const auto trackRef = addTrack ("Drums");
    const struct
    {
        const char* name;
        double start;
    } clips[] = { { "Take", 65.9 }, { "Take", 0.0 }, { "Intro", 10.0 } };
    for (const auto& c : clips)
        addClip (source, trackRef, { 0.0, 1.0, c.start, 1.0 }, c.name);
    auto* track = dynamic_cast<LoudnessARARegionSequence*> (controller().getRegionSequence (trackRef));
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getName(), "Drums");

    std::vector<juce::String> labels;
    for (const auto& segment : track->getTargetSegments())
        labels.push_back (segment.label);
    EXPECT_EQ (labels, (std::vector<juce::String> { juce::String::fromUTF8 ("Take \xc2\xb7 00:00:00"), "Intro",
                                                     juce::String::fromUTF8 ("Take \xc2\xb7 00:01:05") }));
    EXPECT_EQ (loudnessDocument().getTargets (ARA_TARGET_MODE_PLAYBACK_REGION).size(), 3u);
    EXPECT_EQ (loudnessDocument().getTargets (ARA_TARGET_MODE_REGION_SEQUENCE).size(), 1u);
}
