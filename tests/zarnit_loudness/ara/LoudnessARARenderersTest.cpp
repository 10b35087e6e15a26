/*
 * Plays small ARA documents through the playback and editor renderers and checks the samples,
 * return values and target states that come back. The fixture's binding supplies the renderers;
 * bindPlaybackRenderer gives one its processor, its clips and then its stream format, and
 * playingAt stands in for the transport a host passes with a block. The tests go from summed
 * output, host edits and offline waiting to playback ownership and track labels, and end with
 * blocks run beside a commit and under an allocation count. Two of them start a second thread,
 * which is joined before any fatal assertion that follows its start.
 */
#include "ARAClipPlaybackFixture.h"
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"
#include "support/AllocationTrap.h"

#include <thread>

// Tracks and the two renderers: the host's block rendered track by track, what a realtime
// block does during a host edit, how long an offline block waits for loads, and what the
// renderers' blocks must leave alone on the audio thread (other jobs' playback, the heap).

namespace
{
// The plug-in instance's ARA roles, as a host binds them.
struct ARABinding : PluginAudioProcessorARAExtension
{
};

struct ARARenderers : ARAClipPlayback
{
    // Returns the playback renderer of the fixture's binding, ready for processBlock. The clips
    // are added before prepareToPlay because preparing is what makes them join and start loading.
    // The offline test needs a fresh renderer for each case, so it repeats these steps on a local
    // binding.
    LoudnessARAPlaybackRenderer& bindPlaybackRenderer (std::initializer_list<LoudnessARAPlaybackRegion*> clips)
    {
        // A failed bind is recorded without stopping, because googletest's fatal assertions can
        // only be used in functions that return void.
        EXPECT_NE (binding.bindToARA (document.documentControllerRef, 3, 3), nullptr);
        // The reference form of dynamic_cast throws std::bad_cast for another renderer type, so a
        // wrong type shows up here and not at the first block.
        auto& renderer = dynamic_cast<LoudnessARAPlaybackRenderer&> (*binding.getPlaybackRenderer());
        renderer.setProcessor (&processor);
        for (auto* clip : clips)
            renderer.addPlaybackRegion (PluginARADocumentController::toRef (clip));
        renderer.prepareToPlay (rate, hostBlock, 2, juce::AudioProcessor::singlePrecision, false);
        return renderer;
    }

    // Only the sample position and the playing flag are set. Tempo, bars and loop points stay
    // unset, so a block has to find its place on the timeline from samples alone.
    static juce::AudioPlayHead::PositionInfo playingAt (int64_t position, bool playing = true)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (playing);
        return info;
    }

    // A member of the derived fixture, so it is destroyed before the members of the base fixture.
    ARABinding binding;
};

// Fills the block with a constant that is neither silence nor the expected audio. A renderer that
// left the block alone, or added to it instead of replacing its content, would then fail the
// sample checks.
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
    // Clip B starts 1200 samples into its source but at 0 on the timeline, so the two clips read
    // different parts of equal ramps. At i = 10 the block must hold rampSample (c, 10) +
    // rampSample (c, 1210); a renderer that ignored the source offset would give twice the first
    // term.
    auto* clipB = addClip (loadedSource (rampB, false), addTrack ("Bass"), { 1200 / rate, 2400 / rate, 0.0, 2400 / rate });
    auto& renderer = bindPlaybackRenderer ({ clipA, clipB });
    EXPECT_EQ (renderer.getRegionSequences().size(), 2u);

    auto block = filledBlock();
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < hostBlock; ++i)
            ASSERT_FLOAT_EQ (block.getSample (c, i), rampSample (c, i) + rampSample (c, 1200 + i)) << c << ", " << i;

    // Filled again, so that the silence of the stopped transport has to be written over the 9s.
    // The block still counts as rendered: the return value stays true.
    block = filledBlock();
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0, false)));
    EXPECT_EQ (block.getMagnitude (0, hostBlock), 0.0f);
}

// The block must not wait for the edit. The lock is released only after processBlock has returned,
// so a realtime block that waited for it would hang this test.
TEST_F (ARARenderers, ARealtimeBlockDuringAHostEditIsSilent)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* clip = addClip (loadedSource (ramp, false), addTrack ("track"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    auto& renderer = bindPlaybackRenderer ({ clip });

    std::atomic<bool> held { false }, release { false };
    // The write lock is taken on a thread of its own, so that the block meets a lock held by
    // someone else, as it would when the host edits on another thread.
    std::thread editor ([&] {
        loudnessController().editLock.enterWrite();
        held = true;
        while (! release)
            std::this_thread::yield();
        loudnessController().editLock.exitWrite();
    });
    // Without this wait the block could run before the lock is taken, and would then play the
    // ramp.
    while (! held)
        std::this_thread::yield();
    auto block = filledBlock();
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0)));
    EXPECT_EQ (block.getMagnitude (0, hostBlock), 0.0f);
    release = true;
    editor.join();

    // The same position once more with the lock free: the silence came from the edit alone and
    // leaves nothing behind that mutes later blocks.
    EXPECT_TRUE (renderer.processBlock (block, true, playingAt (0)));
    EXPECT_EQ (block.getSample (0, 10), rampSample (0, 10));
}

TEST_F (ARARenderers, AnOfflineBlockWaitsForAClipsLoadButNotForOneThatStopsMoving)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = addSource (ramp, "source");
    setAccess (source, true);
    auto* clip = addClip (source, addTrack ("track"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    clip->markStageRequested();

    // The limit is for a load that makes no progress, not for the whole wait. In the second case
    // reads of 20 ms keep arriving within 1000 ms, so the block stays until the load is done,
    // although that takes longer than the limit. In the third a single read takes 3000 ms against
    // a limit of 300 ms, so the block returns while the load is still running.
    const struct
    {
        int readDelayMs, waitLimitMs;
        bool loadingAfterTheBlock;
    } cases[] = { { 20, LoudnessARAPlaybackRenderer::defaultOfflineWaitLimitMs, false },
                  // Reads that each come well inside the limit, a load that takes about twice it.
                  { 20, 1000, false },
                  { 3000, 300, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.readDelayMs);
        ramp.host.readDelayMs = c.readDelayMs;
        // The clip is shared by the cases. Without this it would still hold the audio loaded in
        // the previous case, and there would be no load to wait for.
        clip->discardLoadedAudio();
        ARABinding host;
        ASSERT_NE (host.bindToARA (document.documentControllerRef, 3, 3), nullptr);
        auto& renderer = dynamic_cast<LoudnessARAPlaybackRenderer&> (*host.getPlaybackRenderer());
        renderer.setProcessor (&processor);
        renderer.setOfflineWaitLimit (c.waitLimitMs);
        renderer.addPlaybackRegion (PluginARADocumentController::toRef (clip));
        // Joining the renderer starts the clip's load.
        renderer.prepareToPlay (rate, hostBlock, 2, juce::AudioProcessor::singlePrecision, false);
        // The load has to be under way before the block, or the first two cases would pass without
        // the block having waited for anything.
        ASSERT_TRUE (clip->isEditorTaskThreadRunning());
        auto block = filledBlock();
        EXPECT_TRUE (renderer.processBlock (block, false, playingAt (0)));
        EXPECT_EQ (clip->isEditorTaskThreadRunning(), c.loadingAfterTheBlock) << "a load blocked in a host read is not waited for";
        // Takes the delay off the remaining reads, so that the load ends soon and the next case
        // discards the audio of a clip at rest.
        ramp.host.readDelayMs = 0;
        EXPECT_TRUE (waitUntil ([clip] { return ! clip->isEditorTaskThreadRunning(); }));
        renderer.releaseResources();
    }
}

// Ownership follows from preparing the renderer with a processor; the test adds no region to it. A
// target counts as owned when it has a playback state for that processor.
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
    // The return value tells the two situations apart: true above, where no processor was set, and
    // false here, with a processor and targets to visit.
    EXPECT_FALSE (renderer.processBlock (block, true, playingAt (0))) << "targets visited";
    renderer.releaseResources();
    // Releasing takes the ownership back, so the source keeps no playback state for the processor.
    EXPECT_EQ (source->findPlaybackState (&processor), nullptr);
}

TEST_F (ARARenderers, ATracksClipsJoinTheDocumentsClipTargetsAndAreLabelledByTheirStart)
{
    auto& ramp = makeHostSource (2, 200 * 48000, rate);
    auto* source = addSource (ramp, "source");
    const auto trackRef = addTrack ("Drums");
    // Listed out of timeline order and with one name used twice, to test both the sorting and the
    // labels.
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
    // The segments come in order of start time: 0.0, 10.0, 65.9. The two clips named Take get
    // their start added to tell them apart, while Intro is unique and keeps its bare name. The
    // time is cut to whole seconds, so 65.9 reads 00:01:05 and not 00:01:06.
    EXPECT_EQ (labels, (std::vector<juce::String> { juce::String::fromUTF8 ("Take \xc2\xb7 00:00:00"), "Intro",
                                                     juce::String::fromUTF8 ("Take \xc2\xb7 00:01:05") }));
    EXPECT_EQ (loudnessDocument().getTargets (ARA_TARGET_MODE_PLAYBACK_REGION).size(), 3u);
    EXPECT_EQ (loudnessDocument().getTargets (ARA_TARGET_MODE_REGION_SEQUENCE).size(), 1u);
}

// ---- What blocks leave alone -------------------------------------------------------------------------

TEST_F (ARARenderers, ACommitEqualsTheSameCommitMadeWhileTheInstancesEditorRendererRunsBlocks)
{
    constexpr int length = 24000;
    auto& programme = makeHostSource (makeProgramme (2, length), rate);
    auto* source = loadedSource (programme, false);
    const ClipTimes times { 0.0, length / rate, 0.0, length / rate };
    // Both clips have the same source and times, so their commits must give the same audio. One is
    // committed with no blocks running and serves as the reference for the other.
    auto* quietClip = addClip (source, addTrack ("Drums"), times);
    auto* busyClip = addClip (source, addTrack ("Bass"), times);
    // The instance only auditions: it plays neither clip.
    bind (processor, PLUGIN_ARA_ROLE_EDITOR_RENDERER, {});
    auto* editorRenderer = processor.getEditorRenderer();
    ASSERT_NE (editorRenderer, nullptr);

    const auto frozenRender = [] (LoudnessARATarget& clip) {
        juce::AudioBuffer<float> frozen (2, length);
        frozen.clear();
        EXPECT_TRUE (clip.getAudioFile().readARARender (frozen.getArrayOfWritePointers(), 2, 0, 0, length));
        return frozen;
    };
    // The commit's job alone, as the loader runs it: the clips keep their frozen renders.
    quietClip->getAudioFile().setProgressSink (&quiet);
    ASSERT_TRUE (processor.runARATargetTaskNow (quietClip, ARA_TARGET_TASK_COMMIT));

    std::atomic<bool> committing { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, hostBlock);
        // The second condition guarantees a block even if the commit is over before this thread
        // gets to run.
        while (committing || blocks == 0)
        {
            editorRenderer->processBlock (block, true, playingAt (0, false));
            ++blocks;
        }
    });
    busyClip->getAudioFile().setProgressSink (&quiet);
    const bool committed = processor.runARATargetTaskNow (busyClip, ARA_TARGET_TASK_COMMIT);
    // The thread is stopped and joined before the result is asserted: a fatal assertion returns
    // from the test, and destroying a std::thread that is still joinable ends the program.
    committing = false;
    audio.join();
    ASSERT_TRUE (committed);
    EXPECT_GT (blocks.load(), 1);
    const auto reference = frozenRender (*quietClip);
    // Two silent renders would also compare equal, so the reference has to contain sound.
    EXPECT_GT (reference.getMagnitude (0, length), 0.0f);
    EXPECT_EQ (countDiffering (frozenRender (*busyClip), reference, length), 0);
}

TEST_F (ARARenderers, BlocksOfEveryPathAllocateNothingOnceRunning)
{
    // Room for every counted block, also where a jump lands furthest on.
    constexpr int warmUpBlocks = 8, countedBlocks = 1000, length = (warmUpBlocks + countedBlocks + 11) * hostBlock;
    auto& programme = makeHostSource (makeProgramme (2, length), rate);
    auto* source = loadedSource (programme, true);
    const ClipTimes times { 0.0, length / rate, 0.0, length / rate };
    auto* liveClip = addClip (source, addTrack ("Drums"), times);
    auto* frozenClip = addClip (source, addTrack ("Bass"), times);
    auto* adoptedClip = addClip (source, addTrack ("Keys"), times);
    // Loaded targets the instance does not play: frozen clips, one of a source at another rate,
    // whose playback resamples.
    auto* otherClip = addClip (source, addTrack ("Other"), times);
    auto& resampled = makeHostSource (makeProgramme (2, length), 44100.0);
    auto* resampledSource = addSource (resampled, "resampled");
    setAccess (resampledSource, true);
    auto* resampledClip = addClip (resampledSource, addTrack ("Resampled"), times);
    freeze (*frozenClip, *source, 0, length);
    freezeIntoModification (*adoptedClip, *source, 0, length);
    // With the clip's own audio gone, what is left for it to play is the result held by its
    // modification, which is the path listed under that name below.
    adoptedClip->discardLoadedAudio();
    freeze (*otherClip, *source, 0, length);
    freeze (*resampledClip, *resampledSource, 0, length / 2);
    // The adopted result and the source must have settled first, so that the blocks meet finished
    // audio and not a load in progress.
    ASSERT_TRUE (waitUntil ([&] { return adoptedClip->getLoudnessAudioModification()->isReady() && ! source->isBusy(); }));

    auto& renderer = bindPlaybackRenderer ({ liveClip, frozenClip, adoptedClip });
    auto* editorRenderer = dynamic_cast<LoudnessARAEditorRenderer*> (binding.getEditorRenderer());
    ASSERT_NE (editorRenderer, nullptr);
    editorRenderer->setProcessor (&processor);
    editorRenderer->prepareToPlay (rate, hostBlock, 2, juce::AudioProcessor::singlePrecision, false);
    auto* track = dynamic_cast<LoudnessARARegionSequence*> (frozenClip->getRegionSequence());

    using Path = std::function<void (juce::AudioBuffer<float>&, const juce::AudioPlayHead::PositionInfo&)>;
    const struct
    {
        const char* name;
        Path path;
    } paths[] = {
        { "playback renderer, realtime", [&] (auto& block, const auto& info) { renderer.processBlock (block, true, info); } },
        { "playback renderer, offline", [&] (auto& block, const auto& info) { renderer.processBlock (block, false, info); } },
        { "editor renderer", [&] (auto& block, const auto& info) { editorRenderer->processBlock (block, true, info); } },
        { "live clip", [&] (auto& block, const auto& info) { liveClip->renderBlock (&processor, block, info); } },
        { "frozen clip", [&] (auto& block, const auto& info) { frozenClip->renderBlock (&processor, block, info); } },
        { "clip playing its modification's result",
          [&] (auto& block, const auto& info) { adoptedClip->renderBlock (&processor, block, info); } },
        { "source", [&] (auto& block, const auto& info) { source->renderBlock (&processor, block, info, *liveClip); } },
        { "track", [&] (auto& block, const auto& info) { track->renderBlock (&processor, block, info, nullptr); } },
    };
    // Where the counted blocks play: one after the other, or with the host's play head jumping
    // every 10th block, back and forth, to positions off the block grid (a live clip then
    // restarts its engine at the new position).
    const auto continuing = [] (int i) { return (int64_t) i * hostBlock; };
    // Section 0 continues from the warm-up. Section 1 (i = 10) starts 613 blocks further on and
    // section 2 at 1226 % 1000 = 226 blocks, so the play head goes forward and then back, and the
    // multiple of 37 moves it off the grid. The furthest start is below 8 + 999 + 1 + 9 = 1017
    // blocks, warm-up included, so the block played there still ends inside the 1019 blocks of
    // audio.
    const auto jumping = [] (int i) {
        const int64_t section = i / 10;
        return (section * 613 % countedBlocks) * hostBlock + section * 37 % hostBlock + (int64_t) (i % 10) * hostBlock;
    };
    const struct
    {
        const char* name;
        std::function<int64_t (int)> position;
    } plays[] = { { "continuing", continuing }, { "jumping", jumping } };

    juce::AudioBuffer<float> block (2, hostBlock);
    for (const auto& path : paths)
        for (const auto& play : plays)
            for (const bool playing : { true, false })
            {
                SCOPED_TRACE (std::string (path.name) + ", " + play.name + (playing ? ", playing" : ", stopped"));
                // The first blocks start the playback and size scratch buffers; the count starts after them.
                for (int i = 0; i < warmUpBlocks; ++i)
                    path.path (block, playingAt ((int64_t) i * hostBlock, playing));
                size_t allocations = 0;
                {
                    // The trap has a scope of its own and its count is read inside it, so that
                    // what the trace and the expectation allocate stays outside. The paths and
                    // positions are std::functions built beforehand; calling them adds no
                    // allocation of their own.
                    const AllocationTrap trap;
                    // Counting starts at the block after the warm-up, so the continuing play has
                    // no jump at all, and the first jump of the other falls within the count.
                    for (int i = 0; i < countedBlocks; ++i)
                        path.path (block, playingAt ((int64_t) warmUpBlocks * hostBlock + play.position (i), playing));
                    allocations = trap.count();
                }
                EXPECT_EQ (allocations, 0u);
            }
}
