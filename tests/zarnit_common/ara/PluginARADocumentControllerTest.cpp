/*
 * Drives a plug-in document controller through the host's function table and checks what reaches
 * the model. Edits run inside document->edit, which brackets them with the begin and end calls.
 * Model objects write their notifications into the shared ARAEventLog, and a test takes the log
 * after a phase so that the next comparison sees new events alone. The cases cover a whole
 * session, refused calls, teardown by the controller itself, queued content notices, and renderers
 * and views that hold on to model objects. The log and the behaviour hooks are process-wide, so
 * the fixture resets them before each test.
 */
#include "RecordingARAFactory.h"

#include "support/JuceMessageThread.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

namespace
{
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The document is built by its member initialiser, before the constructor body runs, so the reset
// in the body also discards whatever was logged during that construction. The model starts empty;
// a test calls createDocument() when it wants objects.
struct ARASession : ::testing::Test
{
    ARASession()
    {
        RecordingARABehaviour::reset();
        host.sampleCount = 48000;
        host.sampleRate = 48000.0;
        host.channelCount = 2;
        // The host is described before its properties are asked for. Tests copy this struct and
        // alter the copy.
        sourceProperties = host.getProperties ("Drums", "drums-id");
    }

    // Dereferences without a null check, so it may be used only while the controller is alive.
    PluginARADocumentController& controller() { return *PluginARADocumentController::fromRef (document->documentControllerRef); }

    // A source "Drums" with a modification and a region "Clip" on "Track A" of "Song", and an
    // empty "Track B".
    void createDocument()
    {
        // The order matters: createAudioSource also makes the musical context and "Track A", and
        // "Track B" needs that context's reference.
        document->edit ([this] {
            document->createAudioSource ("Song", "Track A", host, sourceProperties);
            const PluginARARegionSequenceProperties second { sizeof (PluginARARegionSequenceProperties), "Track B", 1,
                                                             document->musicalContextRef, nullptr };
            // "Track B" becomes element 0 of regionSequenceRefs, while "Track A" stays in
            // regionSequenceRef. Tests rely on this when they move the region or destroy the empty
            // track.
            document->regionSequenceRefs.push_back (document->interfaceStruct->createRegionSequence (
                document->documentControllerRef, reinterpret_cast<PluginARARegionSequenceHostRef> (&secondSequenceToken), &second));
            document->createPlaybackRegion ("Clip", 1.0);
        });
    }

    // Describes a region one second long. With start 2.0 at 48000 Hz it covers samples 96000 to
    // 144000.
    PluginARAPlaybackRegionProperties regionProperties (PluginARARegionSequenceRef sequence, double start) const
    {
        return { sizeof (PluginARAPlaybackRegionProperties), 0, 0.0, 1.0, start, 1.0, nullptr, sequence, "Clip", nullptr };
    }

    // Members are destroyed in reverse order, so the host, the properties and the token outlive
    // the document that was given references to them.
    ARATestAudioSourceHost host;
    PluginARAAudioSourceProperties sourceProperties {};
    LoudnessARATestDocument::HostToken secondSequenceToken;
    // Held in an optional so that a test can destroy the document midway and still read the log.
    // The raw pointer below dangles from then on.
    std::optional<LoudnessARATestDocument> documentStorage { std::in_place, "Session", getRecordingARAFactory() };
    LoudnessARATestDocument* document = &*documentStorage;
};
} // namespace

TEST_F (ARASession, NotifiesOneHostSessionInTheDocumentedOrder)
{
    ASSERT_NE (document->documentControllerRef, nullptr);
    createDocument();
    // Each object is announced by its parent. The region has two parents, so it is announced
    // twice, first by the sequence and then by the modification.
    EXPECT_THAT (ARAEventLog::get().take(),
                 ElementsAre ("begin editing", "document +context Song", "document +sequence Track A", "document +source Drums",
                              "document +sequence Track B", "source Drums +modification Clip", "sequence Track A +region Clip",
                              "modification Clip +region Clip", "end editing"));

    // The region moves to the other track and two seconds later.
    document->edit ([this] {
        // Element 0 is "Track B", so this one update changes both the parent and the start time.
        const auto moved = regionProperties (document->regionSequenceRefs[0], 2.0);
        document->interfaceStruct->updatePlaybackRegionProperties (document->documentControllerRef, document->playbackRegionRef, &moved);
    });
    // The change of sequence falls between the "will" and "did" notices, so a listener already
    // finds the new track in the second one.
    EXPECT_THAT (ARAEventLog::get().take(),
                 ElementsAre ("begin editing", "will update region Clip to Clip", "sequence Track A -region Clip",
                              "sequence Track B +region Clip", "did update region Clip on Track B", "end editing"));
    auto* region = controller().getPlaybackRegion (document->playbackRegionRef);
    EXPECT_EQ (region->getSampleRange (48000.0), juce::Range<int64_t> (96000, 144000));
    EXPECT_THAT (controller().getRegionSequence (document->regionSequenceRef)->getPlaybackRegions(), IsEmpty());

    document->edit ([this] {
        // A copy is changed, which leaves the fixture's properties at 48000 samples.
        auto longer = sourceProperties;
        longer.sampleCount = 96000;
        document->interfaceStruct->updateAudioSourceProperties (document->documentControllerRef, document->audioSourceRef, &longer);
    });
    EXPECT_THAT (ARAEventLog::get().take(), ElementsAre ("begin editing", "will update source Drums to 96000",
                                                         "did update source Drums at 96000", "end editing"));

    // Access ends up enabled on purpose, so that the teardown below has to switch it off first.
    document->enableAudioSourceSamplesAccess (true);
    document->enableAudioSourceSamplesAccess (false);
    document->enableAudioSourceSamplesAccess (true);
    // The last digit is the state of the source when the notice arrives: still the old one in
    // "will", already the new one in "did".
    EXPECT_THAT (ARAEventLog::get().take(),
                 ElementsAre ("will access source Drums 1 while 0", "did access source Drums 1 now 1",
                              "will access source Drums 0 while 1", "did access source Drums 0 now 0",
                              "will access source Drums 1 while 0", "did access source Drums 1 now 1"));

    // The host takes everything down in its order: access, then the objects, children first.
    documentStorage.reset();
    // The removals sit inside an edit cycle, while the access change comes before it. "destroy
    // document" follows "end editing" because the document goes with the controller, after the
    // last cycle has closed.
    EXPECT_THAT (ARAEventLog::get().take(),
                 ElementsAre ("will access source Drums 0 while 1", "did access source Drums 0 now 0", "begin editing",
                              "sequence Track B -region Clip", "modification Clip -region Clip", "destroy region Clip",
                              "source Drums -modification Clip", "destroy modification Clip", "document -source Drums",
                              "destroy source Drums", "document -sequence Track B", "destroy sequence Track B",
                              "document -sequence Track A", "destroy sequence Track A", "document -context Song",
                              "destroy context Song", "end editing", "destroy document"));
}

// Refused calls must leave no trace: null for a creation, no notification, and a model that still
// holds the same objects.
TEST_F (ARASession, RefusesHostCallsThatWouldBreakTheModel)
{
    const auto* calls = document->interfaceStruct;
    const auto ref = document->documentControllerRef;

    // Outside an edit cycle nothing is made.
    document->createAudioSource ("Song", "Track A", host, sourceProperties);
    EXPECT_EQ (document->musicalContextRef, nullptr);
    EXPECT_EQ (document->audioSourceRef, nullptr);

    createDocument();
    ARAEventLog::get().take();
    auto truncated = sourceProperties;
    // One byte short of the full struct is enough to be refused.
    truncated.structSize = sizeof (PluginARAAudioSourceProperties) - 1;
    // The sequence reference is really the address of a host token, so the controller has to
    // recognise that it is none of its own.
    const auto strayRegion = regionProperties (reinterpret_cast<PluginARARegionSequenceRef> (&secondSequenceToken), 0.0);
    PluginARAAudioSourceRef sourceFromTruncated = nullptr;
    PluginARAPlaybackRegionRef regionOnStraySequence = nullptr;
    document->edit ([&] {
        sourceFromTruncated = calls->createAudioSource (ref, host.getHostRef(), &truncated);
        regionOnStraySequence = calls->createPlaybackRegion (ref, document->audioModificationRef, nullptr, &strayRegion);
        // The update carries the same stray sequence. If it were applied, the region would lose
        // its place on "Track A".
        calls->updatePlaybackRegionProperties (ref, document->playbackRegionRef, &strayRegion);
        // Parents that still have children stay.
        calls->destroyAudioSource (ref, document->audioSourceRef);
        calls->destroyAudioModification (ref, document->audioModificationRef);
        calls->destroyRegionSequence (ref, document->regionSequenceRef);
        calls->destroyMusicalContext (ref, document->musicalContextRef);
        // References that are none of the controller's objects are ignored.
        calls->destroyPlaybackRegion (ref, reinterpret_cast<PluginARAPlaybackRegionRef> (&host));
    });
    EXPECT_EQ (sourceFromTruncated, nullptr);
    EXPECT_EQ (regionOnStraySequence, nullptr);
    // A refused update does not even send its "will update" notice, so the cycle's own two events
    // stand alone.
    EXPECT_THAT (ARAEventLog::get().take(), ElementsAre ("begin editing", "end editing"));
    EXPECT_NE (controller().getAudioSource (document->audioSourceRef), nullptr);
    EXPECT_NE (controller().getMusicalContext (document->musicalContextRef), nullptr);
    EXPECT_EQ (controller().getPlaybackRegion (document->playbackRegionRef)->getRegionSequence(),
               controller().getRegionSequence (document->regionSequenceRef));

    // A stray controller reference reaches nothing.
    calls->beginEditing (reinterpret_cast<PluginARADocumentControllerRef> (&host));
    EXPECT_THAT (ARAEventLog::get().take(), IsEmpty());
}

// Here the host skips its own cleanup and destroys the controller while objects are left and
// sample access is on.
TEST_F (ARASession, ControllerDestroyedWithObjectsLeftTakesThemDownChildrenFirst)
{
    createDocument();
    document->enableAudioSourceSamplesAccess (true);
    ARAEventLog::get().take();
    document->interfaceStruct->destroyDocumentController (document->documentControllerRef);
    // There is no edit cycle around this teardown. Access is switched off once the source has lost
    // its modification and before the source leaves the document. The sequences go in the order
    // they were created, "Track A" first, unlike in the host's own teardown.
    EXPECT_THAT (ARAEventLog::get().take(),
                 ElementsAre ("sequence Track A -region Clip", "modification Clip -region Clip", "destroy region Clip",
                              "source Drums -modification Clip", "destroy modification Clip",
                              "will access source Drums 0 while 1", "did access source Drums 0 now 0", "document -source Drums",
                              "destroy source Drums", "document -sequence Track A", "destroy sequence Track A",
                              "document -sequence Track B", "destroy sequence Track B", "document -context Song",
                              "destroy context Song", "destroy document"));
    // Nothing is left for the document's own destructor to remove.
    document->interfaceStruct = nullptr;
}

// Notices are queued by the plug-in and handed over when the host calls notifyModelUpdates. The
// counters on the document show what the host received.
TEST_F (ARASession, ContentNoticesWaitForTheHostAndFoldPerObject)
{
    createDocument();
    auto& plugIn = controller();
    auto* source = plugIn.getAudioSource (document->audioSourceRef);
    auto* region = plugIn.getPlaybackRegion (document->playbackRegionRef);
    ASSERT_TRUE (plugIn.acceptsContentNotices());

    // Two notices for the same source with different flags must reach the host as one change,
    // hence the count of 1 below.
    EXPECT_TRUE (plugIn.notifyAudioSourceContentChanged (source, PLUGIN_ARA_CONTENT_EVERYTHING_UNCHANGED));
    EXPECT_TRUE (plugIn.notifyAudioSourceContentChanged (source, PLUGIN_ARA_CONTENT_SIGNAL_UNCHANGED));
    EXPECT_TRUE (plugIn.notifyPlaybackRegionContentChanged (region, 0));
    EXPECT_TRUE (plugIn.notifyAudioModificationContentChanged (region->getAudioModification(), 0));
    // The sum is zero only if none of the three kinds has been delivered early.
    EXPECT_EQ (document->sourceContentChanges + document->regionContentChanges + document->modificationContentChanges, 0);

    document->interfaceStruct->notifyModelUpdates (document->documentControllerRef);
    EXPECT_EQ (document->sourceContentChanges, 1);
    EXPECT_EQ (document->regionContentChanges, 1);
    EXPECT_EQ (document->modificationContentChanges, 1);

    // Delivered once; a notice for an object the host destroys before collecting is dropped.
    plugIn.notifyPlaybackRegionContentChanged (region, 0);
    // The region is destroyed while its second notice is still waiting.
    document->edit ([this] {
        document->interfaceStruct->destroyPlaybackRegion (document->documentControllerRef, document->playbackRegionRef);
    });
    document->playbackRegionRef = nullptr;
    // The pointer now refers to a destroyed region, so the controller has to turn it down without
    // reading through it.
    EXPECT_FALSE (plugIn.notifyPlaybackRegionContentChanged (region, 0));
    document->interfaceStruct->notifyModelUpdates (document->documentControllerRef);
    // The source count shows that the first delivery emptied the queue, the region count that the
    // waiting notice was dropped.
    EXPECT_EQ (document->sourceContentChanges, 1);
    EXPECT_EQ (document->regionContentChanges, 1);
}

// Renderers and views keep plain pointers to model objects, so each destruction has to be passed
// on to them.
TEST_F (ARASession, RenderersAndViewsLetGoOfDestroyedObjects)
{
    createDocument();
    auto& plugIn = controller();
    PluginARAPlaybackRenderer renderer (&plugIn);
    PluginARAEditorRenderer editorRenderer (&plugIn);
    PluginARAEditorView view (&plugIn);
    renderer.addPlaybackRegion (document->playbackRegionRef);
    // The repeated region and the stray reference must both be ignored, which leaves the size of 1
    // checked below.
    renderer.addPlaybackRegion (document->playbackRegionRef);
    renderer.addPlaybackRegion (reinterpret_cast<PluginARAPlaybackRegionRef> (&host));
    editorRenderer.addPlaybackRegion (document->playbackRegionRef);
    editorRenderer.addRegionSequence (document->regionSequenceRefs[0]);
    const PluginARAViewSelectionProperties selection { sizeof (PluginARAViewSelectionProperties), 1, &document->playbackRegionRef,
                                                       1, &document->regionSequenceRefs[0] };
    view.notifySelection (&selection);
    EXPECT_EQ (renderer.getPlaybackRegions().size(), 1u);
    EXPECT_EQ (view.getViewSelection().playbackRegions.size(), 1u);
    // Constructing a renderer with a controller is enough to register it there.
    EXPECT_EQ (plugIn.getPlaybackRenderers(), std::vector<PluginARAPlaybackRenderer*> { &renderer });
    EXPECT_EQ (plugIn.getEditorRenderers(), std::vector<PluginARAEditorRenderer*> { &editorRenderer });

    document->edit ([this] {
        const auto calls = document->interfaceStruct;
        calls->destroyPlaybackRegion (document->documentControllerRef, document->playbackRegionRef);
        // "Track B" can be destroyed because the region was on "Track A"; a sequence that still
        // has regions would be refused.
        calls->destroyRegionSequence (document->documentControllerRef, document->regionSequenceRefs[0]);
    });
    // The references are dropped because their objects are gone and the document is still to be
    // torn down.
    document->playbackRegionRef = nullptr;
    document->regionSequenceRefs.clear();
    EXPECT_THAT (renderer.getPlaybackRegions(), IsEmpty());
    EXPECT_THAT (editorRenderer.getPlaybackRegions(), IsEmpty());
    EXPECT_THAT (editorRenderer.getRegionSequences(), IsEmpty());
    EXPECT_THAT (view.getViewSelection().playbackRegions, IsEmpty());
    EXPECT_THAT (view.getViewSelection().regionSequences, IsEmpty());

    // Renderers and views that outlive the controller are detached, not left pointing at it.
    documentStorage.reset();
    EXPECT_EQ (renderer.getDocumentController(), nullptr);
    EXPECT_EQ (view.getDocumentController(), nullptr);
}
