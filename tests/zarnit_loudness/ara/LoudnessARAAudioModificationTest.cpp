/*
 * Runs audio modifications through a plug-in document controller, with real loader threads and a
 * fake host whose sample access and read speed the tests control. The usual path is that a clip is
 * frozen, its render and source range go to its modification, and clips without audio of their own
 * then play from there. Generation counts tell an adopted render from a fresh load, and sample
 * comparisons show that both give the same audio. Loads run on another thread, so a test waits for
 * a result before it reads samples, and takes any reference render before it drops the audio
 * behind it.
 */
#include "ARAClipPlaybackFixture.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"

#include <atomic>
#include <chrono>
#include <thread>

// Audio modifications: the persistent result a Freeze records, its reload and adoption, how
// clips play it, and how edits, clones and joining clips carry it.

namespace
{
// Long enough that the leveler moves the gain over the clip.
constexpr int longSource = 32000;
// The clip covers source samples 2400 to 26400 of 32000, so it touches neither end. A result
// placed at the source's start, or made over the whole source, would therefore not match.
constexpr int clipStart = 2400;
constexpr int clipLength = 24000;

// Adds what the modification tests need on top of the clip fixture: several clips sharing one
// modification, and a frozen clip made in one call.
struct ARAModificationResult : ARAClipPlayback
{
    // A clip on the modification (inside an edit cycle), at playback position 0.
    LoudnessARAPlaybackRegion* addClipTo (LoudnessARAAudioModification* modification, const ClipTimes& times)
    {
        // Built outside the edit because the lambda passes its address to the API call, so it has
        // to live until the edit has run.
        const auto properties = clipProperties (times, addTrack ("track"), "clip");
        PluginARAPlaybackRegionRef ref = nullptr;
        document.edit ([&] {
            ref = api().createPlaybackRegion (document.documentControllerRef, PluginARADocumentController::toRef (modification),
                                              token<PluginARAPlaybackRegionHostRef>(), &properties);
        });
        document.playbackRegionRefs.push_back (ref);
        // The cast gives null when the controller's region is not of the loudness type, so a
        // caller that can't rely on it checks the pointer.
        return dynamic_cast<LoudnessARAPlaybackRegion*> (controller().getPlaybackRegion (ref));
    }

    static LoudnessARAAudioModification* modificationOf (LoudnessARAPlaybackRegion* clip)
    {
        return clip->getLoudnessAudioModification();
    }

    // Turns sample counts into clip times by dividing by the rate, with playback starting at 0.
    // Equal lengths give an unstretched clip; 24000 source samples over 48000 playback samples
    // give one stretched to twice its length.
    static ClipTimes samples (int modificationStart, int length, int playbackLength)
    {
        return { modificationStart / rate, length / rate, 0.0, playbackLength / rate };
    }

    // Plain pointers that own nothing. Tests unpack this struct by position as source, clip,
    // modification, host, so the order of the fields matters to them.
    struct FrozenClip
    {
        LoudnessARAAudioSource* source = nullptr;
        LoudnessARAPlaybackRegion* clip = nullptr;
        LoudnessARAAudioModification* modification = nullptr;
        ARATestAudioSourceHost* host = nullptr;
    };

    // A clip of [start, start + length) of a source of the test programme, at playback position
    // 0, frozen into its modification.
    FrozenClip addFrozenClip (int programmeLength, int start, int length)
    {
        auto* source = accessibleSource (makeProgramme (2, programmeLength));
        auto* clip = clipOf (source, start, length, length);
        freezeIntoModification (*clip, *source, start, length);
        // The host is taken from the end of hostSources, which is right only while the source made
        // above is the last one added. Don't create another source in between.
        return { source, clip, modificationOf (clip), &hostSources.back()->host };
    }

    // Being ready is not enough, since the tests go on to compare samples and count generations,
    // and that needs the loader thread to have ended. The wait ends at once if an earlier result
    // is still ready and no thread runs, so the old result must be dropped first.
    bool waitForResult (LoudnessARAAudioModification* modification)
    {
        return waitUntil ([modification] { return modification->isReady() && ! modification->isEditorTaskThreadRunning(); });
    }

    static juce::AudioBuffer<float> loadedRender (LoudnessARATarget& target, int length)
    {
        juce::AudioBuffer<float> render (2, length);
        // A new buffer holds undefined samples. Clearing it makes a failed read, which only
        // records a failure and goes on, compare as silence and not as garbage.
        render.clear();
        EXPECT_TRUE (target.getAudioFile().readARARender (render.getArrayOfWritePointers(), 2, 0, 0, length));
        return render;
    }
};
} // namespace

// The freeze must record 2400 to 26400, where before it the range was the whole source, 0 to
// 32000.
TEST_F (ARAModificationResult, AFreezeRecordsTheRangeAndAClipWithoutItsOwnAudioPlaysTheAdoptedResult)
{
    auto* source = accessibleSource (makeProgramme (2, longSource));
    auto* clip = clipOf (source, clipStart, clipLength, clipLength);
    auto* modification = modificationOf (clip);
    ASSERT_NE (modification, nullptr);
    EXPECT_FALSE (modification->hasPersistentResult());
    EXPECT_EQ (modification->getPersistentSourceRange(), juce::Range<int64_t> (0, longSource)) << "no range: the whole source";

    freezeIntoModification (*clip, *source, clipStart, clipLength);
    EXPECT_TRUE (modification->hasPersistentResult());
    EXPECT_EQ (modification->getPersistentSourceRange(), juce::Range<int64_t> (clipStart, clipStart + clipLength));
    EXPECT_EQ (modification->getPersistentResult().state.stage, ARA_TARGET_STAGE_STARTED);
    // Adopted without a second render: ready at once, one result.
    EXPECT_TRUE (modification->isReady());
    EXPECT_FALSE (modification->isEditorTaskThreadRunning());
    EXPECT_EQ (modification->getResultGeneration(), 1);
    EXPECT_EQ (countDiffering (loadedRender (*modification, clipLength), loadedRender (*clip, clipLength), clipLength), 0);

    // Rendered while the clip still holds its own audio. Once that is discarded and the file is
    // empty, the second render has to come from the modification.
    const auto own = render (*clip, clipLength);
    clip->discardLoadedAudio();
    ASSERT_EQ (clip->getAudioFile().getState(), AUDIO_FILE_STATE_EMPTY);
    const auto fromModification = render (*clip, clipLength);
    // Two silent renders would also compare as equal, so the first one is checked for signal.
    EXPECT_GT (own.getMagnitude (0, 2000), 0.0f);
    EXPECT_EQ (countDiffering (fromModification, own, clipLength), 0);
}

// Shows that audio blocks don't wait for the hand-over, by holding it at a known point and
// rendering meanwhile. No time limit on a block decides the outcome; what counts is that all
// blocks finish before the hold runs out.
TEST_F (ARAModificationResult, ClipBlocksGoOnWhileTheFreezeHandsItsRenderToTheModification)
{
    auto* source = accessibleSource (makeProgramme (2, longSource));
    auto* clip = clipOf (source, clipStart, clipLength, clipLength);
    auto* modification = modificationOf (clip);
    // A second clip of the modification, with no audio of its own: it plays what the modification has.
    auto* sibling = addClipTo (modification, samples (clipStart, clipLength, clipLength));
    ASSERT_NE (sibling, nullptr);
    // Freezes the clip alone. The hand-over to the modification is left out here, so that it can
    // run on its own thread below.
    freeze (*clip, *source, clipStart, clipLength);
    modification->addPlaybackOwner (&processor, rate, nullptr);

    // Parks the thread that prepares the modification's engine for the adopted render (the long
    // part of the hand-over) until the test lets it go.
    struct ParkedPreparation : LoudnessListener
    {
        explicit ParkedPreparation (LoudnessAudioFile& file) : file (file) {}
        void processingPrepared (int inputs, int, double, bool) override
        {
            // The exchange has to stay last: the checks before it drop callbacks without inputs or
            // for a file that doesn't yet have the adopted length, and these must not use up the
            // flag. Only the first matching callback parks, and later ones pass straight through.
            if (inputs < 1 || file.lengthInSamples != clipLength || parked.exchange (true))
                return;
            // If a block did wait for the hand-over, neither side could go on. The limit ends the
            // hold after 20 seconds, so the test fails through timedOut and doesn't hang.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (! release && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            timedOut = ! release;
        }
        LoudnessAudioFile& file;
        std::atomic<bool> parked { false }, release { false }, timedOut { false };
    } parking (modification->getAudioFile());
    modification->getLoudness().addListener (&parking);
    std::thread message ([&] { modification->updateFromPlaybackRegion (*clip); });
    ASSERT_TRUE (waitUntil ([&] { return parking.parked.load(); }));

    // The audio thread's blocks of the sibling while the hand-over is parked.
    juce::AudioBuffer<float> block (2, hostBlock);
    std::chrono::steady_clock::duration longest {};
    for (int i = 0; i < 200; ++i)
    {
        juce::AudioPlayHead::PositionInfo info;
        // The wrap keeps each block inside the clip: a start is at most clipLength - hostBlock -
        // 1, so the block ends before the clip does.
        info.setTimeInSamples ((int64_t) (i * hostBlock) % (clipLength - hostBlock));
        info.setIsPlaying (true);
        const auto start = std::chrono::steady_clock::now();
        sibling->renderBlock (&processor, block, info);
        longest = std::max (longest, std::chrono::steady_clock::now() - start);
    }
    // Read before the release, so a false timedOut means that the hand-over was still held after
    // the last block.
    const bool stillParked = ! parking.timedOut;
    parking.release = true;
    message.join();
    // The listener is a local object, so it is removed before it goes out of scope, and after the
    // join, when the hand-over can no longer be calling it.
    modification->getLoudness().removeListener (&parking);
    RecordProperty ("longestBlockMicroseconds",
                    (int) std::chrono::duration_cast<std::chrono::microseconds> (longest).count());
    EXPECT_TRUE (stillParked) << "every block ran while the hand-over was parked, waiting for none of it";
    EXPECT_TRUE (modification->isReady());
    EXPECT_EQ (countDiffering (loadedRender (*modification, clipLength), loadedRender (*clip, clipLength), clipLength), 0);
}

// Follows a result through loss and reload: adoption is generation 1, the load after access
// returns is generation 2.
TEST_F (ARAModificationResult, AnInvalidatedResultReloadsFromTheSourceOnceAccessIsGranted)
{
    const auto [source, clip, modification, host] = addFrozenClip (sourceLength, 1200, 2400);
    const auto adopted = loadedRender (*modification, 2400);

    // Access goes first, so the invalidation can't start a load and the pending state can be seen.
    setAccess (source, false);
    modification->handleInputInvalidated();
    EXPECT_FALSE (modification->isReady());
    EXPECT_TRUE (modification->isLoadPending());
    EXPECT_FALSE (modification->isEditorTaskThreadRunning()) << "no load without sample access";

    setAccess (source, true);
    modification->refreshPlayback();
    ASSERT_TRUE (waitForResult (modification));
    EXPECT_EQ (modification->getResultGeneration(), 2);
    EXPECT_FALSE (modification->isLoadPending());
    EXPECT_TRUE (modification->isCommitCurrent());
    // The same span levelled with the same parameters.
    EXPECT_EQ (countDiffering (loadedRender (*modification, 2400), adopted, 2400, 1.0e-6f), 0);
}

// Nothing is frozen here. The modification gets a state and a range, loads the result itself, and
// the clips on it play from that.
TEST_F (ARAModificationResult, RenderRegionFromResultPlaysUnstretchedClipsAndSkipsTheRest)
{
    auto* source = accessibleSource (makeProgramme (2, longSource));
    auto* reference = clipOf (source, clipStart, clipLength, clipLength);
    auto* modification = modificationOf (reference);
    // Before the loaded range by 600 samples, and a stretched one.
    auto* early = addClipTo (modification, samples (clipStart - 600, clipLength + 600, clipLength + 600));
    auto* stretched = addClipTo (modification, samples (clipStart, clipLength, 2 * clipLength));
    modification->addPlaybackOwner (&processor, rate, nullptr);
    ARATargetState state;
    state.parameters = source->createPersistentParameterState();
    state.stage = ARA_TARGET_STAGE_STARTED;
    modification->restorePersistentResult (state, { clipStart, clipStart + clipLength }, {});
    ASSERT_TRUE (waitForResult (modification));
    ASSERT_EQ (modification->getResultGeneration(), 1);

    const auto played = render (*reference, clipLength);
    EXPECT_GT (played.getMagnitude (0, 2000), 0.0f);
    // The early clip reaches the range's first sample 600 samples into its timeline.
    const auto shifted = render (*early, clipLength + 600);
    EXPECT_EQ (shifted.getMagnitude (0, 600), 0.0f);
    EXPECT_EQ (countDiffering (slice (shifted, 600, clipLength), slice (played, 0, clipLength), clipLength), 0);

    juce::AudioBuffer<float> block (2, hostBlock);
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeInSamples (0);
    EXPECT_FALSE (modification->renderRegionFromResult (&processor, block, info, *stretched)) << "a stretched clip plays its own path";
    block.clear();
    // A marker that shows whether the block was written. At 100000 the block lies far past the
    // clip's 24000 samples, so the call returns true yet leaves the 5.0 in place: true means
    // handled, not that audio was added.
    block.setSample (0, 0, 5.0f);
    info.setTimeInSamples (100000);
    EXPECT_TRUE (modification->renderRegionFromResult (&processor, block, info, *reference)) << "a block past the clip is handled";
    EXPECT_EQ (block.getSample (0, 0), 5.0f);
}

// A recorded range of 0 to 0 counts as no range and gives the whole source. One that only starts
// where the source ends, 6000 to 7000, comes out empty at 6000 and must not be taken for that
// case.
TEST_F (ARAModificationResult, TheRecordedRangeIsCutToTheSource)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = addSource (ramp, "source");
    auto* modification = modificationOf (clipOf (source, 0, 2400, 2400));
    const struct
    {
        int64_t start, end, expectedStart, expectedEnd;
    } cases[] = { { 0, 0, 0, sourceLength }, { 1200, 9000, 1200, sourceLength }, { -5, 100, 0, 100 }, { 6000, 7000, 6000, 6000 } };
    for (const auto& c : cases)
    {
        ARATargetArchiveRecord record;
        record.sourceRangeStart = c.start;
        record.sourceRangeEnd = c.end;
        modification->setPersistentResult (record);
        EXPECT_EQ (modification->getPersistentSourceRange(), juce::Range<int64_t> (c.expectedStart, c.expectedEnd))
            << c.start << " .. " << c.end;
    }
}

TEST_F (ARAModificationResult, TrimmingAFrozenClipNarrowsItsModificationsRangeAndTheResultReloads)
{
    const auto [source, frozen, modification, host] = addFrozenClip (sourceLength, 1200, 2400);
    // A clip with the same span but no freeze, given the same trim, to show that only a
    // modification with a result follows its clip.
    auto* plain = clipOf (source, 1200, 2400, 2400);

    updateClip (frozen, samples (1500, 1800, 1800), "clip");
    updateClip (plain, samples (1500, 1800, 1800), "clip");
    // The new start 1500 plus the length 1800 gives the end 3300, inside the frozen range of 1200
    // to 3600.
    EXPECT_EQ (modification->getPersistentSourceRange(), juce::Range<int64_t> (1500, 3300));
    ASSERT_TRUE (waitForResult (modification));
    EXPECT_EQ (modification->getResultGeneration(), 2);
    EXPECT_TRUE (modification->isCommitCurrent());
    EXPECT_EQ ((int64_t) modification->getAudioFile().lengthInSamples, 1800);

    // A modification without a result keeps no range.
    EXPECT_FALSE (modificationOf (plain)->hasPersistentResult());
    EXPECT_EQ (modificationOf (plain)->getPersistentSourceRange(), juce::Range<int64_t> (0, sourceLength));

    // Moving the clip on its track leaves the source range and the result alone.
    auto moved = samples (1500, 1800, 1800);
    moved.startInPlayback = 1.0;
    updateClip (frozen, moved, "clip");
    EXPECT_EQ (modification->getResultGeneration(), 2);
    EXPECT_TRUE (modification->isReady());
}

TEST_F (ARAModificationResult, AClonedModificationStartsWithAnIndependentCopyOfTheResult)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = addSource (ramp, "source");
    auto* modification = modificationOf (clipOf (source, 1200, 2400, 2400));
    ARATargetArchiveRecord record;
    record.state.parameters = source->createPersistentParameterState();
    record.state.stage = ARA_TARGET_STAGE_STARTED;
    // Eight bytes without a terminator, standing in for analysis data. Only their count is checked
    // on the clone.
    record.analysis.append ("analysis", 8);
    record.sourceRangeStart = 1200;
    record.sourceRangeEnd = 3600;
    modification->setPersistentResult (record);

    const PluginARAAudioModificationProperties properties { sizeof (PluginARAAudioModificationProperties), "clone", "clone" };
    PluginARAAudioModificationRef cloneRef = nullptr;
    document.edit ([&] {
        cloneRef = api().cloneAudioModification (document.documentControllerRef, PluginARADocumentController::toRef (modification),
                                                 token<PluginARAAudioModificationHostRef>(), &properties);
    });
    document.audioModificationRefs.push_back (cloneRef);
    auto* clone = dynamic_cast<LoudnessARAAudioModification*> (controller().getAudioModification (cloneRef));
    ASSERT_NE (clone, nullptr);
    EXPECT_TRUE (clone->hasPersistentResult());
    EXPECT_EQ (clone->getPersistentSourceRange(), juce::Range<int64_t> (1200, 3600));
    EXPECT_EQ (clone->getPersistentAnalysisStateSize(), 8);
    EXPECT_EQ (clone->getARATargetStage(), ARA_TARGET_STAGE_STARTED);

    // Kept as text because copies of a juce::ValueTree share one node. A clone that held such a
    // copy would change along with the original, and a kept tree could change with it and hide
    // that.
    const auto cloneParameters = clone->createPersistentParameterState().createXml()->toString();
    auto changed = modification->getPersistentResult();
    changed.state.parameters.setProperty (changed.state.parameters.getPropertyName (0), 0.25, nullptr);
    modification->setPersistentResult (changed);
    EXPECT_EQ (clone->createPersistentParameterState().createXml()->toString(), cloneParameters);
}

// The joining clip is never frozen or started itself, so its stage, parameters and active state
// can only come from joining.
TEST_F (ARAModificationResult, AClipJoiningAModificationTakesItsStartedClipsState)
{
    const auto frozen = addFrozenClip (sourceLength, 1200, 2400).clip;
    auto* joining = addClipTo (modificationOf (frozen), samples (1200, 2400, 2400));
    EXPECT_EQ (joining->getARATargetStage(), ARA_TARGET_STAGE_STARTED);
    EXPECT_TRUE (LoudnessARATarget::parameterStatesEqual (joining->getARATargetState().parameters,
                                                          frozen->getARATargetState().parameters));
    EXPECT_TRUE (joining->isARATargetActive());
}

TEST_F (ARAModificationResult, AThrottledLoadRequestSoonAfterADropIsIgnoredAndAnUnthrottledOneLoads)
{
    // Static so that the lambda given to the clip can read it without a capture.
    static uint32_t clock = 0;
    const auto frozen = addFrozenClip (sourceLength, 1200, 2400);
    auto* clip = frozen.clip;
    auto* host = frozen.host;
    clip->setMillisecondClock ([] { return clock; });
    // Set before the discard, as the drop is timed by this clock. The request at 1400 then comes
    // 400 ms later.
    clock = 1000;
    clip->discardLoadedAudio();
    // Slow host reads keep the load running long enough to see it.
    host->readDelayMs = 100;

    clock = 1400;
    clip->requestLoad (&processor, true);
    EXPECT_FALSE (clip->isEditorTaskThreadRunning()) << "400 ms after the drop";
    // Same clock value as the ignored request, so only the throttle flag can make the difference.
    clip->requestLoad (&processor, false);
    EXPECT_TRUE (clip->isEditorTaskThreadRunning());
    host->readDelayMs = 0;
    EXPECT_TRUE (waitUntil ([clip] { return ! clip->isEditorTaskThreadRunning(); }));
}

// Covers both ways a clip reacts to a parameter change: on the message thread it starts a load at
// once, on another thread it only marks a refresh as pending.
TEST_F (ARAModificationResult, AChangeOfAClipWithoutItsOwnAudioRefreshesItAgainstItsModificationsResult)
{
    const auto frozen = addFrozenClip (sourceLength, 1200, 2400);
    auto* clip = frozen.clip;
    clip->discardLoadedAudio();
    ASSERT_TRUE (clip->canUseFrozenCommit());
    frozen.host->readDelayMs = 100;

    // On the message thread: the clip's own settings still match its commit, but the
    // modification's result was made with others, so the clip loads its own analysis.
    frozen.modification->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);
    clip->getLoudness().notifyParametersChanged();
    EXPECT_TRUE (clip->isEditorTaskThreadRunning());
    frozen.host->readDelayMs = 0;
    ASSERT_TRUE (waitUntil ([clip] { return ! clip->isEditorTaskThreadRunning(); }));

    // Elsewhere only a refresh is asked for, also for a clip not started itself whose
    // modification holds a result.
    clip->resetCommittedStage();
    ASSERT_EQ (clip->getARATargetStage(), ARA_TARGET_STAGE_NONE);
    ASSERT_TRUE (frozen.modification->hasPersistentResult());
    // The load above gave the clip audio again, so it is dropped once more to reach the case
    // without any.
    clip->discardLoadedAudio();
    // The clip must be idle here, or the busy state checked at the end could be left over from
    // before the notification.
    ASSERT_FALSE (clip->isBusy());
    std::thread audioThread ([clip] { clip->getLoudness().notifyParametersChanged(); });
    // Joined before the check, so the notification has fully run and no waiting is needed.
    audioThread.join();
    EXPECT_TRUE (clip->isBusy()) << "a refresh is pending";
}
