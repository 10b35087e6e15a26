/*
 * Checks that a processor lets go of ARA objects that the host destroys while the processor lives
 * on. One case destroys the whole document under a prepared processor, the other destroys a single
 * clip while two renderers still list it. Both first establish that the targets are found, then
 * destroy, then expect null or empty lookups and a return to the processor's own engine. The local
 * objects are declared so that the source host outlives the document that reads from it.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"

#include <memory>
#include <utility>

namespace
{
// Given as the third argument of bindToARA, where the first case passes allRoles. The second case
// splits the roles between two processors, with the track side taking just this one.
constexpr uint32_t playbackRendererRole = 1;

} // namespace

// Destroys the document before the processor bound to it, the reverse of the usual teardown.
void LoudnessARATest::runARADocumentDestroyedFirstTest()
{
    ARATestAudioSourceHost audioSourceHost;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, getARADrumLoopFile (false)),
                              "audioSourceHost.open(m_formatManager, getARADrumLoopFile(false))");
    LoudnessAudioProcessor processor ("ZarnitTest");
    // Held by pointer so that it can be destroyed in the middle of the function. The reference
    // below dangles after the reset and is not used past that point.
    auto ownedDocument = std::make_unique<LoudnessARATestDocument> ("ARA Document Destroyed First Document");
    auto& document = *ownedDocument;
    LOUDNESS_ARA_TEST_EXPECT (document.interfaceStruct != nullptr && document.documentControllerRef != nullptr,
                              "document.interfaceStruct != nullptr && document.documentControllerRef != nullptr");

    const bool bound = processor.bindToARA (document.documentControllerRef, allRoles, allRoles) != nullptr;
    // The later null check on getARADocument means something only if a document was there to begin
    // with.
    LOUDNESS_ARA_TEST_EXPECT (bound && processor.getARADocument() != nullptr, "bound && processor.getARADocument() != nullptr");

    const auto properties = audioSourceHost.getProperties ("ARA Document Destroyed First Source",
                                                           "zarnit-ara-document-destroyed-first-source");
    const double duration = (double) audioSourceHost.sampleCount / audioSourceHost.sampleRate;
    // The source is created before the clip, because createPlaybackRegion returns without creating
    // anything while audioSourceRef is null.
    document.edit ([&]
    {
        document.createAudioSource ("ARA Document Destroyed First Context", "ARA Document Destroyed First Sequence",
                                    audioSourceHost, properties);
        document.createPlaybackRegion ("ARA Document Destroyed First Clip", duration);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    auto* renderer = processor.getPlaybackRenderer();
    renderer->addPlaybackRegion (document.playbackRegionRef);
    processor.prepareToPlay (audioSourceHost.sampleRate, hostBlockSize);
    // One sequence, one clip and one source were made, so each mode must offer exactly one target.
    // This is the baseline for the empty lists expected later.
    for (auto targetMode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_AUDIO_SOURCE })
        LOUDNESS_ARA_TEST_EXPECT (processor.getARATargets (targetMode).size() == 1, "processor.getARATargets(targetMode).size() == 1");

    // The region leaves the renderer before the document goes, so this case covers the loss of the
    // document alone; the next case leaves the region listed.
    renderer->removePlaybackRegion (document.playbackRegionRef);
    // The document's destructor takes down the remaining model objects and then the controller,
    // while the processor is still prepared for playback.
    ownedDocument.reset();

    // Being bound outlasts the document: isARABound stays true although getARADocument now returns
    // null. Code that needs the document has to check the document itself.
    LOUDNESS_ARA_TEST_EXPECT (processor.isARABound(), "processor.isARABound()");
    LOUDNESS_ARA_TEST_EXPECT (processor.getARADocument() == nullptr, "processor.getARADocument() == nullptr");
    for (auto targetMode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_AUDIO_SOURCE })
        LOUDNESS_ARA_TEST_EXPECT (processor.getARATargets (targetMode).empty(), "processor.getARATargets(targetMode).empty()");
    LOUDNESS_ARA_TEST_EXPECT (processor.findRenderedARAClip() == nullptr && processor.getARATargetAttached() == nullptr,
                              "processor.findRenderedARAClip() == nullptr && processor.getARATargetAttached() == nullptr");
    // With no target left, the processor must fall back to its own loudness engine and not keep a
    // pointer into a destroyed target.
    LOUDNESS_ARA_TEST_EXPECT (processor.getEngine() == &processor.getLoudness(), "processor.getEngine() == &processor.getLoudness()");
    LOUDNESS_ARA_TEST_EXPECT (! processor.isARATargetTaskRunning(), "!processor.isARATargetTaskRunning()");
    processor.releaseResources();
}

// Destroys a clip that a playback renderer and an editor renderer both still list, then prepares
// the track processor again to show that no trace of the clip is picked up.
void LoudnessARATest::runARAClipDestroyedInRendererTest()
{
    ARATestAudioSourceHost audioSourceHost;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, getARADrumLoopFile (false)),
                              "audioSourceHost.open(m_formatManager, getARADrumLoopFile(false))");
    LoudnessAudioProcessor trackProcessor ("ZarnitTest");
    LoudnessAudioProcessor editorProcessor ("ZarnitTest");
    LoudnessARATestDocument document ("ARA Clip Destroyed In Renderer Document");
    LOUDNESS_ARA_TEST_EXPECT (document.interfaceStruct != nullptr && document.documentControllerRef != nullptr,
                              "document.interfaceStruct != nullptr && document.documentControllerRef != nullptr");

    bool bound = trackProcessor.bindToARA (document.documentControllerRef, allRoles, playbackRendererRole) != nullptr;
    // The && skips the second bind when the first has failed, so bound is true only if both
    // processors are attached.
    bound = bound && editorProcessor.bindToARA (document.documentControllerRef, allRoles, editorRoles) != nullptr;
    LOUDNESS_ARA_TEST_EXPECT (bound, "bound");

    const PluginARAAudioSourceProperties properties { sizeof (PluginARAAudioSourceProperties),
                                                      "ARA Clip Destroyed In Renderer Source",
                                                      "zarnit-ara-clip-destroyed-in-renderer-source",
                                                      audioSourceHost.sampleCount,
                                                      audioSourceHost.sampleRate,
                                                      audioSourceHost.channelCount,
                                                      false };
    // The cast makes this a floating-point division; a clip of 66150 samples at 44100 Hz lasts 1.5
    // seconds.
    const double duration = (double) audioSourceHost.sampleCount / audioSourceHost.sampleRate;
    document.edit ([&]
    {
        document.createAudioSource ("ARA Clip Destroyed In Renderer Context", "ARA Clip Destroyed In Renderer Sequence",
                                    audioSourceHost, properties);
        document.createPlaybackRegion ("ARA Clip Destroyed In Renderer Clip", duration);
    });
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    auto* controller = PluginARADocumentController::fromRef (document.documentControllerRef);
    // Converted to the base type LoudnessARATarget so that it can be compared with the pointers
    // the processor returns. After the clip is destroyed this pointer dangles and is no longer
    // used.
    LoudnessARATarget* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (controller->getPlaybackRegion (document.playbackRegionRef));
    auto* trackRenderer = trackProcessor.getPlaybackRenderer();
    auto* editorRenderer = editorProcessor.getEditorRenderer();
    trackRenderer->addPlaybackRegion (document.playbackRegionRef);
    editorRenderer->addPlaybackRegion (document.playbackRegionRef);

    trackProcessor.prepareToPlay (audioSourceHost.sampleRate, hostBlockSize);
    // Shows that the track processor really was attached to this clip, without which the null
    // checks after the teardown would prove nothing.
    LOUDNESS_ARA_TEST_EXPECT (trackProcessor.findRenderedARAClip() == clip && trackProcessor.getARATargetAttached() == clip,
                              "trackProcessor.findRenderedARAClip() == clip && trackProcessor.getARATargetAttached() == clip");
    // Playback is stopped before the host edits the model; the renderers' region lists are
    // deliberately left as they are.
    trackProcessor.releaseResources();

    // The host tears the clip's chain down while both renderers still list the clip.
    document.edit ([&]
    {
        const auto controllerRef = document.documentControllerRef;
        // Objects go in the order clip, modification, source, so nothing is destroyed before what
        // depends on it. std::exchange nulls each member as its ref is handed over, which keeps
        // the document's destructor from destroying the same object twice. The sequence and the
        // context remain and are left to that destructor.
        document.interfaceStruct->destroyPlaybackRegion (controllerRef, std::exchange (document.playbackRegionRef, nullptr));
        document.interfaceStruct->destroyAudioModification (controllerRef, std::exchange (document.audioModificationRef, nullptr));
        document.interfaceStruct->destroyAudioSource (controllerRef, std::exchange (document.audioSourceRef, nullptr));
    });

    // Nobody called removePlaybackRegion, so the lists can be empty only because destroying the
    // clip removed it from both renderers.
    LOUDNESS_ARA_TEST_EXPECT (trackRenderer->getPlaybackRegions().empty() && editorRenderer->getPlaybackRegions().empty(),
                              "trackRenderer->getPlaybackRegions().empty() && editorRenderer->getPlaybackRegions().empty()");
    LOUDNESS_ARA_TEST_EXPECT (trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr,
                              "trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr");
    LOUDNESS_ARA_TEST_EXPECT (trackProcessor.getEngine() == &trackProcessor.getLoudness(),
                              "trackProcessor.getEngine() == &trackProcessor.getLoudness()");

    // Preparing looks for a target afresh, so a leftover entry for the destroyed clip would show
    // up here.
    trackProcessor.prepareToPlay (audioSourceHost.sampleRate, hostBlockSize);
    LOUDNESS_ARA_TEST_EXPECT (trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr,
                              "trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr");
    trackProcessor.releaseResources();
}
