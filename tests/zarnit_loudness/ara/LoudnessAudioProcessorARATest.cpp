/*
 * Drives a loudness processor bound to a simulated host document and checks what comes out: the
 * samples in the host's buffer, the host's gain-change parameter, the stage a target reaches and
 * the engine the processor shows. A test makes host sources, lays clips over them, binds the
 * processor with a set of roles, then either plays blocks under a test play head or runs target
 * tasks. Source reads can be slowed or made to fail, which holds a task open or proves that
 * nothing was read. Stages build on each other: a source is committed before clips over it are,
 * and listeners of a result wait until its background work has settled.
 */
#include "ARAClipPlaybackFixture.h"
#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"

// The ARA build's processor: what reaches the host's buffer, the host's gain-change parameter,
// the target tasks it runs and which engine it shows.

namespace
{
// Works for float and double hosts alike. The buffer is processed in place, so it takes the larger
// of the two channel counts, and it starts at 0.25 in every sample so that an untouched block
// cannot pass for silence.
template <typename Sample>
juce::AudioBuffer<Sample> filledHostBlock (const LoudnessAudioProcessor& processor)
{
    juce::AudioBuffer<Sample> block (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                     hostBlock);
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < hostBlock; ++i)
            block.setSample (c, i, (Sample) 0.25);
    return block;
}

// Adds to the clip playback fixture the two things these tests observe from the host's side: the
// rendered output over a stretch of timeline and the current value of the gain-change parameter.
struct ARAProcessor : ARAClipPlayback
{
    // The main output of the processor's host blocks from 0 to length (float blocks).
    juce::AudioBuffer<float> process (LoudnessAudioProcessor& target, int length)
    {
        TestPlayHead playHead;
        // The processor keeps a pointer to this local play head, so it has to be detached again
        // before the function returns.
        target.setPlayHead (&playHead);
        juce::AudioBuffer<float> output (2, length);
        juce::MidiBuffer midi;
        // Blocks are always processed at full size, and only the part that fits is kept. With a
        // length of two and a half blocks, the third pass renders a whole block and copies half of
        // it.
        for (int position = 0; position < length; position += hostBlock)
        {
            playHead.position = position;
            // A fresh block is needed on each pass because processBlock overwrites its contents
            // with the output.
            auto block = filledHostBlock<float> (target);
            target.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, position, block, c, 0, std::min (hostBlock, length - position));
        }
        target.setPlayHead (nullptr);
        return output;
    }

    float hostGainChange (LoudnessAudioProcessor& target) const
    {
        // Reads the parameter object the host also sees, so a value written by
        // setHostParameterValue or by processBlock shows up here.
        return target.getFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE).get();
    }
};
} // namespace

// ---- Processing path ------------------------------------------------------------------------------

TEST_F (ARAProcessor, AnUnboundInstanceIsSilentInBothPrecisionsAndHoldsTheHostGainChangeAtZero)
{
    juce::MidiBuffer midi;
    processor.setHostParameterValue (-6.0f);
    // Without a nonzero value beforehand, the zero expected after processBlock would prove
    // nothing.
    ASSERT_NE (hostGainChange (processor), 0.0f);

    auto single = filledHostBlock<float> (processor);
    processor.processBlock (single, midi);
    EXPECT_EQ (single.getMagnitude (0, hostBlock), 0.0f);
    EXPECT_EQ (hostGainChange (processor), 0.0f);

    // The float block has just put the parameter back to zero, so it is moved away again to show
    // that the double path resets it by itself.
    processor.setHostParameterValue (-6.0f);
    auto twice = filledHostBlock<double> (processor);
    processor.processBlock (twice, midi);
    EXPECT_EQ (twice.getMagnitude (0, hostBlock), 0.0);
    EXPECT_EQ (hostGainChange (processor), 0.0f);
}

TEST_F (ARAProcessor, ADoubleHostGetsTheFloatSamplesAndTheGainChangeStaysAtZeroWhilePlaying)
{
    // A dry clip plays its source's samples: the same for both precisions at every position.
    ARARampSource& ramp = makeHostSource (2, sourceLength, rate);
    // The four times are in seconds: start and length within the source, then start and length on
    // the timeline. Here both starts are 0, so timeline sample n plays source sample n.
    auto* clip = addClip (loadedSource (ramp, false), addTrack ("track"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    bind (processor, PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, { clip });
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::MidiBuffer midi;
    for (int64_t position : { 0, 512, 1024 })
    {
        SCOPED_TRACE (position);
        // The position is set once and not advanced between the two calls, so the float and the
        // double block render the same stretch of the clip.
        playHead.position = position;
        processor.setHostParameterValue (-3.0f);
        auto single = filledHostBlock<float> (processor);
        processor.processBlock (single, midi);
        EXPECT_EQ (hostGainChange (processor), 0.0f);
        auto twice = filledHostBlock<double> (processor);
        processor.processBlock (twice, midi);
        // Two silent blocks would also be equal, so the comparison below counts only once the
        // float block is known to hold sound.
        ASSERT_NE (single.getMagnitude (0, hostBlock), 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlock; ++i)
                ASSERT_EQ (twice.getSample (c, i), (double) single.getSample (c, i)) << c << ", " << i;
        // Ties the output to the source itself and not just to the other precision: at position
        // 512, sample 7 of the block must be source sample 519.
        EXPECT_EQ (single.getSample (0, 7), rampSample (0, position + 7));
    }
    processor.setPlayHead (nullptr);
}

TEST_F (ARAProcessor, ABoundPreparedInstanceHoldsNoChannelsOfItsOwn)
{
    bind (processor, allRoles, {});
    // The processor's own engine is prepared with no inputs and no outputs, because the sound
    // comes from the clips' renderers; it still has to know the host's block size.
    EXPECT_EQ (processor.getLoudness().getPreparedInputCount(), 0);
    EXPECT_EQ (processor.getLoudness().getPreparedOutputCount(), 0);
    EXPECT_EQ (processor.getLoudness().getMaxBlockSize(), hostBlock);
}

TEST_F (ARAProcessor, AnInstanceWithAllRolesPlaysAStartedClipAsItsPlaybackRendererAlone)
{
    // Long enough for the live leveling's delay to pass.
    constexpr int length = 48000;
    ARARampSource& ramp = makeHostSource (makeProgramme (2, length), rate);
    auto* source = loadedSource (ramp, false);
    auto* clip = addClip (source, addTrack ("track"), { 0.0, length / rate, 0.0, length / rate });

    // The second instance renders the same clip with the playback role alone and serves as the
    // reference for the instance that holds all roles.
    LoudnessAudioProcessor alone;
    bind (processor, allRoles, { clip });
    bind (alone, PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, { clip });
    clip->getAudioFile().setProgressSink (&quiet);
    ASSERT_TRUE (processor.startARATargetNow (clip));
    // A start run to its end leaves the clip at the requested stage, so what is played below is
    // live processing and not a committed render.
    EXPECT_EQ (clip->getARATargetStage(), ARA_TARGET_STAGE_REQUESTED);

    const auto withEditorRenderer = process (processor, length);
    const auto playbackOnly = process (alone, length);
    // Only the second half, samples 24000 to 47999, is checked for sound, since the start of the
    // output may still lie within the leveling delay.
    EXPECT_GT (withEditorRenderer.getMagnitude (0, length / 2, length / 2), 0.0f) << "the live output arrived";
    // If the editor renderer added its own signal on top of the playback renderer's, the two
    // outputs would differ here.
    EXPECT_EQ (countDiffering (withEditorRenderer, playbackOnly, length), 0);
}

// ---- Target tasks -----------------------------------------------------------------------------------

TEST_F (ARAProcessor, WhileOneTargetRunsATaskNoOtherTaskOfTheDocumentStarts)
{
    ARARampSource& rampA = makeHostSource (2, sourceLength, rate);
    ARARampSource& rampB = makeHostSource (2, sourceLength, rate);
    auto* sourceA = loadedSource (rampA, false);
    auto* sourceB = loadedSource (rampB, false);
    auto* clipA = addClip (sourceA, addTrack ("A"), { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip A", "modification A");
    auto* clipB = addClip (sourceB, addTrack ("B"), { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip B", "modification B");
    bind (processor, allRoles, {});
    for (auto* clip : { clipA, clipB })
        clip->getAudioFile().setProgressSink (&quiet);

    // Each read of source A now takes 200 ms, which keeps clip A's loader running while the
    // refusals below are checked. Without the delay the task could finish first and the later
    // starts would be accepted.
    rampA.host.readDelayMs = 200;
    ASSERT_TRUE (processor.beginARATargetTask (clipA, ARA_TARGET_TASK_START));
    EXPECT_TRUE (processor.isARATargetTaskRunning());
    EXPECT_FALSE (processor.beginARATargetTask (clipB, ARA_TARGET_TASK_START)) << "another target of the document";
    // The rule spans the document and not one kind of target: source B has nothing to do with clip
    // A, and a commit is turned down just as a start is.
    EXPECT_FALSE (processor.beginARATargetTask (sourceB, ARA_TARGET_TASK_COMMIT));
    EXPECT_FALSE (processor.beginARATargetTask (clipA, ARA_TARGET_TASK_COMMIT)) << "the running target itself";
    // A refused call must leave no trace, or clip B would look busy although no loader of its own
    // was started.
    EXPECT_EQ (clipB->getLoaderTask(), ARA_TARGET_TASK_NONE);

    // Lifts the delay so that the remaining reads are quick, then lets the loader finish and its
    // completion run.
    rampA.host.readDelayMs = 0;
    ASSERT_TRUE (finishLoader (*clipA));
    EXPECT_EQ (clipA->getARATargetStage(), ARA_TARGET_STAGE_REQUESTED);
    // Only after the first task has completed is the document free again, which the accepted start
    // of clip B then confirms.
    EXPECT_FALSE (processor.isARATargetTaskRunning());
    EXPECT_TRUE (processor.beginARATargetTask (clipB, ARA_TARGET_TASK_START));
    ASSERT_TRUE (finishLoader (*clipB));
    EXPECT_EQ (clipB->getARATargetStage(), ARA_TARGET_STAGE_REQUESTED);
}

TEST_F (ARAProcessor, ATargetThatIsNotReadyToLoadStartsNothing)
{
    ARARampSource& ramp = makeHostSource (2, sourceLength, rate);
    // The source is added without going through loadedSource, so it stays unready to load; the
    // assertion below makes sure the refusals are tested for that reason.
    auto* source = addSource (ramp, "no access");
    bind (processor, allRoles, {});
    ASSERT_FALSE (source->isReadyToLoad());
    for (auto task : { ARA_TARGET_TASK_START, ARA_TARGET_TASK_COMMIT, ARA_TARGET_TASK_RENDER })
    {
        EXPECT_FALSE (processor.beginARATargetTask (source, task)) << task;
        EXPECT_EQ (source->getLoaderTask(), ARA_TARGET_TASK_NONE);
    }
    // A null target is turned down with the same false as an unready one, so callers can pass on
    // an empty selection.
    EXPECT_FALSE (processor.beginARATargetTask (nullptr, ARA_TARGET_TASK_START));
    EXPECT_EQ (source->getARATargetStage(), ARA_TARGET_STAGE_NONE);
}

TEST_F (ARAProcessor, ACommitOfAWholeLoadedSourceRendersFromMemory)
{
    // A started source holds its whole audio.
    ARARampSource& ramp = makeHostSource (2, sourceLength, rate);
    // The second argument decides whether the source comes back started. Started means its audio
    // is already held in memory, which the assertion below confirms before reads are made to fail.
    auto* source = loadedSource (ramp, true);
    bind (processor, allRoles, {});
    source->getAudioFile().setProgressSink (&quiet);
    ASSERT_TRUE (source->getAudioFile().hasARASourceAudio());
    ramp.host.failReads = true; // any read would fail the job
    ASSERT_TRUE (processor.commitARATargetNow (source));
    EXPECT_EQ (source->getARATargetStage(), ARA_TARGET_STAGE_STARTED);
    EXPECT_TRUE (source->isCommitCurrent());
    // The render covers the source from end to end, so nothing was cut short by the blocked host
    // reads.
    EXPECT_EQ (source->getAudioFile().getRenderedLength(), sourceLength);
}

TEST_F (ARAProcessor, ACommitOfAClipOverAFrozenSourceReadsTheSourcesCommittedRender)
{
    // The clip covers source samples 12000 to 14399, so its own sample 0 is source sample 12000.
    // An offset other than zero also catches a read that starts at the wrong place.
    constexpr int length = 24000, clipStart = 12000, clipLength = 2400;
    const auto programme = makeProgramme (2, length);
    ARARampSource& ramp = makeHostSource (programme, rate);
    auto* source = loadedSource (ramp, true);
    auto* clip = addClip (source, addTrack ("track"), { clipStart / rate, clipLength / rate, 0.0, clipLength / rate });
    bind (processor, allRoles, {});
    source->getAudioFile().setProgressSink (&quiet);
    clip->getAudioFile().setProgressSink (&quiet);
    // An output gain tells the frozen source from the host audio.
    source->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, -6.0f);
    // The source has to be frozen first, since the clip's commit takes the source's committed
    // render as its input.
    ASSERT_TRUE (processor.commitARATargetNow (source));

    // The job alone: the completion would let the clip give up its input for the shared result.
    ASSERT_TRUE (processor.runARATargetTaskNow (clip, ARA_TARGET_TASK_COMMIT));
    juce::AudioBuffer<float> frozenSource (2, clipLength), clipInput (2, clipLength);
    ASSERT_TRUE (source->readCommittedRender (frozenSource.getArrayOfWritePointers(), 2, clipStart, clipLength));
    // Shows that the frozen source and the host's audio really differ over this range. If they
    // were equal, the last check could not tell which of the two the clip had read.
    ASSERT_GT (countDiffering (frozenSource, slice (programme, clipStart, clipLength), clipLength), 0);
    ASSERT_TRUE (clip->getAudioFile().readARASourceSamples (clipInput, 0, clipLength));
    EXPECT_EQ (countDiffering (clipInput, frozenSource, clipLength), 0) << "the clip read the frozen source";
}

TEST_F (ARAProcessor, TheTasksRunNowRefuseAClipAndTrackWhileTheirSourceHasNoFrozenRenderInMemory)
{
    constexpr int length = 24000;
    ARARampSource& ramp = makeHostSource (makeProgramme (2, length), rate);
    auto* source = loadedSource (ramp, true);
    auto* clip = addClip (source, addTrack ("track"), { 0.0, length / rate, 0.0, length / rate });
    // The track is reached through the clip it holds; the cast yields null if the region sequence
    // is of another type, hence the assertion.
    auto* track = dynamic_cast<LoudnessARARegionSequence*> (clip->getRegionSequence());
    ASSERT_NE (track, nullptr);
    bind (processor, allRoles, {});
    source->getAudioFile().setProgressSink (&quiet);
    clip->getAudioFile().setProgressSink (&quiet);
    ASSERT_TRUE (processor.commitARATargetNow (source));
    // Drops the audio from memory while the source goes on counting as committed. That is the
    // state under test: a frozen result exists, but its samples are not there to be read.
    source->discardLoadedAudio();
    ASSERT_TRUE (source->isRenderingCommittedResult());

    // Refusing is the point here. Falling back on the host's audio would give a clip that ignores
    // the processing frozen into its source.
    EXPECT_FALSE (processor.runARATargetTaskNow (clip, ARA_TARGET_TASK_COMMIT));
    EXPECT_FALSE (processor.startARATargetNow (clip));
    EXPECT_FALSE (clip->getAudioFile().isFileLoaded()) << "the clip read nothing in place of the frozen source";
    EXPECT_EQ (clip->getARATargetStage(), ARA_TARGET_STAGE_NONE);
    // A track is built from its clips and so depends on the same source; it is refused too and
    // stays at stage none.
    EXPECT_FALSE (processor.commitARATargetNow (track));
    EXPECT_EQ (track->getARATargetStage(), ARA_TARGET_STAGE_NONE);
}

TEST_F (ARAProcessor, AFailedCommitAfterASuccessfulOneKeepsTheEarlierFrozenRender)
{
    constexpr int length = 24000;
    ARARampSource& ramp = makeHostSource (makeProgramme (2, length), rate);
    auto* source = loadedSource (ramp, false);
    auto* clip = addClip (source, addTrack ("track"), { 0.0, length / rate, 0.0, length / rate });
    auto* modification = clip->getLoudnessAudioModification();
    bind (processor, allRoles, { clip });
    clip->getAudioFile().setProgressSink (&quiet);
    ASSERT_TRUE (processor.commitARATargetNow (clip));
    // The commit can return while the clip or its modification still has work under way, so the
    // tests wait for both, and for the modification's editor task thread, before they listen or
    // start another commit.
    const auto settled = [clip, modification] {
        return ! clip->isBusy() && ! modification->isBusy() && ! modification->isEditorTaskThreadRunning();
    };
    ASSERT_TRUE (waitUntil (settled));
    // Keeps a copy of the first result, taken before anything changes, as the reference for the
    // check after the failed commit.
    const auto frozen = render (*clip, length);
    ASSERT_GT (frozen.getMagnitude (0, length), 0.0f);

    // A target of -30 asks for a different result, so a second commit that did go through would be
    // heard as a difference from the first.
    clip->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);
    ramp.host.failReads = true;
    EXPECT_FALSE (processor.commitARATargetNow (clip));
    // The stage stays where the successful commit left it; a failure does not set the clip back.
    EXPECT_EQ (clip->getARATargetStage(), ARA_TARGET_STAGE_STARTED);
    ASSERT_TRUE (waitUntil (settled));
    EXPECT_EQ (countDiffering (render (*clip, length), frozen, length), 0) << "the earlier render plays";
}

// ---- Attach and selection ---------------------------------------------------------------------------

TEST_F (ARAProcessor, WithoutAnEditorTheInstanceFollowsTheOneClipItRenders)
{
    ARARampSource& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = loadedSource (ramp, false);
    auto* clipA = addClip (source, addTrack ("A"), { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip A", "modification A");
    auto* clipB = addClip (source, addTrack ("B"), { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip B", "modification B");
    bind (processor, PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, { clipA });
    // With exactly one rendered clip the processor attaches to it without any selection, and both
    // its engine and its audio file are then the clip's.
    EXPECT_EQ (processor.findRenderedARAClip(), clipA);
    EXPECT_EQ (processor.getARATargetAttached(), clipA);
    EXPECT_EQ (processor.getEngine(), &clipA->getLoudness());
    EXPECT_EQ (processor.getAudioFile(), &clipA->getAudioFile());

    processor.getPlaybackRenderer()->addPlaybackRegion (PluginARADocumentController::toRef (clipB));
    // The added region is taken into account once the processor is prepared again. Two clips leave
    // no single one to follow, so the attachment is dropped.
    processor.prepareToPlay (rate, hostBlock);
    EXPECT_EQ (processor.findRenderedARAClip(), nullptr);
    EXPECT_EQ (processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (processor.getEngine(), &processor.getLoudness()) << "two clips: the own engine";
    EXPECT_EQ (processor.getAudioFile(), &processor.getAudioFileObject());
}

TEST_F (ARAProcessor, SelectionsFollowOneClipOfTheSelectedTrackAndTheHostViewOnlyWhenSeveralClipsPlay)
{
    ARARampSource& rampA = makeHostSource (2, sourceLength, rate);
    ARARampSource& rampB = makeHostSource (2, sourceLength, rate);
    auto* sourceA = loadedSource (rampA, false);
    auto* sourceB = loadedSource (rampB, false);
    auto trackA = addTrack ("A"), trackB = addTrack ("B");
    auto* clipA = addClip (sourceA, trackA, { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip A", "modification A");
    auto* clipB = addClip (sourceA, trackB, { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip B", "modification B");
    auto* clipC = addClip (sourceB, trackB, { 0.0, 2400 / rate, 2400 / rate, 2400 / rate }, "clip C", "modification C");
    auto* sequenceB = LoudnessARAAudioProcessor::getARATargetForPlaybackRegion (clipB, ARA_TARGET_MODE_REGION_SEQUENCE);
    // Clip C lies on track B but is not rendered by this instance, which the view checks further
    // down rely on.
    bind (processor, allRoles, { clipA, clipB });

    // A track: the selected clip when it lies on it, else its first clip.
    processor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, clipA, nullptr);
    processor.setARATargetMode (ARA_TARGET_MODE_REGION_SEQUENCE);
    processor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, sequenceB, nullptr);
    processor.syncARATargetSelections (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), clipB);
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), sourceA);
    // Clip C does lie on track B, so this time the sync keeps it and the source selection changes
    // from A to B.
    processor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, clipC, nullptr);
    processor.syncARATargetSelections (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), clipC);
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), sourceB);
    EXPECT_TRUE (processor.selectionsMatchClip());
    // In track mode the attached target is the selected track, whichever of its clips is selected.
    EXPECT_EQ (processor.getARATargetAttached(), sequenceB);

    // The host's view: only regions this instance renders, and only a change counts.
    processor.setARATargetMode (ARA_TARGET_MODE_PLAYBACK_REGION);
    EXPECT_FALSE (processor.selectFromARAViewSelection ({ clipC }, nullptr)) << "not rendered here";
    // Clip C is passed over because it is not rendered here, and the next region in the list, clip
    // A, is taken; track and attachment follow it.
    EXPECT_TRUE (processor.selectFromARAViewSelection ({ clipC, clipA }, nullptr));
    EXPECT_EQ (processor.getLastViewClip(), clipA);
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE),
               LoudnessARAAudioProcessor::getARATargetForPlaybackRegion (clipA, ARA_TARGET_MODE_REGION_SEQUENCE));
    EXPECT_EQ (processor.getARATargetAttached(), clipA);
    EXPECT_FALSE (processor.selectFromARAViewSelection ({ clipA }, nullptr)) << "already the last view clip";

    LoudnessAudioProcessor single;
    bind (single, allRoles, { clipC });
    EXPECT_FALSE (single.selectFromARAViewSelection ({ clipC }, nullptr)) << "one rendered clip ignores the view";
    EXPECT_EQ (single.getLastViewClip(), nullptr);
}

TEST_F (ARAProcessor, ADestroyedTargetOrDocumentLeavesNoPointerAndTheOwnEngineReturnsAtOnce)
{
    ARARampSource& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = loadedSource (ramp, false);
    auto* clip = addClip (source, addTrack ("track"), { 0.0, 2400 / rate, 0.0, 2400 / rate });
    bind (processor, allRoles, {});
    processor.selectFromARAViewSelection ({ clip }, nullptr);
    processor.setARATargetAttached (clip);
    ASSERT_EQ (processor.getEngine(), &clip->getLoudness());

    // The ref is taken while the clip still exists, because the pointer may not be used once the
    // region has been destroyed.
    const auto clipRef = PluginARADocumentController::toRef (clip);
    document.edit ([&] { api().destroyPlaybackRegion (document.documentControllerRef, clipRef); });
    // The region was destroyed by a direct call to the interface, so its ref is removed from the
    // test document's list as well, where it would otherwise dangle.
    document.playbackRegionRefs.erase (std::remove (document.playbackRegionRefs.begin(), document.playbackRegionRefs.end(), clipRef),
                                      document.playbackRegionRefs.end());
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), nullptr);
    EXPECT_EQ (processor.getLastViewClip(), nullptr);
    EXPECT_EQ (processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (processor.getEngine(), &processor.getLoudness());

    // An empty clip list: no clip selection; the others take the first of their lists.
    processor.refreshARATargetSelections (nullptr);
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), nullptr);
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), source);
    EXPECT_EQ (processor.getEngine(), &processor.getLoudness());

    // Declared outside the block so that this processor outlives the document it is bound to. The
    // document goes at the closing brace, and the checks after it look at what the processor still
    // holds.
    LoudnessAudioProcessor other;
    {
        // The host's source outlives its document.
        ARARampSource secondRamp { 2, sourceLength, rate };
        LoudnessARATestDocument second { "second" };
        const auto properties = secondRamp.host.getProperties ("second source", "second source");
        PluginARAAudioSourceRef ref = nullptr;
        second.edit ([&] {
            ref = second.interfaceStruct->createAudioSource (second.documentControllerRef, secondRamp.host.getHostRef(), &properties);
        });
        second.audioSourceRefs.push_back (ref);
        ASSERT_NE (other.bindToARA (second.documentControllerRef, allRoles, allRoles), nullptr);
        other.refreshARATargetSelections (nullptr);
        other.setARATargetMode (ARA_TARGET_MODE_AUDIO_SOURCE);
        other.attachSelectedARATarget (nullptr);
        // Attaches explicitly, so that the assertions below start from a processor that really
        // shows the source's engine and has something to lose.
        other.setARATargetAttached (other.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE));
        ASSERT_NE (other.getARATargetAttached(), nullptr);
        ASSERT_NE (other.getEngine(), &other.getLoudness());
    }
    EXPECT_EQ (other.getARADocumentController(), nullptr);
    EXPECT_EQ (other.getARATargetAttached(), nullptr);
    EXPECT_EQ (other.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), nullptr);
    EXPECT_EQ (other.getEngine(), &other.getLoudness());
    EXPECT_TRUE (other.getARATargets (ARA_TARGET_MODE_AUDIO_SOURCE).empty());
}

// ---- What the editor's ARA controls reach -----------------------------------------------------------

TEST_F (ARAProcessor, TheEditorsControlsReachTheBoundProcessorsSelectionsAndAttach)
{
    // The controls can be asked for before any binding and answer that there is no document, so an
    // editor need not test for null first.
    EXPECT_FALSE (processor.getARATargetControls()->isBoundToARADocument()) << "never bound";

    ARARampSource& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = loadedSource (ramp, false);
    auto* clipA = addClip (source, addTrack ("A"), { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip A", "modification A");
    auto* clipB = addClip (source, addTrack ("B"), { 0.0, 2400 / rate, 0.0, 2400 / rate }, "clip B", "modification B");
    // Two rendered clips keep the processor from attaching to one by itself, so the attachment
    // checked below comes from the controls.
    bind (processor, PLUGIN_ARA_ROLE_PLAYBACK_RENDERER, { clipA, clipB });
    auto& controls = *processor.getARATargetControls();
    ASSERT_TRUE (controls.isBoundToARADocument());
    EXPECT_EQ (controls.getARADocument(), processor.getARADocument());
    EXPECT_EQ (controls.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION), processor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION));

    controls.setARATargetMode (ARA_TARGET_MODE_PLAYBACK_REGION);
    controls.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, clipB);
    controls.attachSelectedARATarget (nullptr);
    EXPECT_EQ (controls.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), clipB);
    EXPECT_EQ (controls.getARATargetAttached(), clipB) << "without an editor only the attached target is set";

    // The closing editor's forget leaves the registry where it is.
    auto* engine = processor.getEngine();
    // Forgetting clears only the attached target. The engine was noted beforehand because it must
    // stay the same one, with no switch back to the processor's own.
    controls.forgetAttachedARATarget();
    EXPECT_EQ (processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (processor.getEngine(), engine);
}
