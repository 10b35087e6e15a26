#include "ARAClipPlaybackFixture.h"
#include "zarnit_loudness/ara/ARARegionSequenceReader.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

// Frozen tracks: the stored result loaded again from the track's mixed clips and played in one
// piece, silence while it is missing, and what a track offers as one source.

namespace
{
constexpr int trackStart = 1200;
// Long enough that the leveler moves the gain over each clip.
constexpr int clipLength = 24000;
constexpr int timelineLength = 2 * clipLength;
constexpr int trackEnd = trackStart + timelineLength;

struct ARAFrozenTrack : ARAClipPlayback
{
    LoudnessARARegionSequence* track (PluginARARegionSequenceRef ref) const
    {
        return dynamic_cast<LoudnessARARegionSequence*> (controller().getRegionSequence (ref));
    }

    // Clip "a" plays the source's first clipLength samples from trackStart, clip "b" the next
    // ones right after it: the track's timeline is the source.
    void addTwoClips (LoudnessARAAudioSource* source, PluginARARegionSequenceRef ref)
    {
        a = addClip (source, ref, { 0.0, clipLength / rate, trackStart / rate, clipLength / rate }, "a", "ma");
        b = addClip (source, ref, { clipLength / rate, clipLength / rate, (trackStart + clipLength) / rate, clipLength / rate },
                     "b", "mb");
    }

    // A started record of the live clips with the track's parameters, as an archive restores it.
    static void restoreStartedRecord (LoudnessARARegionSequence& sequence)
    {
        auto record = sequence.buildTrackRecord();
        record.targetState.parameters = sequence.createPersistentParameterState();
        record.targetState.stage = ARA_TARGET_STAGE_STARTED;
        sequence.restoreRecord (std::move (record));
    }

    // A track of the two clips over a loaded source of the programme, with a restored started
    // record that has loaded while the processor plays the track; null when it never loads.
    LoudnessARARegionSequence* playRestoredTrack (const juce::AudioBuffer<float>& programme)
    {
        auto& audio = makeHostSource (programme, rate);
        const auto ref = addTrack ("Drums");
        addTwoClips (loadedSource (audio, false), ref);
        auto* drums = track (ref);
        restoreStartedRecord (*drums);
        drums->addPlaybackOwner (&processor, rate, nullptr);
        return waitUntil ([drums] { return drums->isReady() && ! drums->isEditorTaskThreadRunning(); }) ? drums : nullptr;
    }

    juce::AudioBuffer<float> renderTrack (LoudnessARARegionSequence& sequence, int length,
                                          const std::vector<PluginARAPlaybackRegion*>* regions = nullptr)
    {
        return renderBlocks (length, [&] (auto& block, const auto& info) { sequence.renderBlock (&processor, block, info, regions); });
    }

    static juce::AudioBuffer<float> loadedRender (LoudnessARATarget& target, int length)
    {
        juce::AudioBuffer<float> render (2, length);
        render.clear();
        EXPECT_TRUE (target.getAudioFile().readARARender (render.getArrayOfWritePointers(), 2, 0, 0, length));
        return render;
    }

    LoudnessARAPlaybackRegion* a = nullptr;
    LoudnessARAPlaybackRegion* b = nullptr;
};
} // namespace

TEST_F (ARAFrozenTrack, AStoredResultIsSilentUntilItLoadsFromTheMixedClipsThenPlaysInOnePiece)
{
    const auto programme = makeProgramme (2, timelineLength);
    auto& audio = makeHostSource (programme, rate);
    auto* source = loadedSource (audio, false);
    const auto ref = addTrack ("Drums");
    addTwoClips (source, ref);
    auto* drums = track (ref);

    // Without a result the track plays its clips: here the source's dry audio.
    const auto clips = renderTrack (*drums, trackEnd + 300);
    EXPECT_EQ (clips.getMagnitude (0, trackStart), 0.0f);
    EXPECT_EQ (countDiffering (slice (clips, trackStart, timelineLength), programme, timelineLength), 0);

    // A restored result, not loaded while no processor plays the track: nothing of the clips.
    restoreStartedRecord (*drums);
    EXPECT_FALSE (drums->isEditorTaskThreadRunning());
    EXPECT_EQ (renderTrack (*drums, trackEnd).getMagnitude (0, trackEnd), 0.0f);

    // Slow host reads keep the load running: silence while the track renders.
    audio.host.readDelayMs = 20;
    drums->addPlaybackOwner (&processor, rate, nullptr);
    ASSERT_TRUE (drums->isEditorTaskThreadRunning());
    EXPECT_EQ (renderTrack (*drums, trackEnd).getMagnitude (0, trackEnd), 0.0f);
    audio.host.readDelayMs = 0;
    ASSERT_TRUE (waitUntil ([drums] { return drums->isReady() && ! drums->isEditorTaskThreadRunning(); }));
    EXPECT_TRUE (drums->isCommitCurrent());
    ASSERT_EQ ((int64_t) drums->getAudioFile().lengthInSamples, timelineLength);

    // The result is the timeline levelled as one piece: what a free-standing target makes of
    // the same audio at the same stage and parameters.
    TestTarget reference;
    reference.restoreARATargetState (drums->getARATargetState());
    BufferReader reader (programme, rate);
    {
        std::unique_lock<std::mutex> lock;
        reference.tryLockRender (lock);
        reference.startTaskThread (lock, &processor, {}, [&] { return reference.runTrackLoadJob (&processor, reader, ARA_TARGET_STAGE_STARTED); });
    }
    ASSERT_TRUE (waitUntil ([&reference] { return ! reference.isEditorTaskThreadRunning(); }));
    const auto frozen = loadedRender (*drums, timelineLength);
    EXPECT_EQ (countDiffering (frozen, loadedRender (reference, timelineLength), timelineLength), 0);
    EXPECT_GT (countDiffering (frozen, programme, timelineLength, 1.0e-4f), timelineLength / 2) << "levelled, not dry";

    // Played from the track's start, nothing before it, and the whole result from its opening
    // on, each sample where its timeline position stands.
    const auto played = renderTrack (*drums, trackEnd + 300);
    EXPECT_EQ (played.getMagnitude (0, trackStart), 0.0f);
    EXPECT_EQ (countDiffering (slice (played, trackStart, timelineLength), frozen, timelineLength), 0);
    EXPECT_GT (played.getMagnitude (trackStart, 480), 0.0f) << "the opening is heard";
    EXPECT_EQ (played.getMagnitude (trackEnd, 300), 0.0f);
}

TEST_F (ARAFrozenTrack, AStoppedTrackKeepsNoStoredResultAndPlaysItsClipsAgain)
{
    const auto programme = makeProgramme (2, timelineLength);
    auto* drums = playRestoredTrack (programme);
    ASSERT_NE (drums, nullptr);
    ASSERT_TRUE (drums->hasPersistentRecord());

    processor.resetARATarget (drums);
    EXPECT_EQ (drums->getARATargetStage(), ARA_TARGET_STAGE_NONE);
    EXPECT_FALSE (drums->hasPersistentRecord()) << "a stopped track would be saved as frozen";
    EXPECT_TRUE (drums->isReady());
    const auto played = renderTrack (*drums, trackEnd);
    EXPECT_EQ (countDiffering (slice (played, trackStart, timelineLength), programme, timelineLength), 0) << "its clips, dry";
    drums->removePlaybackOwner (&processor, nullptr);
}

TEST_F (ARAFrozenTrack, AResultRestoredAfterAStopIsRenderedAgainFromTheClips)
{
    const auto programme = makeProgramme (2, timelineLength);
    auto* drums = playRestoredTrack (programme);
    ASSERT_NE (drums, nullptr);
    const auto first = loadedRender (*drums, timelineLength);
    ASSERT_GT (first.getMagnitude (0, timelineLength), 0.0f);
    // The processor's state last played the frozen render when the track was stopped.
    renderTrack (*drums, trackEnd);

    processor.resetARATarget (drums);
    restoreStartedRecord (*drums);
    ASSERT_TRUE (waitUntil ([drums] { return drums->isReady() && ! drums->isEditorTaskThreadRunning(); }));
    EXPECT_EQ (countDiffering (loadedRender (*drums, timelineLength), first, timelineLength), 0);
    drums->removePlaybackOwner (&processor, nullptr);
}

TEST_F (ARAFrozenTrack, ARendererWithSomeOfTheTracksClipsHearsOnlyTheirStretchAndParts)
{
    auto& audio = makeHostSource (makeProgramme (2, timelineLength), rate);
    auto* source = addSource (audio, "source");
    setAccess (source, true);
    const auto ref = addTrack ("Drums");
    addTwoClips (source, ref);
    auto* drums = track (ref);
    drums->addPlaybackOwner (&processor, rate, nullptr);
    restoreStartedRecord (*drums);
    ASSERT_TRUE (waitUntil ([drums] { return drums->isReady() && ! drums->isEditorTaskThreadRunning(); }));
    const auto frozen = loadedRender (*drums, timelineLength);
    const auto& keys = drums->getPlaybackState (&processor, nullptr).enabledPartKeys;
    // What the track plays from a timeline position on.
    const auto matchesFrozen = [&] (const juce::AudioBuffer<float>& output, int from) {
        const int compared = timelineLength - from;
        return countDiffering (slice (output, trackStart + from, compared), slice (frozen, from, compared), compared);
    };

    const std::vector<PluginARAPlaybackRegion*> onlyB { b }, both { a, b };
    const auto played = renderTrack (*drums, trackEnd, &onlyB);
    EXPECT_EQ (keys, std::set<int64_t> { ARARegionSequenceReader::getPartKey (b) });
    EXPECT_EQ (played.getMagnitude (0, trackStart + clipLength), 0.0f);
    EXPECT_EQ (matchesFrozen (played, clipLength), 0);

    const auto whole = renderTrack (*drums, trackEnd, &both);
    EXPECT_TRUE (keys.empty()) << "the whole track mixes every part";
    EXPECT_EQ (matchesFrozen (whole, 0), 0);
}

TEST_F (ARAFrozenTrack, TwoInstancesWithOneClipEachOfAnOverlappingTrackTogetherPlayItsResultOnce)
{
    // Clip "a" plays the source's first clipLength samples from trackStart, clip "b" the next
    // ones from half way through "a": both sound over the middle third of the track.
    const auto programme = makeProgramme (2, timelineLength);
    auto* source = loadedSource (makeHostSource (programme, rate), false);
    const auto ref = addTrack ("Drums");
    a = addClip (source, ref, { 0.0, clipLength / rate, trackStart / rate, clipLength / rate }, "a", "ma");
    const double bStart = (trackStart + clipLength / 2) / rate;
    b = addClip (source, ref, { clipLength / rate, clipLength / rate, bStart, clipLength / rate }, "b", "mb");
    auto* drums = track (ref);
    const int end = trackStart + clipLength + clipLength / 2;
    const juce::Range<int> overlap (trackStart + clipLength / 2, trackStart + clipLength);

    // The editor's instance plays "a" and starts and freezes the track.
    auto& playsA = processor;
    LoudnessAudioProcessor playsB, playsBoth;
    bind (playsA, allRoles, { a });
    bind (playsB, PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, { b });
    bind (playsBoth, PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, { a, b });
    drums->getAudioFile().setProgressSink (&quiet);
    const auto hostRender = [end] (LoudnessAudioProcessor& instance) {
        return renderBlocks (end + hostBlock, [&instance] (auto& block, const auto& info) {
            instance.getPlaybackRenderer()->processBlock (block, true, info);
        });
    };
    const auto expectSharesAddUp = [&] (const char* phase) {
        SCOPED_TRACE (phase);
        const auto whole = hostRender (playsBoth), shareA = hostRender (playsA), shareB = hostRender (playsB);
        ASSERT_GT (whole.getMagnitude (overlap.getStart(), overlap.getLength()), 0.01f);
        int differing = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < end + hostBlock; ++i)
                differing += std::abs (shareA.getSample (c, i) + shareB.getSample (c, i) - whole.getSample (c, i)) > 1.0e-5f;
        EXPECT_EQ (differing, 0) << "the overlap is heard once";
        // Each instance plays its own clip's share, not the whole result, where the clips overlap.
        EXPECT_GT (countDiffering (slice (shareA, overlap.getStart(), overlap.getLength()),
                                   slice (whole, overlap.getStart(), overlap.getLength()), overlap.getLength(), 1.0e-3f),
                   overlap.getLength() / 2);
        EXPECT_EQ (shareA.getMagnitude (trackStart + clipLength, end - trackStart - clipLength), 0.0f) << "nothing of b";
        EXPECT_EQ (shareB.getMagnitude (0, overlap.getStart()), 0.0f) << "nothing of a";
    };

    ASSERT_TRUE (processor.startARATargetNow (drums));
    ASSERT_TRUE (waitUntil ([drums] { return drums->isReady() && ! drums->isEditorTaskThreadRunning(); }));
    expectSharesAddUp ("live");
    ASSERT_TRUE (processor.commitARATargetNow (drums));
    ASSERT_TRUE (waitUntil ([drums] { return drums->isCommitCurrent() && ! drums->isEditorTaskThreadRunning(); }));
    expectSharesAddUp ("frozen");
}

TEST_F (ARAFrozenTrack, ATrackIsOneSourceOnlyWhenAllItsClipsPlayOne)
{
    auto* first = addSource (makeHostSource (2, timelineLength, rate), "first");
    auto* second = addSource (makeHostSource (1, timelineLength, rate), "second");
    const auto empty = addTrack ("empty"), one = addTrack ("one"), two = addTrack ("two");
    addTwoClips (first, one);
    addClip (first, two, { 0.0, 0.01, 0.0, 0.01 }, "x", "mx");
    addClip (second, two, { 0.0, 0.01, 0.5, 0.01 }, "y", "my");
    setAccess (first, true);

    const struct
    {
        PluginARARegionSequenceRef ref;
        bool audio, access, singleSource;
        juce::Range<int64_t> range;
        int channels;
    } cases[] = { { empty, false, false, false, {}, 0 },
                  { one, true, true, true, { 0, timelineLength }, 2 },
                  { two, true, false, false, {}, 2 } };
    for (const auto& c : cases)
    {
        auto* sequence = track (c.ref);
        SCOPED_TRACE (sequence->getName());
        EXPECT_EQ (sequence->hasAudioToProcess(), c.audio);
        EXPECT_EQ (sequence->hasSampleAccess(), c.access) << "the second source is not readable";
        LoudnessARATarget* source = nullptr;
        juce::Range<int64_t> range;
        EXPECT_EQ (sequence->getSourceRange (source, range), c.singleSource);
        if (c.singleSource)
        {
            EXPECT_EQ (range, c.range);
        }
        const auto segments = sequence->collectRegionSegments (0.0);
        EXPECT_EQ (segments.channelCount, c.channels);
        EXPECT_EQ (segments.sampleRate, c.audio ? rate : 0.0);
    }
}

TEST_F (ARAFrozenTrack, ClipsAndTheDocumentGoWhileALoadSitsInAHostRead)
{
    auto& audio = makeHostSource (makeProgramme (2, timelineLength), rate);
    auto* source = addSource (audio, "source");
    setAccess (source, true);
    addTwoClips (source, addTrack ("track"));
    audio.host.readDelayMs = 200;
    audio.host.countAccesses = true;
    // A read is counted before the host's delay: a new count is a read in progress.
    const auto loadIntoARead = [&] (LoudnessARAPlaybackRegion* clip) {
        const int before = audio.host.accessCount.load();
        clip->markStageRequested();
        clip->addPlaybackOwner (&processor, rate, nullptr);
        return clip->isEditorTaskThreadRunning() && waitUntil ([&] { return audio.host.accessCount.load() > before; });
    };

    // The host takes clip "a" away in the middle of a read: the clip waits for the read.
    ASSERT_TRUE (loadIntoARead (a));
    auto found = std::find (document.playbackRegionRefs.begin(), document.playbackRegionRefs.end(),
                            PluginARADocumentController::toRef (a));
    ASSERT_NE (found, document.playbackRegionRefs.end());
    document.edit ([&] { api().destroyPlaybackRegion (document.documentControllerRef, *found); });
    *found = nullptr;

    // Clip "b" is in a read when the test's document goes; the host's source outlives it.
    ASSERT_TRUE (loadIntoARead (b));
}
