/*
 * Checks that a frozen track follows changes to its clips without losing its frozen state or
 * settings. Two clips on modifications of their own are placed on one track, the track is frozen,
 * and then the second clip is renamed, moved, removed and added back. Each audible edit has to
 * make the track rebuild by itself, and its result becomes the reference for the next edit, so the
 * order of the edits matters. The frozen track is finally stored, stopped and restored from the
 * archive.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <array>
#include <mutex>
#include <sstream>

void LoudnessARATest::runARATrackPlacementEditTest (LoudnessTimingMode timingMode)
{
    // The two timing-mode runs never overlap: the document's persistent IDs are the same in both.
    const auto caseLock = lockARACase (__func__);

    constexpr int blockSize = 1024;
    constexpr size_t clipCount = 2;
    const auto source = openARASceneSource();
    const int clipLength = getARAThirdLength (source);
    // Room for three clip lengths with two clips in it, so the second clip can move without
    // leaving the rendered range. With clips of 44100 samples a render covers 132300.
    const int trackLength = 3 * clipLength;
    ARAScene sceneObjects (*this, "ARA Track Placement Document", source.file);
    // The names refer to the scene's own members, so the scene has to stay alive for the rest of
    // the test.
    auto& [audioSourceHost, processor, document] = sceneObjects;

    const auto sourceProperties = audioSourceHost.getProperties ("ARA Track Placement Source", "zarnit-ara-track-placement-source");
    const char* const clipNames[clipCount] = { "ARA Placement Clip 1", "ARA Placement Clip 2" };
    const char* const modificationIDs[clipCount] = { "zarnit-ara-track-placement-modification-1",
                                                      "zarnit-ara-track-placement-modification-2" };
    const double clipSeconds = clipLength / source.sampleRate;
    auto clipProperties = makeARAThirdsClips (source, clipLength, clipNames[0], clipNames[1]);
    std::array<LoudnessARATestDocument::HostToken, clipCount> modificationTokens, clipTokens;
    // The clip created again later gets a host reference of its own, apart from the one of the
    // removed clip.
    LoudnessARATestDocument::HostToken addedClipToken;
    createARAClipsOnOwnModifications (document, audioSourceHost, "ARA Track Placement Context", "ARA Track Placement Sequence",
                                      sourceProperties, { modificationIDs[0], modificationIDs[1] }, clipProperties, modificationTokens.data(),
                                      clipTokens.data());
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr,
                              "document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr");
    // The clips' track from here on: an update or a new clip names it again.
    for (auto& properties : clipProperties)
        properties.regionSequenceRef = document.regionSequenceRef;

    const auto scene = findARASceneTargets (document);
    auto* audioSourceTarget = scene.audioSource;
    auto* firstClipTarget = scene.playbackRegions.empty() ? nullptr : scene.playbackRegions[0];
    auto* regionSequenceTarget = scene.regionSequence;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr && regionSequenceTarget != nullptr,
                              "audioSourceTarget != nullptr && regionSequenceTarget != nullptr");
    const auto& modificationTargets = scene.audioModifications;

    const std::vector<LoudnessARATarget*> playedTargets { audioSourceTarget, firstClipTarget, regionSequenceTarget };
    // Makes the processor a playback owner of these targets; the loops at the end of the test undo
    // that.
    playARAScene (processor, document, audioSourceTarget, playedTargets, modificationTargets, source.layout, timingMode, source.sampleRate, blockSize,
                  (float) blockSize);

    const auto renderTrack = [&]
    {
        // Asks the track target for its blocks directly, so the comparisons see the track's output
        // without the processor's own block handling around it.
        return renderInBlocks (source.channelCount, trackLength, blockSize,
                               [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                               { regionSequenceTarget->renderBlock (&processor, block, position, nullptr); });
    };
    const auto getSettings = [] (LoudnessARATarget* target)
    { return std::array<float, 2> { target->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), 0.0f }; };

    startARATargetWhenReady (processor, regionSequenceTarget);
    commitARATarget (processor, regionSequenceTarget);
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");
    // The settings at the moment of the freeze; a rebuild must process with these and not fall
    // back to others.
    const auto frozenSettings = getSettings (regionSequenceTarget);
    const auto firstRender = renderTrack();

    // The track stays frozen through an edit of its clips, rebuilds, and a new freeze gives the rebuild.
    const auto expectTrackEdit = [&] (const std::string& label, const juce::AudioBuffer<float>& before)
    {
        // This check and the next come before the wait, because they are about the time in which
        // the rebuild may still be running.
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState(), label + " keeps the track frozen");
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isShownFrozen(), label + " shows the track frozen while it rebuilds");
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
        LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");
        const auto settings = getSettings (regionSequenceTarget);
        std::ostringstream message;
        message << label << " keeps the track's settings: " << settings[0] << ", " << settings[1] << " (frozen with "
                << frozenSettings[0] << ", " << frozenSettings[1] << ")";
        LOUDNESS_ARA_TEST_EXPECT (settings == frozenSettings, message.str());
        auto rebuilt = renderTrack();
        // Proves that the edit reached the audio: an old frozen render that simply stayed loaded
        // would be ready and current too, but equal to before.
        expectRenderDiffers (rebuilt, 0, before, trackLength, label + " rebuilt render versus the render before the edit", 0.01f);
        // The plain commit is enough, as the wait above has already seen the track ready.
        commitARATarget (processor, regionSequenceTarget);
        expectRenderMatches (renderTrack(), 0, rebuilt, trackLength, label + " frozen again versus rebuilt render");
        // Handed back so that the next edit is compared with the state it started from.
        return rebuilt;
    };
    const auto sendSecondClip = [&] (const PluginARAPlaybackRegionProperties& properties)
    {
        // An edit of the host's document, as a real host would send it; the reference is looked up
        // at each call because the clip is replaced later.
        document.edit ([&]
        { document.interfaceStruct->updatePlaybackRegionProperties (document.documentControllerRef, document.playbackRegionRefs[1], &properties); });
    };

    // A new name changes nothing audible.
    auto renamed = clipProperties[1];
    // Changed in a copy, so the properties sent later still carry the first name.
    renamed.name = "ARA Placement Clip 2 renamed";
    sendSecondClip (renamed);
    // Checked without a wait: a rename must not even begin a rebuild.
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent(),
                              "regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent()");
    const float renamePeak = getRenderDelta (renderTrack(), 0, firstRender, trackLength).peak;
    // Exactly zero, with no tolerance, because the same frozen audio must be played again.
    LOUDNESS_ARA_TEST_EXPECT (renamePeak == 0.0f, "renamed clip keeps the track's frozen render: peakDelta=" + std::to_string (renamePeak));

    // From the second slot to the third. With one-second clips it now plays from 2 to 3 seconds
    // and ends where the render ends.
    clipProperties[1].startInPlaybackTime = 2.0 * clipSeconds;
    sendSecondClip (clipProperties[1]);
    const auto movedRender = expectTrackEdit ("moved clip", firstRender);

    document.edit ([&] { document.interfaceStruct->destroyPlaybackRegion (document.documentControllerRef, document.playbackRegionRefs[1]); });
    // The reference is dead after the destroy call; it stays null until the clip is created again.
    document.playbackRegionRefs[1] = nullptr;
    const auto removedRender = expectTrackEdit ("removed clip", movedRender);

    // Back to the second slot, which is what allows the comparison with the very first render
    // further down.
    clipProperties[1].startInPlaybackTime = clipSeconds;
    document.edit ([&]
    {
        // The second modification outlived its clip and carries the new one.
        document.playbackRegionRefs[1] = document.interfaceStruct->createPlaybackRegion (
            document.documentControllerRef, document.audioModificationRefs[1], reinterpret_cast<PluginARAPlaybackRegionHostRef> (&addedClipToken),
            &clipProperties[1]);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs[1] != nullptr, "document.playbackRegionRefs[1] != nullptr");
    const auto addedRender = expectTrackEdit ("added clip", removedRender);
    // Moving, removing and adding must leave no trace: the same placement has to give the same
    // audio as before the edits.
    expectRenderMatches (addedRender, 0, firstRender, trackLength, "clip added back at its first placement versus the first frozen render");

    const std::vector<PluginARAAudioSourceRef> sourceRefs { document.audioSourceRef };
    const std::vector<const char*> sourceIDs { sourceProperties.persistentID };
    const std::vector<const char*> modificationIDList (std::begin (modificationIDs), std::end (modificationIDs));
    // Names the source and the modifications but not the track, so the track's frozen state has to
    // travel along with what these objects store.
    const auto storeFilter = makeARAStoreObjectsFilter (sourceRefs, document.audioModificationRefs);
    LoudnessARATestArchive archive;
    LOUDNESS_ARA_TEST_EXPECT (document.store (archive, &storeFilter), "document.store(archive, storeFilter)");
    // Stopping first makes sure that the frozen state seen after the restore comes from the
    // archive and not from the live track.
    stopARATargets (processor, { regionSequenceTarget });
    LOUDNESS_ARA_TEST_EXPECT (! regionSequenceTarget->hasCommittedARAState(), "!regionSequenceTarget->hasCommittedARAState()");

    // Restoring goes by persistent IDs, while storing went by references, so both lists must
    // describe the same objects.
    const auto restoreFilter = makeARARestoreObjectsFilter (sourceIDs, modificationIDList);
    LOUDNESS_ARA_TEST_EXPECT (document.restore (archive, &restoreFilter), "document.restore(archive, restoreFilter)");
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    LOUDNESS_ARA_TEST_EXPECT (regionSequenceTarget->hasCommittedARAState() && regionSequenceTarget->isCommitCurrent(),
                              "reopened track is frozen");
    expectRenderMatches (renderTrack(), 0, addedRender, trackLength, "reopened track versus the render before saving");

    // Undoes the ownership given when the scene was played, while the targets and the processor
    // still exist.
    for (auto* modification : modificationTargets)
        modification->removePlaybackOwner (&processor, nullptr);
    for (auto* target : playedTargets)
        target->removePlaybackOwner (&processor, nullptr);
}
