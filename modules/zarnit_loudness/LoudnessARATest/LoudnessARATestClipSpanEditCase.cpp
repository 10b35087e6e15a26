/*
 * Freezes a clip on the second quarter of a source, then stretches, trims and moves it, adds a
 * second clip on the same modification, saves and reopens the document, and finally unfreezes.
 * After each step it checks the reported state and compares the audio with the modification's
 * committed render, the raw source or an earlier render. The steps share one document and must run
 * in this order, because renders, settings and clip positions from one step are the reference for
 * later ones. Local lambdas hold the repeated work of rendering, editing the span and comparing.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <sstream>

namespace
{
using Settings = std::array<float, 2>;

Settings getTargetSettings (LoudnessARATarget* target)
{
    // The second slot is a constant 0, so two Settings are equal exactly when their target
    // loudness is.
    return { target->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), 0.0f };
}

std::string describeSettings (const Settings& settings, const Settings& frozen)
{
    std::ostringstream text;
    text << settings[0] << ", " << settings[1] << " (frozen with " << frozen[0] << ", " << frozen[1] << ")";
    return text.str();
}

float getSpanPeak (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    // JUCE returns the largest absolute sample over all channels, so one loud channel is enough to
    // raise the peak.
    return buffer.getMagnitude (start, length);
}
} // namespace

void LoudnessARATest::runARAClipSpanEditTest (LoudnessTimingMode timingMode)
{
    // The two timing-mode runs never overlap: the document's persistent IDs are the same in both.
    const auto caseLock = lockARACase (__func__);

    constexpr int blockSize = 1024;
    const auto source = openARASceneSource();
    const int sourceLength = (int) source.sampleCount;
    // Lengths are cut to whole blocks so that four quarters make exactly one render. For a source
    // of 100000 samples, 100000 / 4096 is 24, so a quarter is 24576 and the render is 98304.
    // pastEndLength rounds up instead, to 100352, and adds 4096, giving 104448, so it reaches
    // beyond the source whatever its length.
    const int quarterLength = sourceLength / 4096 * 1024;
    const int renderLength = sourceLength / 4096 * 4096;
    const int pastEndLength = (sourceLength + blockSize - 1) / blockSize * blockSize + 4096;
    // Eight blocks per quarter are 8192 samples, so the source needs at least 32768.
    LOUDNESS_ARA_TEST_EXPECT (quarterLength >= blockSize * 8, "quarterLength >= blockSize * 8");
    ARAScene sceneObjects (*this, "ARA Clip Span Document", source.file);
    // The names are references into sceneObjects, which owns the host, processor and document
    // until the test ends.
    auto& [audioSourceHost, processor, document] = sceneObjects;

    const auto seconds = [&source] (int samples) { return samples / source.sampleRate; };
    const auto sourceProperties = audioSourceHost.getProperties ("ARA Clip Span Source", "zarnit-ara-clip-span-source");
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                        "ARA Clip Span Modification", "zarnit-ara-clip-span-modification" };
    // Starting on the second quarter leaves one quarter free on the left and at least two on the
    // right, which the extension steps below use up.
    auto clipProperties = makeARAPlaybackRegionProperties ("ARA Span Clip", seconds (quarterLength), seconds (quarterLength),
                                                           seconds (quarterLength));
    // Declared outside the edits that use them, so the tokens outlive those lambdas and stay alive
    // for the rest of the test.
    LoudnessARATestDocument::HostToken modificationToken, clipToken, sharedClipToken;
    document.edit ([&]
    {
        document.createAudioSource ("ARA Clip Span Context", "ARA Clip Span Sequence", audioSourceHost, sourceProperties);
        // A failed creation just leaves the lambda. The list of regions then stays empty, and the
        // check after the edit reports it.
        if (document.audioSourceRef == nullptr)
            return;
        document.audioModificationRef = document.createModification (modificationProperties, modificationToken);
        if (document.audioModificationRef == nullptr)
            return;
        // The sequence ref is filled in only now because the sequence is created together with the
        // source, after clipProperties was set up.
        clipProperties.regionSequenceRef = document.regionSequenceRef;
        document.playbackRegionRefs.push_back (document.createClip (document.audioModificationRef, clipProperties, clipToken));
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs.size() == 1 && document.playbackRegionRefs[0] != nullptr,
                              "document.playbackRegionRefs.size() == 1 && document.playbackRegionRefs[0] != nullptr");
    auto& controller = *PluginARADocumentController::fromRef (document.documentControllerRef);
    const auto scene = findARASceneTargets (document);
    auto* audioSourceTarget = scene.audioSource;
    auto* audioModificationTarget = scene.audioModification;
    auto* clipTarget = scene.playbackRegions[0];
    auto* regionSequenceTarget = scene.regionSequence;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr,
                              "audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr");
    LoudnessARAPlaybackRegion* sharedClipTarget = nullptr;

    playARAScene (processor, document, audioSourceTarget, { audioSourceTarget, clipTarget, regionSequenceTarget },
                  { audioModificationTarget },
                  source.layout, timingMode, source.sampleRate, blockSize, (float) blockSize);

    // ---- Local steps ------------------------------------------------------------------------------
    const auto renderClip = [&] (LoudnessARAPlaybackRegion* clip, int length)
    {
        // Calls the region directly, without a playback renderer, starting at the beginning of the
        // timeline. A clip placed later therefore appears at its timeline offset in the buffer.
        return renderInBlocks (source.channelCount, length, blockSize,
                               [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                               { clip->renderBlock (&processor, block, position); });
    };
    const auto renderTrack = [&]
    {
        return renderInBlocks (source.channelCount, renderLength, blockSize,
                               [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                               { regionSequenceTarget->renderBlock (&processor, block, position, nullptr); });
    };
    // start counts samples in the modification, not on the timeline. The two differ once a clip
    // has been moved, which is why the comparison below takes a render start and a span start
    // separately.
    const auto modificationSpan = [&] (int start, int length)
    { return copyCommittedARARender (audioModificationTarget, source.channelCount, start, length); };
    // A frozen clip plays its modification's render where the span's samples stand.
    const auto expectPlaysModificationSpan = [&] (const juce::AudioBuffer<float>& render, int renderStart, int spanStart, int length,
                                                  const std::string& label)
    { expectRenderMatches (render, renderStart, modificationSpan (spanStart, length), length, label); };
    const auto readSourceSpan = [&] (int sourceStart, int length)
    {
        juce::AudioBuffer<float> span (source.channelCount, length);
        // JUCE leaves a new buffer's contents undefined, so it is cleared before reading.
        span.clear();
        LOUDNESS_ARA_TEST_EXPECT (source.reader->read (&span, 0, length, sourceStart, true, true),
                                  "sourceReader->read(&span, 0, length, sourceStart, true, true)");
        return span;
    };
    const auto expectDiffersAndPlays = [&] (const juce::AudioBuffer<float>& render, int renderStart, int sourceStart, int length,
                                            const std::string& label)
    {
        expectRenderDiffers (render, renderStart, readSourceSpan (sourceStart, length), length, label + " versus raw source", 0.01f);
        // Silence would also differ from the raw source, so the difference alone doesn't prove
        // that processed audio is heard. The peak check rules silence out.
        const float peak = getSpanPeak (render, renderStart, length);
        LOUDNESS_ARA_TEST_EXPECT (peak > 0.001f, label + " plays audio: peak=" + std::to_string (peak));
    };
    // The range is in source samples and excludes its end. An end before the start is raised to
    // the start, giving an empty range.
    const auto spanIs = [&] (int start, int end)
    { return audioModificationTarget->getPersistentSourceRange() == juce::Range<int64_t> (start, std::max (start, end)); };
    // Filled in after the first freeze. The lambdas capture it by reference, so they see the value
    // it holds when they are called, not this empty one.
    Settings frozenSettings {};
    const auto expectShownInEditor = [&] (LoudnessARAPlaybackRegion* clip, const juce::AudioBuffer<float>& expected, const std::string& label)
    {
        // This is the state before the editor asks for the clip: it is shown frozen through its
        // modification, without an open file or a current commit of its own.
        LOUDNESS_ARA_TEST_EXPECT (clip->getAudioFile().isFileClosed() && clip->isShownFrozen() && ! clip->isCommitCurrent(),
                                  label + " is shown frozen while its own engine is closed");
        // The load is requested on the message thread and finishes later, so the test polls until
        // the engine is both ready and analyzed.
        runOnMessageThreadAndWait ([&] { clip->requestLoad (&processor, false); });
        auto* playbackRegionTarget = clip;
        LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return playbackRegionTarget->isReady() && playbackRegionTarget->getLoudness().isAnalyzed(); }),
                                  "waitForARACondition([&] { return playbackRegionTarget->isReady() && "
                                  "playbackRegionTarget->getLoudness().isAnalyzed(); })");
        syncWithARATargetLocks ({ clip });
        const bool frozen = clip->isShownFrozen();
        const bool ready = clip->isFrozenResultReady();
        const bool closed = clip->getAudioFile().isFileClosed();
        // The analysis has to cover the modification's whole span, not just the clip's part. With
        // the two sharing clips further down, each clip lasts one quarter while the span is three
        // quarters.
        const int64_t analyzedLength = clip->getAudioFile().lengthInSamples;
        const int64_t spanLength = audioModificationTarget->getPersistentSourceRange().getLength();
        // The values are read once into locals, so a failure message shows the same state that the
        // check judged.
        std::ostringstream message;
        message << label << " analyzed for its editor over its modification's span, holding no audio: frozen=" << frozen
                << ", ready=" << ready << ", closed=" << closed << ", analyzedLength=" << analyzedLength << " (span " << spanLength << ")";
        LOUDNESS_ARA_TEST_EXPECT (frozen && ready && closed && analyzedLength == spanLength, message.str());
        // Loading the clip for its editor must not change what is heard, so the whole render is
        // compared with the one taken before.
        expectRenderMatches (renderClip (clip, renderLength), 0, expected, renderLength,
                             label + " shown in its editor versus the render its modification played");
    };
    const auto setClipSpan = [&] (int modificationStart, int length, int playbackStart)
    {
        // Edits the shared clipProperties in place, so each call builds on the last and the second
        // clip later starts from the latest values. Both durations get the same length, which
        // keeps the clip at its original speed.
        clipProperties.startInModificationTime = seconds (modificationStart);
        clipProperties.durationInModificationTime = seconds (length);
        clipProperties.startInPlaybackTime = seconds (playbackStart);
        clipProperties.durationInPlaybackTime = seconds (length);
        document.edit ([&]
        {
            document.interfaceStruct->updatePlaybackRegionProperties (document.documentControllerRef, document.playbackRegionRefs[0],
                                                                      &clipProperties);
        });
    };
    const auto expectSpanEdit = [&] (int start, int length, int exposedStart, int exposedLength, const std::string& label)
    {
        // start serves as both the modification and the timeline position, so in these steps an
        // offset in the render is also the offset in the source.
        setClipSpan (start, length, start);
        // Checked straight after the edit, before any wait, because the frozen state has to hold
        // during the rebuild and not just return once it is done.
        LOUDNESS_ARA_TEST_EXPECT (clipTarget->hasCommittedARAState() && audioModificationTarget->hasCommittedARAState()
                                      && regionSequenceTarget->hasCommittedARAState(),
                                  label + " keeps the clip and track frozen");
        LOUDNESS_ARA_TEST_EXPECT (clipTarget->isShownFrozen() && regionSequenceTarget->isShownFrozen(),
                                  label + " shows the clip and track frozen while they rebuild");
        LOUDNESS_ARA_TEST_EXPECT (spanIs (start, start + length), label + " saves the clip's new span");
        // The new audio exists only after the modification and the track have rebuilt, so nothing
        // is rendered before this wait ends.
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                                  "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
        LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->isCommitCurrent() && regionSequenceTarget->isCommitCurrent(),
                                  "audioModificationTarget->isCommitCurrent() && regionSequenceTarget->isCommitCurrent()");
        for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (clipTarget), static_cast<LoudnessARATarget*> (audioModificationTarget) })
        {
            const auto settings = getTargetSettings (target);
            // Compared exactly, without a tolerance: a rebuild has to carry the settings over
            // unchanged.
            LOUDNESS_ARA_TEST_EXPECT (settings == frozenSettings,
                                      label + " keeps " + target->getName() + "'s settings: " + describeSettings (settings, frozenSettings));
        }
        auto render = renderClip (clipTarget, renderLength);
        expectPlaysModificationSpan (render, start, start, length, label + " clip versus its modification's render");
        // A trim exposes nothing new and passes a length of 0, which skips this comparison.
        if (exposedLength > 0)
            expectDiffersAndPlays (render, exposedStart, exposedStart, exposedLength, label + " newly exposed audio");
        // Captured after the automatic rebuild and before the explicit commit, so the comparison
        // shows that both ways of freezing the track give the same audio.
        const auto trackBefore = renderTrack();
        commitARATargetWhenReady (processor, regionSequenceTarget);
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
        expectRenderMatches (renderTrack(), 0, trackBefore, renderLength, label + " track frozen again versus its rebuild");
        expectShownInEditor (clipTarget, render, label + " clip");

        // Unfreezes the clip and freezes it again without touching its settings, so the result has
        // to match the render made by the automatic rebuild. That second render is what the lambda
        // returns.
        runOnMessageThreadAndWait ([&] { processor.markARATargetStale (clipTarget); });
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clipTarget }), "waitUntilARATargetsReady({ clipTarget })");
        commitARATargetWhenReady (processor, clipTarget);
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                                  "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
        auto refrozen = renderClip (clipTarget, renderLength);
        expectRenderMatches (refrozen, 0, render, renderLength, label + " clip frozen again versus its rebuild");
        return refrozen;
    };

    // ---- The first freeze ---------------------------------------------------------------------------
    startARATargetWhenReady (processor, clipTarget);
    // The level is changed before the commit so that the frozen result includes it.
    // frozenSettings, read after the commit, then records the value that later edits must
    // preserve.
    adjustARATargetLevel (&clipTarget->getLoudness(), -12.0f);
    commitARATargetWhenReady (processor, clipTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    LOUDNESS_ARA_TEST_EXPECT (clipTarget->isFrozenResultReady() && audioModificationTarget->isCommitCurrent(),
                              "clipTarget->isFrozenResultReady() && audioModificationTarget->isCommitCurrent()");
    frozenSettings = getTargetSettings (clipTarget);
    // The track is frozen after the clip, so its render is made from the clip's finished result.
    startARATargetWhenReady (processor, regionSequenceTarget);
    commitARATargetWhenReady (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");

    // Kept until the inward trim, where the clip returns to this span and has to sound the same.
    const auto firstRender = renderClip (clipTarget, renderLength);
    expectPlaysModificationSpan (firstRender, quarterLength, quarterLength, quarterLength,
                                 "frozen clip versus its modification's render");
    expectDiffersAndPlays (firstRender, quarterLength, quarterLength, quarterLength, "frozen clip");

    // ---- Extensions and the trim back ----------------------------------------------------------------
    expectSpanEdit (quarterLength, 2 * quarterLength, 2 * quarterLength, quarterLength, "right extension");
    // The span grows from quarters two and three to quarters one to three. Only the first quarter
    // is new, and the clip's timeline start moves back to 0 with it.
    expectSpanEdit (0, 3 * quarterLength, 0, quarterLength, "left extension");

    setClipSpan (0, pastEndLength, 0);
    // The clip asks for more than the source holds, and the saved span stops at the source's end:
    // for 100000 samples the clip lasts 104448, but the span is 0 to 100000.
    LOUDNESS_ARA_TEST_EXPECT (spanIs (0, sourceLength), "past-end extension saves the span the source has");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                              "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (clipTarget->hasCommittedARAState() && audioModificationTarget->isCommitCurrent()
                                  && regionSequenceTarget->isCommitCurrent(),
                              "past-end extension keeps the clip and track frozen");
    const auto pastEndRender = renderClip (clipTarget, pastEndLength);
    expectPlaysModificationSpan (pastEndRender, 0, 0, sourceLength, "past-end extension clip versus its modification's render");
    // The previous step ended at three quarters, so everything from there to the end of the source
    // is newly exposed. With 100000 samples that is 73728 onwards, 26272 samples.
    expectDiffersAndPlays (pastEndRender, 3 * quarterLength, 3 * quarterLength, sourceLength - 3 * quarterLength,
                           "past-end extension newly exposed audio");
    const float pastEndPeak = getSpanPeak (pastEndRender, sourceLength, pastEndLength - sourceLength);
    // Compared with exactly 0, because nothing at all may sound beyond the source, not even a
    // quiet tail.
    LOUDNESS_ARA_TEST_EXPECT (pastEndPeak == 0.0f, "past-end extension plays silence after the source: peak=" + std::to_string (pastEndPeak));

    const auto trimmedRender = expectSpanEdit (quarterLength, quarterLength, 0, 0, "inward trim");
    // After being widened three times, the clip is back on its first span, so any trace the edits
    // left in the result would show up here.
    expectRenderMatches (trimmedRender, 0, firstRender, renderLength, "clip trimmed back to its first span versus its first frozen render");

    // ---- A move on the timeline keeps the render ------------------------------------------------------
    const auto resultGeneration = audioModificationTarget->getResultGeneration();
    // Only the timeline start changes, from one quarter to 0. The modification span stays the
    // same, so its result has no reason to be rendered again.
    setClipSpan (quarterLength, quarterLength, 0);
    // Checked without waiting: a rebuild would make the target unready or change the generation.
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->isReady() && audioModificationTarget->getResultGeneration() == resultGeneration,
                              "audioModificationTarget->isReady() && audioModificationTarget->getResultGeneration() == resultGeneration");
    // The clip now plays at the start of the timeline, while the earlier render has it one quarter
    // in. The slice lifts it out so that both start at sample 0.
    juce::AudioBuffer<float> trimmedSlice (source.channelCount, quarterLength);
    for (int channel = 0; channel < source.channelCount; ++channel)
        trimmedSlice.copyFrom (channel, 0, trimmedRender, channel, quarterLength, quarterLength);
    const float movePeak = getRenderDelta (renderClip (clipTarget, renderLength), 0, trimmedSlice, quarterLength).peak;
    // The move must reuse the same samples, so even the smallest difference fails.
    LOUDNESS_ARA_TEST_EXPECT (movePeak == 0.0f, "moved clip keeps its render: peakDelta=" + std::to_string (movePeak));
    // The track does depend on where the clip lies, so it has to settle before the next edit.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");

    // ---- A second clip on the same modification ---------------------------------------------------------
    auto sharedProperties = clipProperties;
    // The copied properties keep the region sequence, which puts both clips on the same track. The
    // new clip takes the fourth quarter, both in the modification and on the timeline.
    sharedProperties.name = "ARA Span Clip Shared";
    sharedProperties.startInModificationTime = seconds (3 * quarterLength);
    sharedProperties.durationInModificationTime = seconds (quarterLength);
    sharedProperties.startInPlaybackTime = seconds (3 * quarterLength);
    sharedProperties.durationInPlaybackTime = seconds (quarterLength);
    document.edit ([&]
    {
        document.playbackRegionRefs.push_back (document.createClip (document.audioModificationRef, sharedProperties, sharedClipToken));
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs.size() == 2 && document.playbackRegionRefs[1] != nullptr,
                              "document.playbackRegionRefs.size() == 2 && document.playbackRegionRefs[1] != nullptr");
    sharedClipTarget = dynamic_cast<LoudnessARAPlaybackRegion*> (controller.getPlaybackRegion (document.playbackRegionRefs[1]));
    // The first clip uses quarter two and the new one quarter four. The saved span is a single
    // range around both, so it also takes in quarter three, which neither clip plays.
    LOUDNESS_ARA_TEST_EXPECT (spanIs (quarterLength, 4 * quarterLength), "shared clip widens its modification's span");
    LOUDNESS_ARA_TEST_EXPECT (clipTarget->getAudioFile().isFileClosed(), "first clip lets its own copy of the earlier result go");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                              "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (clipTarget->hasCommittedARAState() && sharedClipTarget != nullptr && sharedClipTarget->hasCommittedARAState()
                                  && regionSequenceTarget->isCommitCurrent(),
                              "clips sharing the modification and their track stay frozen");
    // The scene was set up for playback before this clip existed, so its ownership is added by
    // hand and has to be removed at the end as well.
    sharedClipTarget->addPlaybackOwner (&processor, source.sampleRate, nullptr);
    {
        const auto settings = getTargetSettings (sharedClipTarget);
        const bool pending = sharedClipTarget->getARATargetState().committedParameters.isValid();
        // Becoming an owner must leave the clip with the frozen settings already applied and no
        // committed parameters still waiting.
        LOUDNESS_ARA_TEST_EXPECT (settings == frozenSettings && ! pending, "prepared shared clip keeps its frozen settings: "
                                                                             + describeSettings (settings, frozenSettings)
                                                                             + ", pending=" + (pending ? "1" : "0"));
    }

    const auto firstSharedRender = renderClip (clipTarget, renderLength);
    const auto secondSharedRender = renderClip (sharedClipTarget, renderLength);
    // The first clip was moved, so its audio sits at 0 in the render but one quarter into the
    // modification. The second clip has the same offset in both.
    expectPlaysModificationSpan (firstSharedRender, 0, quarterLength, quarterLength,
                                 "first clip sharing the modification versus its render");
    expectPlaysModificationSpan (secondSharedRender, 3 * quarterLength, 3 * quarterLength, quarterLength,
                                 "second clip sharing the modification versus its render");
    expectDiffersAndPlays (firstSharedRender, 0, quarterLength, quarterLength, "first clip sharing the modification");
    expectDiffersAndPlays (secondSharedRender, 3 * quarterLength, 3 * quarterLength, quarterLength, "second clip sharing the modification");
    expectShownInEditor (clipTarget, firstSharedRender, "first clip sharing the modification");
    expectShownInEditor (sharedClipTarget, secondSharedRender, "second clip sharing the modification");

    // Rendered before the new commit, as in the span edits, and the render taken after it becomes
    // the reference for the reopened track.
    const auto sharedTrackBefore = renderTrack();
    commitARATargetWhenReady (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    const auto sharedTrackRender = renderTrack();
    expectRenderMatches (sharedTrackRender, 0, sharedTrackBefore, renderLength,
                         "track over clips sharing a modification frozen again versus its rebuild");

    // ---- Save, reset and reopen -------------------------------------------------------------------------
    const std::vector<PluginARAAudioSourceRef> sourceRefs { document.audioSourceRef };
    const std::vector<PluginARAAudioModificationRef> modificationRefs { document.audioModificationRef };
    // Both lists are named locals, so they are still alive when the filter is used for storing.
    const auto storeFilter = makeARAStoreObjectsFilter (sourceRefs, modificationRefs);
    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (document.store (archive, &storeFilter), "document.store(archive, storeFilter)");
    // Runs after storing, so the archive holds the frozen state while the live document loses it.
    // The shared clip is not stopped itself but has to lose its state too, since it relies on the
    // same modification. Whatever is frozen after the restore must then come from the archive.
    stopARATargets (processor, { regionSequenceTarget, clipTarget });
    LOUDNESS_ARA_TEST_EXPECT (! audioModificationTarget->hasCommittedARAState() && ! clipTarget->hasCommittedARAState()
                                  && ! sharedClipTarget->hasCommittedARAState(),
                              "!audioModificationTarget->hasCommittedARAState() && !clipTarget->hasCommittedARAState() && "
                              "!sharedClipTarget->hasCommittedARAState()");

    // These must equal the IDs given when the source and modification were created, because the
    // filter selects by ID.
    const std::vector<const char*> sourceIDs { "zarnit-ara-clip-span-source" };
    const std::vector<const char*> modificationIDs { "zarnit-ara-clip-span-modification" };
    const auto restoreFilter = makeARARestoreObjectsFilter (sourceIDs, modificationIDs);
    LOUDNESS_ARA_TEST_EXPECT (document.restore (archive, &restoreFilter), "document.restore(archive, restoreFilter)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                              "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
    // The span has to return for both clips together, quarters two to four, not just for the one
    // that was frozen first.
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->hasCommittedARAState() && spanIs (quarterLength, 4 * quarterLength),
                              "reopened modification is frozen over both clips' span");
    LOUDNESS_ARA_TEST_EXPECT (clipTarget->hasCommittedARAState() && sharedClipTarget->hasCommittedARAState()
                                  && regionSequenceTarget->isCommitCurrent(),
                              "reopened clips and track are frozen");
    // The references were rendered before saving, so these comparisons cover the whole trip
    // through the archive.
    expectRenderMatches (renderClip (clipTarget, renderLength), 0, firstSharedRender, renderLength,
                         "reopened first clip versus its render before saving");
    expectRenderMatches (renderClip (sharedClipTarget, renderLength), 0, secondSharedRender, renderLength,
                         "reopened second clip versus its render before saving");
    expectRenderMatches (renderTrack(), 0, sharedTrackRender, renderLength, "reopened track versus its render before saving");
    expectShownInEditor (clipTarget, firstSharedRender, "reopened first clip");
    expectShownInEditor (sharedClipTarget, secondSharedRender, "reopened second clip");

    // ---- Unfreeze -----------------------------------------------------------------------------------------
    runOnMessageThreadAndWait ([&] { processor.markARATargetStale (clipTarget); });
    // Unfreezing changes how the clip is shown but doesn't discard the committed state, so
    // hasCommittedARAState stays true while isShownFrozen turns false.
    LOUDNESS_ARA_TEST_EXPECT (clipTarget->hasCommittedARAState() && ! clipTarget->isShownFrozen() && ! clipTarget->isCommitCurrent(),
                              "unfrozen clip is shown live");
    // There is no wait before this check, so a rebuild of the track started by the unfreeze would
    // show up as not ready or not current.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent(),
                              "unfreezing the clip rebuilds nothing above it");

    // The targets must let go of the processor before the scene that holds it is destroyed. The
    // casts give the list a single element type, which a braced list in a range-based loop needs.
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (sharedClipTarget), static_cast<LoudnessARATarget*> (audioModificationTarget),
                                       static_cast<LoudnessARATarget*> (audioSourceTarget), static_cast<LoudnessARATarget*> (clipTarget),
                                       static_cast<LoudnessARATarget*> (regionSequenceTarget) })
        target->removePlaybackOwner (&processor, nullptr);
}
