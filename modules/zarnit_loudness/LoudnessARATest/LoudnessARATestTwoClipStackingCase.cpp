/*
 * Plays two clips of one source on a single track and checks what is heard as the source, the
 * clips and the track are started, frozen, bypassed, changed, rebuilt and restored. Each clip has
 * a modification of its own, while the source and the track are shared. Renders are compared with
 * the raw source, with committed renders or with earlier passes of the same run. The sections
 * share one scene, and each relies on the state left by those before it, such as the track bypass
 * that stays on once it is set, so they must keep their order.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessARATest/ARACaseScopes.h"
#include "zarnit_loudness/LoudnessARATest/ARATestCaseSupport.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestArchive.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/processor/LoudnessARAAudioProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <sstream>

// The timing mode goes to the scene set-up and changes none of the checks. No reference audio is
// stored: both sides of a comparison come from the run itself, so the same expectations hold in
// either mode.
void LoudnessARATest::runARATwoClipStackingTest (LoudnessTimingMode timingMode)
{
    // The two timing-mode runs never overlap: the document's persistent IDs are the same in both.
    const auto caseLock = lockARACase (__func__);

    // 1024 samples hold 22 engine blocks of 45 with 34 samples left over, so engine blocks end at
    // a different place in each successive host block.
    constexpr int blockSize = 1024;
    // An engine block that does not divide the host block.
    constexpr float engineBlockSize = 45.0f;
    // Several indices below are written out as 0 and 1, so this cannot be raised without going
    // through the sections.
    constexpr size_t clipCount = 2;
    const auto source = openARASceneSource();
    const int clipLength = getARAThirdLength (source);
    // Clip 1 plays the first third of the source and clip 2 the last, with the middle third left
    // out. With a clip length of 1000, the clips start at source samples 0 and 2000 but lie at 0
    // and 1000 on the track. Mixing up source and track positions therefore shows up on clip 2.
    // The cast comes before the multiplication, so that it is done in 64 bits.
    const std::array<int64_t, clipCount> clipSourceStarts { 0, 2 * (int64_t) clipLength };
    const int trackSampleCount = 2 * clipLength;
    ARAScene sceneObjects (*this, "ARA Two Clip Document", source.file);
    // These names refer to the members of sceneObjects, which owns them until the test returns.
    auto& [audioSourceHost, processor, document] = sceneObjects;

    const auto sourceProperties = audioSourceHost.getProperties ("ARA Two Clip Source", "zarnit-ara-two-clip-source");
    const char* const clipNames[clipCount] = { "ARA Two Clip 1", "ARA Two Clip 2" };
    // The order matches the clip index. The same IDs name the modifications again in the restore
    // filter of the last section.
    const char* const modificationIDs[clipCount] = { "zarnit-ara-two-clip-modification-1", "zarnit-ara-two-clip-modification-2" };
    std::array<LoudnessARATestDocument::HostToken, clipCount> modificationTokens, clipTokens;
    createARAClipsOnOwnModifications (document, audioSourceHost, "ARA Two Clip Context", "ARA Two Clip Sequence", sourceProperties,
                                      { modificationIDs[0], modificationIDs[1] }, makeARAThirdsClips (source, clipLength, clipNames[0], clipNames[1]),
                                      modificationTokens.data(), clipTokens.data());
    // Later sections index the clips directly, so a short list has to stop the test here.
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr,
                              "document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr");

    auto& controller = *PluginARADocumentController::fromRef (document.documentControllerRef);
    // The scene gathers the plug-in's own objects behind the document references. The references
    // below point into this local and are valid until the end of the test.
    const auto scene = findARASceneTargets (document);
    auto* audioSourceTarget = scene.audioSource;
    const auto& audioModificationTargets = scene.audioModifications;
    const auto& playbackRegionTargets = scene.playbackRegions;
    auto* regionSequenceTarget = scene.regionSequence;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr && regionSequenceTarget != nullptr,
                              "audioSourceTarget != nullptr && regionSequenceTarget != nullptr");

    // A clip must lead to a different target in each mode: to itself, to the source it shares with
    // the other clip, or to the track they share.
    for (size_t clip = 0; clip < clipCount; ++clip)
    {
        auto* clipTarget = playbackRegionTargets[clip];
        LOUDNESS_ARA_TEST_EXPECT (LoudnessARAAudioProcessor::getARATargetForPlaybackRegion (clipTarget, ARA_TARGET_MODE_PLAYBACK_REGION) == clipTarget,
                                  "processor.getARATargetForPlaybackRegion(playbackRegionTargets[clip], ARA_TARGET_MODE_PLAYBACK_REGION) == playbackRegionTargets[clip]");
        LOUDNESS_ARA_TEST_EXPECT (LoudnessARAAudioProcessor::getARATargetForPlaybackRegion (clipTarget, ARA_TARGET_MODE_AUDIO_SOURCE) == audioSourceTarget,
                                  "processor.getARATargetForPlaybackRegion(playbackRegionTargets[clip], ARA_TARGET_MODE_AUDIO_SOURCE) == audioSourceTarget");
        LOUDNESS_ARA_TEST_EXPECT (LoudnessARAAudioProcessor::getARATargetForPlaybackRegion (clipTarget, ARA_TARGET_MODE_REGION_SEQUENCE) == regionSequenceTarget,
                                  "processor.getARATargetForPlaybackRegion(playbackRegionTargets[clip], ARA_TARGET_MODE_REGION_SEQUENCE) == regionSequenceTarget");
    }

    // The modifications are kept apart from this list and passed on their own. The detaching and
    // the clean-up further down therefore need two loops.
    const std::vector<LoudnessARATarget*> playedTargets { audioSourceTarget, playbackRegionTargets[0], playbackRegionTargets[1],
                                                          regionSequenceTarget };
    playARAScene (processor, document, audioSourceTarget, playedTargets, audioModificationTargets, source.layout, timingMode, source.sampleRate,
                  blockSize, engineBlockSize);

    // ---- Local steps ------------------------------------------------------------------------------
    const auto renderWith = [&] (const BlockRenderFunction& renderBlock)
    { return renderInBlocks (source.channelCount, trackSampleCount, blockSize, renderBlock); };
    // Asks the track directly, without a playback renderer, and covers both clips from the start
    // of the track.
    const auto renderTrack = [&]
    {
        return renderWith ([&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                           { regionSequenceTarget->renderBlock (&processor, block, position, nullptr); });
    };
    // Uses a new renderer that holds just one clip but still runs over the whole track length. The
    // stretch of the other clip is part of the result, so it can be checked for silence.
    const auto renderClipAlone = [&] (size_t clip)
    {
        LoudnessARAPlaybackRenderer renderer (&controller);
        renderer.setProcessor (&processor);
        renderer.addPlaybackRegion (document.playbackRegionRefs[clip]);
        renderer.prepareToPlay (source.sampleRate, blockSize, source.channelCount, juce::AudioProcessor::singlePrecision, false);
        auto render = renderWith ([&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                                  { renderer.processBlock (block, false, position); });
        // Undoes the set-up in reverse: resources are released first, then the clip is taken out,
        // and the renderer goes at the end of the lambda.
        renderer.releaseResources();
        renderer.removePlaybackRegion (document.playbackRegionRefs[clip]);
        return render;
    };
    const auto readSourceSpan = [&] (size_t clip)
    {
        juce::AudioBuffer<float> span (source.channelCount, clipLength);
        span.clear();
        // Reads at the clip's place in the source but writes to the start of the buffer, so the
        // result lines up with sample 0 of the clip.
        LOUDNESS_ARA_TEST_EXPECT (source.reader->read (&span, 0, clipLength, clipSourceStarts[clip], true, true),
                                  "sourceReader->read(&span, 0, clipLength, clipSourceStarts[clip], true, true)");
        return span;
    };
    // The position is in source time for the source and for a clip alike. Clip 2 is therefore read
    // from two clip lengths in, although it starts after one clip length on the track.
    const auto readCommittedSpan = [&] (LoudnessARATarget* target, size_t clip)
    { return copyCommittedARARender (target, source.channelCount, clipSourceStarts[clip], clipLength); };
    const auto readTrackFrozenRender = [&]
    {
        juce::AudioBuffer<float> render (source.channelCount, trackSampleCount);
        render.clear();
        // Reads the stored render in track time, from sample 0. Nothing passes through the live
        // engine, so changes still waiting for a commit cannot colour the result.
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().readARARender (render.getArrayOfWritePointers(), source.channelCount,
                                                                                     0, 0, trackSampleCount),
                                  "regionSequenceTarget->getAudioFile()->readARARender(render.getArrayOfWritePointers(), "
                                  "sourceChannelCount, 0, 0, trackSampleCount)");
        return render;
    };
    // The clips lie back to back on the track, so clip index times clip length is where the clip
    // starts in the render: 0 for clip 1 and one clip length for clip 2.
    const auto expectClipMatches = [&] (const juce::AudioBuffer<float>& render, size_t clip, const juce::AudioBuffer<float>& reference,
                                        const std::string& label)
    { expectRenderMatches (render, (int) clip * clipLength, reference, clipLength, label); };
    const auto expectClipDiffers = [&] (const juce::AudioBuffer<float>& render, size_t clip, const juce::AudioBuffer<float>& reference,
                                        const std::string& label)
    { expectRenderDiffers (render, (int) clip * clipLength, reference, clipLength, label, 0.01f); };
    const auto expectClipSilent = [&] (const juce::AudioBuffer<float>& render, size_t clip, const std::string& label)
    {
        // Measures one clip's stretch only, so sound in the other clip does not disturb the
        // result.
        const float peak = render.getMagnitude ((int) clip * clipLength, clipLength);
        std::ostringstream text;
        text << label << ": peak=" << peak;
        // Exact zero is asked for, as a clip the renderer does not hold should add nothing at all,
        // not even a faint remainder.
        LOUDNESS_ARA_TEST_EXPECT (peak == 0.0f, text.str());
    };
    // Clips are counted from 0 in the code and from 1 in the messages, so index 1 is reported as
    // clip 2.
    const auto clipLabel = [] (const char* prefix, size_t clip, const char* suffix)
    { return std::string (prefix) + std::to_string (clip + 1) + suffix; };
    // A parameter of the engine set on this thread, then announced on the message thread.
    const auto notifyEngine = [] (Loudness& engine) { runOnMessageThreadAndWait ([&engine] { engine.notifyParametersChanged(); }); };
    // Taken once as references, so every later change through these names acts on the engine of
    // the live target.
    auto& clip1Loudness = playbackRegionTargets[0]->getLoudness();
    auto& trackLoudness = regionSequenceTarget->getLoudness();

    // ---- Track not started ------------------------------------------------------------------------
    audioSourceHost.readerCreateCount = 0;
    // The reader count was set to zero just before, so readers opened while the scene was built do
    // not count. Playing a track that was never started must not open another one.
    const auto untouched = renderTrack();
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.readerCreateCount.load() == 0, "audioSourceHost.readerCreateCount.load() == 0");
    for (size_t clip = 0; clip < clipCount; ++clip)
        expectClipMatches (untouched, clip, readSourceSpan (clip), clipLabel ("untouched track clip ", clip, " versus raw source"));
    {
        // A renderer that holds clip 1 must pass its source through unchanged and stay silent
        // where clip 2 lies.
        const auto r = renderClipAlone (0);
        expectClipMatches (r, 0, readSourceSpan (0), "untouched track clip 1 renderer, clip 1 versus raw source");
        expectClipSilent (r, 1, "untouched track clip 1 renderer, clip 2");
    }

    // ---- Track started and frozen -----------------------------------------------------------------
    bool started = false;
    // Starting takes place on the message thread, and the call waits for it, so the flag is set
    // before it is read below.
    runOnMessageThreadAndWait ([&] { started = processor.startARATargetNow (regionSequenceTarget); });
    LOUDNESS_ARA_TEST_EXPECT (started, "started");
    // Started but not frozen: the track processes live from here until it is committed.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED,
                              "regionSequenceTarget->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED");
    // Kept as the reference for the repeated and the frozen pass below. Differing from the raw
    // source proves that the track really processes its clips.
    const auto startedRender = renderTrack();
    for (size_t clip = 0; clip < clipCount; ++clip)
        expectClipDiffers (startedRender, clip, readSourceSpan (clip), clipLabel ("started track clip ", clip, " versus raw source"));
    // A live track must not bring clip 2 into a renderer that holds only clip 1.
    expectClipSilent (renderClipAlone (0), 1, "started track clip 1 renderer, clip 2");

    // A second pass from the start of the track. It must equal the first to the last bit, so
    // nothing the first pass left in the engine may influence it.
    const auto repeated = renderTrack();
    commitARATargetWhenReady (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    // After the commit the same call is expected to give the frozen result, which must equal the
    // live pass exactly. Freezing may not change what was heard.
    const auto committed = renderTrack();
    const float repeatedPeak = getRenderDelta (startedRender, 0, repeated, trackSampleCount).peak;
    const float committedPeak = getRenderDelta (startedRender, 0, committed, trackSampleCount).peak;
    LOUDNESS_ARA_TEST_EXPECT (repeatedPeak == 0.0f, "repeated live pass peakDelta=" + std::to_string (repeatedPeak));
    LOUDNESS_ARA_TEST_EXPECT (committedPeak == 0.0f, "live pass versus Commit peakDelta=" + std::to_string (committedPeak));

    trackLoudness.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
    notifyEngine (trackLoudness);
    // The result is dropped on purpose. This pass plays the whole track once with learning
    // switched on, before the commit.
    renderTrack();
    commitARATargetWhenReady (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    // The reference for the second commit, made after both clips were played.
    const auto firstCommitTrack = renderTrack();

    // The reset takes away the first commit, so that the second one is made from a fresh start.
    runOnMessageThreadAndWait ([&] { processor.resetARATarget (regionSequenceTarget); });
    bool restarted = false;
    runOnMessageThreadAndWait ([&] { restarted = processor.startARATargetNow (regionSequenceTarget); });
    LOUDNESS_ARA_TEST_EXPECT (restarted, "restarted");
    // This time only clip 2 is played before the commit. The result must still equal the first
    // one, as a frozen track may not depend on which part was heard beforehand.
    renderClipAlone (1);
    commitARATargetWhenReady (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    const auto secondCommitTrack = renderTrack();
    LOUDNESS_ARA_TEST_EXPECT (getRenderDelta (firstCommitTrack, 0, secondCommitTrack, trackSampleCount).peak == 0.0f,
                              "getRenderDelta(firstCommitTrack, 0, secondCommitTrack, trackSampleCount).peak == 0.0f");

    // Learning is switched off and the track reset, so the sections below meet a track that is not
    // started. The bypass section is the next to commit it.
    trackLoudness.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false);
    notifyEngine (trackLoudness);
    runOnMessageThreadAndWait ([&] { processor.resetARATarget (regionSequenceTarget); });
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getARATargetStage() == ARA_TARGET_STAGE_NONE,
                              "regionSequenceTarget->getARATargetStage() == ARA_TARGET_STAGE_NONE");
    // A reset has to let go of the rendered audio as well as the stage. The track then plays the
    // raw source again.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().isFileClosed(), "regionSequenceTarget->getAudioFile()->isFileClosed()");
    const auto stopped = renderTrack();
    for (size_t clip = 0; clip < clipCount; ++clip)
        expectClipMatches (stopped, clip, readSourceSpan (clip), clipLabel ("stopped track clip ", clip, " versus raw source"));

    // ---- Source frozen, track not started ---------------------------------------------------------
    commitARATargetWhenReady (processor, audioSourceTarget);
    // Freezing the source must not give the track a render of its own.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().isFileClosed(), "regionSequenceTarget->getAudioFile()->isFileClosed()");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    // The track is not started, so it passes on the source's frozen render unchanged. This pass is
    // also the reference for the section with the second instance.
    const auto uncommitted = renderTrack();
    for (size_t clip = 0; clip < clipCount; ++clip)
        expectClipMatches (uncommitted, clip, readCommittedSpan (audioSourceTarget, clip),
                           clipLabel ("uncommitted track clip ", clip, " versus source render"));

    // ---- A second instance whose editor shows the track ---------------------------------------------
    {
        // Lives in an inner block so that it is gone before the next section. The targets have to
        // be detached from it before that block ends.
        LoudnessAudioProcessor editorProcessor ("ZarnitTest");
        editorProcessor.setRateAndBufferSizeDetails (source.sampleRate, blockSize);
        LoudnessARAPlaybackRenderer playbackRenderer (&controller);
        LoudnessARAEditorRenderer editorRenderer (&controller);
        playbackRenderer.setProcessor (&processor);
        editorRenderer.setProcessor (&editorProcessor);
        // Holds the highest peak over all blocks, so a single block with sound is enough to fail
        // the check.
        float editorPeak = 0.0f;
        juce::AudioBuffer<float> beside;
        {
            // Ties the track to the editor's processor as long as this inner block lasts. The
            // renders have to happen within it.
            const ARAAttachedTargetScope attached (editorProcessor, regionSequenceTarget);
            for (auto regionRef : document.playbackRegionRefs)
            {
                playbackRenderer.addPlaybackRegion (regionRef);
                editorRenderer.addPlaybackRegion (regionRef);
            }
            playbackRenderer.prepareToPlay (source.sampleRate, blockSize, source.channelCount, juce::AudioProcessor::singlePrecision, false);
            editorRenderer.prepareToPlay (source.sampleRate, blockSize, source.channelCount, juce::AudioProcessor::singlePrecision, false);
            juce::AudioBuffer<float> scratch (source.channelCount, blockSize);
            // Both renderers run for each block, one after the other, as they would side by side
            // in a session. The playback renderer fills the block that is returned, while the
            // editor renderer writes to its own buffer.
            beside = renderWith ([&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
            {
                playbackRenderer.processBlock (block, false, position);
                // Cleared for each block, so what is measured comes from the editor renderer and
                // from this block alone.
                scratch.clear();
                editorRenderer.processBlock (scratch, false, position);
                editorPeak = std::max (editorPeak, scratch.getMagnitude (0, blockSize));
            });
            // The track is already heard through the playback renderer, so anything from the
            // editor renderer would be a second copy of it.
            LOUDNESS_ARA_TEST_EXPECT (editorPeak == 0.0f, "editor renderer of an editor's own instance: peak=" + formatARATestFixed (editorPeak));
            // The other half of the check: the editor's instance must not alter the playback of
            // the first one either.
            expectRenderMatches (beside, 0, uncommitted, trackSampleCount, "track played beside an editor's own instance versus the track alone");
            editorRenderer.releaseResources();
            playbackRenderer.releaseResources();
            for (auto regionRef : document.playbackRegionRefs)
                editorRenderer.removePlaybackRegion (regionRef);
            for (auto regionRef : document.playbackRegionRefs)
                playbackRenderer.removePlaybackRegion (regionRef);
        }
        // Takes the editor's processor off every target, modifications included, before it is
        // destroyed at the end of this block.
        runOnMessageThreadAndWait ([&]
        {
            for (auto* target : playedTargets)
                target->detachProcessor (&editorProcessor);
            for (auto* modification : audioModificationTargets)
                modification->detachProcessor (&editorProcessor);
        });
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    }

    // ---- Clip 1 frozen ----------------------------------------------------------------------------
    adjustARATargetLevel (&clip1Loudness, -12.0f);
    // Noted after the level change and before the commit. The section on the source content update
    // compares the rebuilt clip with it.
    const float committedLoudness = clip1Loudness.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    commitARATargetWhenReady (processor, playbackRegionTargets[0]);
    // Waits for the modification and not for the clip, as a frozen clip's result is held by its
    // modification.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTargets[0] }),
                              "waitUntilARATargetsReady({ audioModificationTargets[0] })");
    {
        // The track itself is not frozen, so each clip plays the nearest frozen result it has:
        // clip 1 its own, and clip 2, which has none, that of the source.
        const auto t = renderTrack();
        expectClipMatches (t, 0, readCommittedSpan (playbackRegionTargets[0], 0),
                           "uncommitted track clip 1 versus its committed render");
        expectClipMatches (t, 1, readCommittedSpan (audioSourceTarget, 1), "uncommitted track clip 2 versus source render");
    }

    // ---- Track bypassed and frozen ------------------------------------------------------------------
    trackLoudness.setBool (PLUGIN_PARAM_BOOL_BYPASS, true);
    // The bypass stays on until the end of the test. A bypassed track passes its clips through, so
    // its frozen render can be compared directly with the clip and source renders in every later
    // section.
    notifyEngine (trackLoudness);
    commitARATargetWhenReady (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    // A bypassed track still gets a render of its own when it is committed, even though it changes
    // nothing.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().hasRenderedBuffer(), "regionSequenceTarget->getAudioFile()->hasRenderedBuffer()");
    {
        const auto bypassed = renderTrack();
        expectClipMatches (bypassed, 0, readCommittedSpan (playbackRegionTargets[0], 0),
                           "bypassed committed track clip 1 versus its committed render");
        expectClipMatches (bypassed, 1, readCommittedSpan (audioSourceTarget, 1),
                           "bypassed committed track clip 2 versus source render");
        // Clip 1 must not leak in from the track's frozen render, which contains both clips.
        const auto r = renderClipAlone (1);
        expectClipSilent (r, 0, "committed track clip 2 renderer, clip 1");
        expectClipMatches (r, 1, readCommittedSpan (audioSourceTarget, 1),
                           "committed track clip 2 renderer, clip 2 versus source render");
    }

    // ---- Source content update ----------------------------------------------------------------------
    document.edit ([&] { document.interfaceStruct->updateAudioSourceContent (document.documentControllerRef, document.audioSourceRef, 0); });
    // Checked straight after the edit. The clip has let go of its audio, but its modification
    // still counts as having a result, which is what the rebuild starts from.
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTargets[0]->hasPersistentResult(), "audioModificationTargets[0]->hasPersistentResult()");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTargets[0]->getAudioFile().isFileClosed(), "playbackRegionTargets[0]->getAudioFile()->isFileClosed()");
    // The change runs down the chain: the source is rendered again, then the modification built on
    // it, then the track that plays both clips.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, audioModificationTargets[0], regionSequenceTarget }),
                              "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTargets[0], regionSequenceTarget })");
    // The casts give the list one element type, as the three pointers are of different classes.
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (audioSourceTarget),
                                       static_cast<LoudnessARATarget*> (audioModificationTargets[0]),
                                       static_cast<LoudnessARATarget*> (regionSequenceTarget) })
    {
        const bool isCommitted = target->hasCommittedARAState();
        const bool pending = target->isCommitPending();
        std::ostringstream text;
        text << target->getName() << " rebuilt after a source content update: committed=" << isCommitted << ", pending=" << pending;
        // A rebuild repeats the old commit with the old settings. It must not drop the frozen
        // state, and it must not look like a change made by the user.
        LOUDNESS_ARA_TEST_EXPECT (isCommitted && ! pending, text.str());
    }
    {
        // Read from the modification, while the earlier value came from the clip. The file behind
        // the source is the same, so the rebuilt loudness must agree within 0.001.
        const float rebuiltLoudness = audioModificationTargets[0]->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
        LOUDNESS_ARA_TEST_EXPECT (std::abs (rebuiltLoudness - committedLoudness) < 0.001f,
                                  "rebuilt clip distribution loudness=" + formatARATestFixed (rebuiltLoudness)
                                      + ", committed=" + formatARATestFixed (committedLoudness));
        const auto rebuilt = renderTrack();
        // The clip closed its own audio during the update, so the reference is taken from the
        // modification.
        expectClipMatches (rebuilt, 0, readCommittedSpan (audioModificationTargets[0], 0),
                           "track rebuilt after a source content update, clip 1 versus the rebuilt clip render");
        expectClipMatches (rebuilt, 1, readCommittedSpan (audioSourceTarget, 1),
                           "track rebuilt after a source content update, clip 2 versus source render");
    }

    // ---- Pending changes on frozen targets -----------------------------------------------------------
    auto& sourceLoudness = audioSourceTarget->getLoudness();
    // Inverting the value makes sure it changes whatever it was before. This setting must not mark
    // the frozen source as waiting for a new commit.
    sourceLoudness.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, ! sourceLoudness.getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD));
    notifyEngine (sourceLoudness);
    LOUDNESS_ARA_TEST_EXPECT (! audioSourceTarget->isCommitPending(), "!audioSourceTarget->isCommitPending()");
    // In contrast to the histogram setting, a new target loudness must make the commit pending,
    // while the frozen audio stays loaded.
    clip1Loudness.setTargetLoudness (clip1Loudness.getTargetLoudness() + 1.0f);
    notifyEngine (clip1Loudness);
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTargets[0] }), "waitUntilARATargetsReady({ playbackRegionTargets[0] })");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTargets[0]->getAudioFile().isFileLoaded(), "playbackRegionTargets[0]->getAudioFile()->isFileLoaded()");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTargets[0]->isCommitPending(), "playbackRegionTargets[0]->isCommitPending()");
    // Copied before the source's level is changed and its audio is discarded. After the reload
    // this is all that is left of the earlier render.
    const std::array<juce::AudioBuffer<float>, clipCount> saved { readCommittedSpan (audioSourceTarget, 0),
                                                                  readCommittedSpan (audioSourceTarget, 1) };
    adjustARATargetLevel (&sourceLoudness, -12.0f);
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");

    // ---- Source rendering its committed result --------------------------------------------------------
    audioSourceTarget->discardLoadedAudio();
    // With its audio gone the source has to render its committed result again, and nothing that
    // reads from the source may load in the meantime.
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->isRenderingCommittedResult(), "audioSourceTarget->isRenderingCommittedResult()");
    LOUDNESS_ARA_TEST_EXPECT (! playbackRegionTargets[1]->isReadyToLoad(), "!playbackRegionTargets[1]->isReadyToLoad()");
    LOUDNESS_ARA_TEST_EXPECT (! regionSequenceTarget->isReadyToLoad(), "!regionSequenceTarget->isReadyToLoad()");
    // Starts as true, so the check below fails unless the lambda ran and was refused.
    bool loadedWhileRendering = true;
    runOnMessageThreadAndWait ([&]
    {
        // The track is tried only if the clip was refused. If either of them loads, the flag ends
        // up true and the check fails.
        loadedWhileRendering = processor.runARATargetTaskNow (playbackRegionTargets[1], ARA_TARGET_TASK_COMMIT);
        if (! loadedWhileRendering)
            loadedWhileRendering = processor.commitARATargetNow (regionSequenceTarget);
    });
    LOUDNESS_ARA_TEST_EXPECT (! loadedWhileRendering, "!loadedWhileRendering");
    // Comes after the refusals have been checked, because from here on the source is allowed to
    // become ready again.
    runOnMessageThreadAndWait ([&] { audioSourceTarget->addPlaybackOwner (&processor, source.sampleRate, nullptr); });
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->hasCommittedARAState(), "audioSourceTarget->hasCommittedARAState()");
    // The level change made before the discard must outlast the reload. The source is frozen and
    // still waiting for a commit at the same time.
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isReadyToLoad(), "regionSequenceTarget->isReadyToLoad()");
    // The reload must use the committed settings and not the pending level. If the new level
    // slipped in, the spans would no longer match the copies saved above.
    for (size_t clip = 0; clip < clipCount; ++clip)
        expectRenderMatches (copyCommittedARARender (audioSourceTarget, source.channelCount, clipSourceStarts[clip], clipLength), 0,
                             saved[clip], clipLength,
                             clipLabel ("source reloaded under a pending change, clip ", clip, " span versus its committed render"));

    // ---- Frozen track rebuilt under a pending change ---------------------------------------------------
    adjustARATargetLevel (&trackLoudness, -12.0f);
    // The track now has a change of its own waiting. The recommit of clip 1 below then forces a
    // rebuild while that change is still open.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isCommitPending(), "regionSequenceTarget->isCommitPending()");
    adjustARATargetLevel (&clip1Loudness, 6.0f);
    commitARATargetWhenReady (processor, playbackRegionTargets[0]);
    // The clip's new render is an input of the frozen track, so the track has to be rebuilt
    // without being committed by hand.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTargets[0], regionSequenceTarget }),
                              "waitUntilARATargetsReady({ audioModificationTargets[0], regionSequenceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState(), "regionSequenceTarget->hasCommittedARAState()");
    // The rebuild may not take the pending level along. If it did, the change would be committed
    // without anyone asking for it.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isCommitPending(), "regionSequenceTarget->isCommitPending()");
    {
        // The stored audio is read instead of playing the track, as the question is what the
        // rebuild wrote under the pending change.
        const auto frozen = readTrackFrozenRender();
        expectClipMatches (frozen, 0, readCommittedSpan (playbackRegionTargets[0], 0),
                           "bypassed track rebuilt under a pending change, clip 1 versus the recommitted clip render");
        expectClipMatches (frozen, 1, readCommittedSpan (audioSourceTarget, 1),
                           "bypassed track rebuilt under a pending change, clip 2 versus source render");
    }

    // ---- A stale load while a clip's input change waits for a load to end --------------------------------
    bool staleLoadRejected = false;
    // The whole sequence runs in one message-thread call, so work posted to that thread cannot
    // slip in between the deferred change and the attempt to load.
    runOnMessageThreadAndWait ([&]
    {
        auto* clipTarget = playbackRegionTargets[0];
        const bool loadedBefore = clipTarget->getAudioFile().isFileLoaded();
        bool deferred = false;
        {
            // While this scope lasts the clip counts as loading, so the input change is put off
            // and not applied at once. The flag is read before the scope ends.
            const LoudnessARATargetLoadScope load (*clipTarget);
            clipTarget->handleInputInvalidated();
            deferred = clipTarget->hasDeferredInputChange();
        }
        // A frozen clip whose result its modification holds keeps no audio of its own: the
        // rejected load must leave the clip's audio as it was.
        if (deferred)
            staleLoadRejected = ! processor.runARATargetTaskNow (clipTarget, ARA_TARGET_TASK_COMMIT)
                                && clipTarget->getAudioFile().isFileLoaded() == loadedBefore;
    });
    // An empty call that waits its turn on the message thread, so that work queued there before it
    // has run. The deferred change must have been dealt with by then.
    runOnMessageThreadAndWait ([] {});
    LOUDNESS_ARA_TEST_EXPECT (staleLoadRejected, "staleLoadRejected");
    LOUDNESS_ARA_TEST_EXPECT (! playbackRegionTargets[0]->hasDeferredInputChange(), "!playbackRegionTargets[0]->hasDeferredInputChange()");

    // ---- A started clip saved and restored --------------------------------------------------------------
    auto* startedRegion = playbackRegionTargets[1];
    auto& startedLoudness = startedRegion->getLoudness();
    // The variable still holds true from the start of the track, so it is cleared before it is
    // used for the clip.
    started = false;
    runOnMessageThreadAndWait ([&] { started = processor.startARATargetNow (startedRegion); });
    LOUDNESS_ARA_TEST_EXPECT (started, "started");
    // Three below the current target, so the saved value cannot be confused with the one the clip
    // had before. From -20 the clip is stored at -23, then moved to -17 once it is stopped, and
    // the restore has to bring back -23.
    const float workingTargetLoudness = startedLoudness.getTargetLoudness() - 3.0f;
    startedLoudness.setTargetLoudness (workingTargetLoudness);
    notifyEngine (startedLoudness);

    // The source lists are left empty on purpose. Only modifications are stored, so the state of
    // the started clip has to come back through its modification.
    const std::vector<PluginARAAudioSourceRef> noSources;
    const std::vector<const char*> noSourceIDs;
    const auto storeFilter = makeARAStoreObjectsFilter (noSources, document.audioModificationRefs);
    const std::vector<const char*> restoreModificationIDs (std::begin (modificationIDs), std::end (modificationIDs));
    const auto restoreFilter = makeARARestoreObjectsFilter (noSourceIDs, restoreModificationIDs);
    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (document.store (archive, &storeFilter), "document.store(archive, storeFilter)");
    // Stops the clip after the archive is written. The stage and the target loudness now both
    // differ from what was saved, so the checks below cannot pass without the restore.
    stopARATargets (processor, { startedRegion });
    startedLoudness.setTargetLoudness (workingTargetLoudness + 6.0f);
    LOUDNESS_ARA_TEST_EXPECT (startedRegion->getARATargetStage() == ARA_TARGET_STAGE_NONE,
                              "startedRegion->getARATargetStage() == ARA_TARGET_STAGE_NONE");
    
    LOUDNESS_ARA_TEST_EXPECT (document.restore (archive, &restoreFilter), "document.restore(archive, restoreFilter)");
    // Saved as started and not frozen, the clip must come back in that same stage, and its
    // modification with it.
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTargets[1]->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED,
                              "audioModificationTargets[1]->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED");
    LOUDNESS_ARA_TEST_EXPECT (startedRegion->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED,
                              "startedRegion->getARATargetStage() == ARA_TARGET_STAGE_REQUESTED");
    LOUDNESS_ARA_TEST_EXPECT (std::abs (startedLoudness.getTargetLoudness() - workingTargetLoudness) < 1.0e-3f,
                              "std::abs(startedLoudness->getTargetLoudness() - workingTargetLoudness) < 1.0e-3f");
    // The restored clip must also get its audio back without being started again.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ startedRegion }), "waitUntilARATargetsReady({ startedRegion })");
    LOUDNESS_ARA_TEST_EXPECT (startedRegion->getAudioFile().isFileLoaded(), "startedRegion->getAudioFile()->isFileLoaded()");

    // The modifications are not in playedTargets, so they give up the processor in a loop of their
    // own, before the scene and its processor are destroyed.
    for (auto* modification : audioModificationTargets)
        modification->removePlaybackOwner (&processor, nullptr);
    for (auto* target : playedTargets)
        target->removePlaybackOwner (&processor, nullptr);
}
