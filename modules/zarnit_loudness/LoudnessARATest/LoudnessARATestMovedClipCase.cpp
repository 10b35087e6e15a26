/*
 * Checks how the target selections of two processor instances follow clips that are moved between
 * tracks, destroyed and created again. One instance has a playback renderer that plays the second
 * clip and takes its selection from it; the other has editor roles alone and picks its own. Host
 * edits go through the document, whose change notice reaches a listener that refreshes its
 * processor's selections, and the expectations read the result. The steps build on each other:
 * where one step leaves a clip or a selection is the starting point of the next.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/LoudnessARATest/ARATestCaseSupport.h"
#include "zarnit_loudness/LoudnessARATest/ARATargetsListener.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"

#include <algorithm>
#include <array>

namespace
{
constexpr const char* movedClipNames[] = { "Verse 1", "Verse 2", "Harmony" };
constexpr double clipSpacingSeconds = 10.0;

// The open editors the case plays: each processor counts one and refreshes its selections on
// every change of the target lists. Undone on every way out, before the listeners go.
struct OpenEditors
{
    // Entries at the same index belong together; neither array owns what it points to, so
    // processors and listeners must outlive this object.
    std::array<LoudnessAudioProcessor*, 2> processors;
    std::array<ARATargetsListener*, 2> listeners;
    bool open = false;

    void openAll()
    {
        for (size_t index = 0; index < processors.size(); ++index)
        {
            auto& processor = *processors[index];
            // The callback stays set after closing and holds a reference to the processor;
            // removing the listener is what stops the document from calling it.
            listeners[index]->onTargetsChanged = [&processor] { processor.refreshARATargetSelections (nullptr); };
            ++processor.openEditorCount;
            // The first refresh is explicit, because the listener is added after it and reports
            // later changes.
            processor.refreshARATargetSelections (nullptr);
            processor.getARADocument()->addARADocumentListener (listeners[index]);
        }
        open = true;
    }
    void closeAll()
    {
        // Clears the flag and tests its old value in one step, so a second call, such as the
        // destructor's after an explicit close, cannot lower the editor counts twice.
        if (! std::exchange (open, false))
            return;
        for (size_t index = 0; index < processors.size(); ++index)
        {
            if (auto* document = processors[index]->getARADocument())
                document->removeARADocumentListener (listeners[index]);
            --processors[index]->openEditorCount;
        }
    }
    ~OpenEditors() { closeAll(); }
};
} // namespace

void LoudnessARATest::runARAMovedClipTest()
{
    ARATestAudioSourceHost audioSourceHost;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, getARADrumLoopFile (false)),
                              "audioSourceHost.open(m_formatManager, getARADrumLoopFile(false))");
    LoudnessAudioProcessor itemProcessor ("ZarnitTest");
    LoudnessAudioProcessor editorProcessor ("ZarnitTest");
    // The host references outlive the document that destroys their objects.
    std::array<LoudnessARATestDocument::HostToken, 2> trackTokens;
    // Three tokens go to the clips of the scene; the fourth is kept for the clip created near the
    // end, which gets a host reference of its own.
    std::array<LoudnessARATestDocument::HostToken, 4> clipTokens;
    LoudnessARATestDocument document ("ARA Moved Clip Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    LOUDNESS_ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                              "documentControllerInterface != nullptr && documentControllerRef != nullptr");
    bool bound = itemProcessor.bindToARA (documentControllerRef, allRoles, allRoles) != nullptr;
    bound = bound && editorProcessor.bindToARA (documentControllerRef, editorRoles, editorRoles) != nullptr;
    LOUDNESS_ARA_TEST_EXPECT (bound, "bound");

    const auto sourceProperties = audioSourceHost.getProperties ("ARA Moved Clip Source", "zarnit-ara-moved-clip-source");
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                        "ARA Moved Clip Modification",
                                                                        "zarnit-ara-moved-clip-modification" };
    // At most one second, or the whole file if it is shorter, so the clips stay well inside their
    // ten-second spacing and do not overlap.
    const double clipLength = std::min (1.0, (double) audioSourceHost.sampleCount / audioSourceHost.sampleRate);
    // Name, length and start do not depend on the track: index 2 gives Harmony at 20 seconds
    // whichever track is passed.
    const auto clipProperties = [clipLength] (size_t index, PluginARARegionSequenceRef track)
    {
        auto properties = makeARAPlaybackRegionProperties (movedClipNames[index], 0.0, clipLength, (double) index * clipSpacingSeconds);
        properties.regionSequenceRef = track;
        return properties;
    };
    // The list 0, 0, 1 puts the first two clips on the lead track and the third on the first of
    // the added tracks, Backing Vocal.
    createARATrackScene (document, audioSourceHost, "ARA Moved Clip Context", "Lead Vocal", sourceProperties,
                         { "Backing Vocal", "Vocal Bus" }, trackTokens.data(), modificationProperties, { 0, 0, 1 }, clipProperties,
                         clipTokens.data());
    const bool created = std::none_of (document.playbackRegionRefs.begin(), document.playbackRegionRefs.end(),
                                       [] (auto ref) { return ref == nullptr; });
    LOUDNESS_ARA_TEST_EXPECT (created, "created");

    auto* controller = PluginARADocumentController::fromRef (documentControllerRef);
    const auto sceneClips = findARASceneTargets (document).playbackRegions;
    std::array<LoudnessARATarget*, 3> clips { sceneClips[0], sceneClips[1], sceneClips[2] };
    const auto trackOf = [controller] (PluginARARegionSequenceRef ref) -> LoudnessARATarget*
    {
        return dynamic_cast<LoudnessARARegionSequence*> (controller->getRegionSequence (ref));
    };
    const auto leadTrackRef = document.regionSequenceRef;
    const auto backingTrackRef = document.regionSequenceRefs[0];
    auto* leadTrack = trackOf (leadTrackRef);
    auto* backingTrack = trackOf (backingTrackRef);
    auto* busTrack = trackOf (document.regionSequenceRefs[1]);
    LoudnessARATarget* audioSource = dynamic_cast<LoudnessARAAudioSource*> (controller->getAudioSource (document.audioSourceRef));
    // Only the track changes.
    const auto moveClip = [&] (size_t index, PluginARARegionSequenceRef track)
    {
        const auto properties = clipProperties (index, track);
        document.edit ([&]
        {
            documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef, document.playbackRegionRefs[index],
                                                                         &properties);
        });
    };

    ARATargetsListener itemListener, editorListener;
    // Declared after the processors and the document, so the editors are closed while those still
    // exist.
    OpenEditors openEditors { { &itemProcessor, &editorProcessor }, { &itemListener, &editorListener } };
    // Added before the editors open, so their first refresh already finds the clip this instance
    // plays.
    itemProcessor.getPlaybackRenderer()->addPlaybackRegion (document.playbackRegionRefs[1]);
    openEditors.openAll();

    // The instance that plays clip 1 takes its selections from it.
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[1]);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, leadTrack);
    moveClip (1, backingTrackRef);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[1]);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, backingTrack);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_AUDIO_SOURCE, audioSource);
    LOUDNESS_ARA_TEST_EXPECT (itemProcessor.getARATargetAttached() == clips[1], "itemProcessor.getARATargetAttached() == clips[1]");

    // The mode decides which selection gets attached, so it is set first; the attached target then
    // has to follow the clip to its track.
    itemProcessor.setARATargetMode (ARA_TARGET_MODE_REGION_SEQUENCE);
    itemProcessor.attachSelectedARATarget (nullptr);
    moveClip (1, leadTrackRef);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[1]);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, leadTrack);
    LOUDNESS_ARA_TEST_EXPECT (itemProcessor.getARATargetAttached() == leadTrack, "itemProcessor.getARATargetAttached() == leadTrack");

    // The instance without a playback renderer starts from the first targets of the lists.
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[0]);
    editorProcessor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, clips[2], nullptr);
    // Syncing from the clip moves the track selection to Backing Vocal, where clip 2 sits; moving
    // clip 1 there must then leave both selections unchanged.
    editorProcessor.syncARATargetSelections (ARA_TARGET_MODE_PLAYBACK_REGION, nullptr);
    moveClip (1, backingTrackRef);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, backingTrack);
    moveClip (2, leadTrackRef);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, leadTrack);

    // A track chosen on its own stays when the selected clip moves.
    editorProcessor.setARATargetMode (ARA_TARGET_MODE_REGION_SEQUENCE);
    editorProcessor.attachSelectedARATarget (nullptr);
    editorProcessor.setARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE, busTrack, nullptr);
    editorProcessor.syncARATargetSelections (ARA_TARGET_MODE_REGION_SEQUENCE, nullptr);
    // Clip 2 leaves the lead track while the bus track is selected, which separates a chosen track
    // from one that was derived from the clip.
    moveClip (2, backingTrackRef);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, busTrack);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);

    // A destroyed clip is forgotten; a new clip in its place does not take its selection back.
    itemProcessor.setARATargetMode (ARA_TARGET_MODE_PLAYBACK_REGION);
    itemProcessor.attachSelectedARATarget (nullptr);
    // The region leaves the renderer before it is destroyed, so the renderer keeps no reference to
    // a dead object.
    itemProcessor.getPlaybackRenderer()->removePlaybackRegion (document.playbackRegionRefs[1]);
    document.edit ([&]
    {
        // The exchange empties the slot as the clip is destroyed, so no stale reference remains
        // there until the new one is stored.
        documentControllerInterface->destroyPlaybackRegion (documentControllerRef, std::exchange (document.playbackRegionRefs[1], nullptr));
    });
    const auto& clipList = itemProcessor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION);
    // The expected fallback is copied out now, before the new clip can alter the list; with no
    // clips left it is null.
    auto* firstClip = clipList.empty() ? nullptr : clipList.front();
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, firstClip);
    document.edit ([&]
    {
        // Index 1 gives the new clip the old name and its start at 10 seconds, so a selection
        // restored by name or position would be caught below.
        const auto properties = clipProperties (1, leadTrackRef);
        document.playbackRegionRefs[1] = documentControllerInterface->createPlaybackRegion (
            documentControllerRef, document.audioModificationRef, reinterpret_cast<PluginARAPlaybackRegionHostRef> (&clipTokens[3]),
            &properties);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs[1] != nullptr, "document.playbackRegionRefs[1] != nullptr");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, firstClip);
    openEditors.closeAll();
}
