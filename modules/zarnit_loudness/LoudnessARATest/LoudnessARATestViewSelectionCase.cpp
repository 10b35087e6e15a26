/*
 * Drives three plugin instances bound to one ARA document and checks which clip, track and source
 * each holds after the host selects clips in its editor. A small scene of clips on two tracks is
 * built first, and two of the instances then get clips in their playback renderers while the third
 * gets none. Every host selection goes through the ARA editor view interface, is read back from
 * the instance's own view and is then offered to the processor. The checks run in sequence on the
 * same instances, so each one starts from the selection the previous steps left behind.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/LoudnessARATest/ARATestCaseSupport.h"
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"

#include <algorithm>
#include <array>

namespace
{

// One row per clip in the scene. The row index also serves as the index into the tokens, the
// playback region refs and the targets, so reordering rows changes what every later check means.
struct ViewClip
{
    const char* name;
    double playbackStart;
    bool onBackingTrack;
};
// Starts lie 10 seconds apart and clips last at most 1 second, so no two overlap. Two clips share
// the lead track and one sits alone on the other, which lets the checks tell a change of clip from
// a change of track.
constexpr std::array<ViewClip, 3> viewClips { { { "Verse 1", 0.0, false }, { "Verse 2", 10.0, false }, { "Harmony", 20.0, true } } };
} // namespace

void LoudnessARATest::runARAViewSelectionTest()
{
    ARATestAudioSourceHost audioSourceHost;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, getARADrumLoopFile (false)),
                              "audioSourceHost.open(m_formatManager, getARADrumLoopFile(false))");
    // Locals are destroyed in reverse order, so the processors declared here are still alive while
    // the document goes away.
    LoudnessAudioProcessor editorProcessor ("ZarnitTest");
    LoudnessAudioProcessor trackProcessor ("ZarnitTest");
    LoudnessAudioProcessor itemProcessor ("ZarnitTest");
    // The host references outlive the document that destroys their objects.
    LoudnessARATestDocument::HostToken backingTrackToken;
    std::array<LoudnessARATestDocument::HostToken, viewClips.size()> clipTokens;
    LoudnessARATestDocument document ("ARA View Selection Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    LOUDNESS_ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                              "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // This instance gets the editor roles only; the other two get all roles and are given clips to
    // render further down.
    const auto* editorInstance = editorProcessor.bindToARA (documentControllerRef, editorRoles, editorRoles);
    const auto* trackInstance = trackProcessor.bindToARA (documentControllerRef, allRoles, allRoles);
    const auto* itemInstance = itemProcessor.bindToARA (documentControllerRef, allRoles, allRoles);
    LOUDNESS_ARA_TEST_EXPECT (editorInstance != nullptr && trackInstance != nullptr && itemInstance != nullptr,
                              "editorInstance != nullptr && trackInstance != nullptr && itemInstance != nullptr");

    const auto sourceProperties = audioSourceHost.getProperties ("ARA View Selection Source", "zarnit-ara-view-selection-source");
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                        "ARA View Selection Modification",
                                                                        "zarnit-ara-view-selection-modification" };
    // Caps the clips at one second but never runs past the source: 24000 samples at 48000 Hz would
    // give 0.5.
    const double clipLength = std::min (1.0, (double) audioSourceHost.sampleCount / audioSourceHost.sampleRate);
    // Used to create the clips and again at the end to move one. Only the track differs between
    // two calls with the same index, so the update there is purely a move.
    const auto clipProperties = [&] (size_t index, PluginARARegionSequenceRef track)
    {
        auto properties = makeARAPlaybackRegionProperties (viewClips[index].name, 0.0, clipLength, viewClips[index].playbackStart);
        properties.regionSequenceRef = track;
        return properties;
    };
    // Track 0 is the lead and track 1 the additional one, so the three clips yield { 0, 0, 1 }.
    std::vector<size_t> clipTracks;
    for (const auto& viewClip : viewClips)
        clipTracks.push_back (viewClip.onBackingTrack ? 1 : 0);
    createARATrackScene (document, audioSourceHost, "ARA View Selection Context", "Lead Vocal", sourceProperties, { "Backing Vocal" },
                         &backingTrackToken, modificationProperties, clipTracks, clipProperties, clipTokens.data());
    // This list holds the additional tracks without the lead, so the backing track is at index 0
    // here although clipTracks calls it 1.
    const auto backingTrackRef = document.regionSequenceRefs.empty() ? nullptr : document.regionSequenceRefs[0];
    const bool created = std::none_of (document.playbackRegionRefs.begin(), document.playbackRegionRefs.end(),
                                       [] (auto ref) { return ref == nullptr; });
    LOUDNESS_ARA_TEST_EXPECT (created, "created");

    auto* controller = PluginARADocumentController::fromRef (documentControllerRef);
    const auto sceneClips = findARASceneTargets (document).playbackRegions;
    // Needs at least three regions, in the order of viewClips, because the checks compare clips[i]
    // with what selecting index i produced.
    std::array<LoudnessARATarget*, viewClips.size()> clips { sceneClips[0], sceneClips[1], sceneClips[2] };
    LoudnessARATarget* leadTrack = dynamic_cast<LoudnessARARegionSequence*> (controller->getRegionSequence (document.regionSequenceRef));
    LoudnessARATarget* backingTrack = dynamic_cast<LoudnessARARegionSequence*> (controller->getRegionSequence (backingTrackRef));
    LoudnessARATarget* audioSource = dynamic_cast<LoudnessARAAudioSource*> (controller->getAudioSource (document.audioSourceRef));

    // Three situations result: the track instance renders clips 0 and 1, the item instance only
    // clip 0, and the editor instance none.
    trackProcessor.getPlaybackRenderer()->addPlaybackRegion (document.playbackRegionRefs[0]);
    trackProcessor.getPlaybackRenderer()->addPlaybackRegion (document.playbackRegionRefs[1]);
    itemProcessor.getPlaybackRenderer()->addPlaybackRegion (document.playbackRegionRefs[0]);
    // The renderers let go of the clips before the document destroys them.
    struct RemoveClips
    {
        LoudnessAudioProcessor& trackProcessor;
        LoudnessAudioProcessor& itemProcessor;
        LoudnessARATestDocument& document;
        // Being a destructor, this also runs on an early return. The guard is declared after the
        // processors and the document, so it is destroyed before them and its references are still
        // valid.
        ~RemoveClips()
        {
            trackProcessor.getPlaybackRenderer()->removePlaybackRegion (document.playbackRegionRefs[1]);
            trackProcessor.getPlaybackRenderer()->removePlaybackRegion (document.playbackRegionRefs[0]);
            itemProcessor.getPlaybackRenderer()->removePlaybackRegion (document.playbackRegionRefs[0]);
        }
    } removeClips { trackProcessor, itemProcessor, document };

    // The host selects the clips at the indices in its editor; the instance takes what its view
    // then holds.
    const auto select = [&document] (LoudnessAudioProcessor& processor, const PluginARAPlugInExtensionInstance* instance,
                                     std::initializer_list<size_t> indices)
    {
        std::vector<PluginARAPlaybackRegionRef> refs;
        for (auto index : indices)
            refs.push_back (document.playbackRegionRefs[index]);
        // The struct only points into refs, which has to stay alive through the notification. An
        // empty selection is sent as count 0 with a null pointer, and no region sequences are
        // selected in any case.
        const PluginARAViewSelectionProperties selection { sizeof (PluginARAViewSelectionProperties), (int64_t) refs.size(),
                                                           refs.empty() ? nullptr : refs.data(), 0, nullptr };
        instance->editorViewInterface->notifySelection (instance->editorViewRef, &selection);
        std::vector<LoudnessARAPlaybackRegion*> regions;
        for (auto* region : processor.getEditorView()->getViewSelection().playbackRegions)
            regions.push_back (dynamic_cast<LoudnessARAPlaybackRegion*> (region));
        // True means the instance took a clip from the selection, false that it kept what it had.
        return processor.selectFromARAViewSelection (regions, nullptr);
    };

    // With no clips of its own to render, the instance takes the first one listed, clip 2 rather
    // than clip 0, and the track and source targets follow that clip.
    LOUDNESS_ARA_TEST_EXPECT (select (editorProcessor, editorInstance, { 2, 0 }), "select(editorProcessor, editorInstance, { 2, 0 })");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, backingTrack);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_AUDIO_SOURCE, audioSource);

    // Deselecting everything in the host leaves the last target in place.
    LOUDNESS_ARA_TEST_EXPECT (! select (editorProcessor, editorInstance, {}), "!select(editorProcessor, editorInstance, {})");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);

    // The user's own choice, then the host repeats the selection it made before.
    editorProcessor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, clips[0], nullptr);
    // The same { 2, 0 } as the last non-empty selection is no news, so clip 0, chosen by the user,
    // stays.
    LOUDNESS_ARA_TEST_EXPECT (! select (editorProcessor, editorInstance, { 2, 0 }), "!select(editorProcessor, editorInstance, { 2, 0 })");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[0]);

    // A selection that differs from the previous one does override the user's choice, and the
    // track target moves back to the lead.
    LOUDNESS_ARA_TEST_EXPECT (select (editorProcessor, editorInstance, { 1 }), "select(editorProcessor, editorInstance, { 1 })");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[1]);
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, leadTrack);

    // Clip 2 comes first but is not in this instance's renderer, so it is skipped and clip 1 is
    // taken. Clip 2 alone then leaves nothing to take.
    LOUDNESS_ARA_TEST_EXPECT (select (trackProcessor, trackInstance, { 2, 1 }), "select(trackProcessor, trackInstance, { 2, 1 })");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (trackProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[1]);
    LOUDNESS_ARA_TEST_EXPECT (! select (trackProcessor, trackInstance, { 2 }), "!select(trackProcessor, trackInstance, { 2 })");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (trackProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[1]);

    itemProcessor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, clips[2], nullptr);
    // Clip 0 is the only clip this instance renders, and selecting it in the host does not
    // displace the target set by hand.
    LOUDNESS_ARA_TEST_EXPECT (! select (itemProcessor, itemInstance, { 0 }), "!select(itemProcessor, itemInstance, { 0 })");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);

    // The user picks clip 0 again; the host moves the clip it selected last to the other track.
    editorProcessor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, clips[0], nullptr);
    // ARA accepts property updates only inside an editing cycle, hence the wrapper.
    document.edit ([&]
    {
        const auto properties = clipProperties (1, backingTrackRef);
        documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef, document.playbackRegionRefs[1], &properties);
    });
    // The host last selected { 1 } for this instance. Its new track does not make the repeat count
    // as a new selection, so clip 0 stays.
    LOUDNESS_ARA_TEST_EXPECT (! select (editorProcessor, editorInstance, { 1 }), "!select(editorProcessor, editorInstance, { 1 })");
    LOUDNESS_ARA_TEST_EXPECT_SELECTION (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[0]);
}
