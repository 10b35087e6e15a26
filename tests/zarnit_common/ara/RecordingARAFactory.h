/*
 * Lets a test watch and steer a document controller without writing model classes of its own. The
 * factory creates controllers with RecordingARASpecialisation, whose doCreate methods wrap each
 * model object in Logged, and Logged registers the one ARAEventLog as a listener. Callbacks become
 * short strings there, in the order they arrive. RecordingARABehaviour holds optional hooks that
 * the specialisation looks up at the time of a call, so a test can change them between calls. Both
 * singletons are shared by the whole process and have no locking, so tests reset them first and
 * use them from one thread at a time.
 */
#pragma once

// A factory of the ARA layer whose model objects write every notification they get into one
// event log, so that tests can compare a host session against the documented order. Its
// specialisation also records edit cycles and keeps what a store should write.

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_common/ara/PluginARADocument.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_common/ara/PluginARAMusicalContext.h"
#include "zarnit_common/ara/PluginARAObjectSelections.h"
#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_common/ara/PluginARARenderers.h"

#include <functional>
#include <string>
#include <vector>

// One listener for six kinds of object. "+" and "-" mark a child joining or leaving a parent, as
// in "source Drums +modification Clip". Tests compare the strings exactly, so a change of wording
// here breaks their expectations. A callback that is not overridden leaves no entry.
struct ARAEventLog : PluginARADocumentListener,
                     PluginARAMusicalContextListener,
                     PluginARARegionSequenceListener,
                     PluginARAAudioSourceListener,
                     PluginARAAudioModificationListener,
                     PluginARAPlaybackRegionListener
{
    std::vector<std::string> events;

    static ARAEventLog& get()
    {
        // Lives until the program ends, so model objects can keep its address as their listener.
        static ARAEventLog log;
        return log;
    }

    void add (std::string event) { events.push_back (std::move (event)); }
    // Hands over the events and leaves the list empty, so the next comparison starts from this
    // point.
    std::vector<std::string> take() { return std::exchange (events, {}); }

    // The overloads let the callbacks below name each kind of object in the same way.
    static std::string nameOf (const PluginARARegionSequence* s) { return s->getName().toStdString(); }
    static std::string nameOf (const PluginARAAudioSource* s) { return s->getName().toStdString(); }
    static std::string nameOf (const PluginARAAudioModification* m) { return m->getName().toStdString(); }
    static std::string nameOf (const PluginARAPlaybackRegion* r) { return r->getName().toStdString(); }
    static std::string nameOf (const PluginARAMusicalContext* c) { return c->getName().toStdString(); }

    void didAddMusicalContextToDocument (PluginARADocument*, PluginARAMusicalContext* c) override { add ("document +context " + nameOf (c)); }
    void willRemoveMusicalContextFromDocument (PluginARADocument*, PluginARAMusicalContext* c) override { add ("document -context " + nameOf (c)); }
    void didAddRegionSequenceToDocument (PluginARADocument*, PluginARARegionSequence* s) override { add ("document +sequence " + nameOf (s)); }
    void willRemoveRegionSequenceFromDocument (PluginARADocument*, PluginARARegionSequence* s) override { add ("document -sequence " + nameOf (s)); }
    void didAddAudioSourceToDocument (PluginARADocument*, PluginARAAudioSource* s) override { add ("document +source " + nameOf (s)); }
    void willRemoveAudioSourceFromDocument (PluginARADocument*, PluginARAAudioSource* s) override { add ("document -source " + nameOf (s)); }
    // The document is logged without a name, unlike the other objects.
    void willDestroyDocument (PluginARADocument*) override { add ("destroy document"); }

    void willDestroyMusicalContext (PluginARAMusicalContext* c) override { add ("destroy context " + nameOf (c)); }

    void willUpdateRegionSequenceProperties (PluginARARegionSequence* s, const PluginARARegionSequenceProperties& p) override
    {
        // The old name comes from the object and the new one from the properties. p.name is read
        // as a C string, so an update must carry a name.
        add ("will update sequence " + nameOf (s) + " to " + p.name);
    }
    void didUpdateRegionSequenceProperties (PluginARARegionSequence* s) override { add ("did update sequence " + nameOf (s)); }
    void didAddPlaybackRegionToRegionSequence (PluginARARegionSequence* s, PluginARAPlaybackRegion* r) override
    {
        add ("sequence " + nameOf (s) + " +region " + nameOf (r));
    }
    void willRemovePlaybackRegionFromRegionSequence (PluginARARegionSequence* s, PluginARAPlaybackRegion* r) override
    {
        add ("sequence " + nameOf (s) + " -region " + nameOf (r));
    }
    void willDestroyRegionSequence (PluginARARegionSequence* s) override { add ("destroy sequence " + nameOf (s)); }

    void willUpdateAudioSourceProperties (PluginARAAudioSource* s, const PluginARAAudioSourceProperties& p) override
    {
        // Logs the sample count that is about to be set. For an update to 96000 this gives "to
        // 96000", and the notice after it gives "at 96000".
        add ("will update source " + nameOf (s) + " to " + std::to_string (p.sampleCount));
    }
    void didUpdateAudioSourceProperties (PluginARAAudioSource* s) override
    {
        // Reads the count back from the source, which shows that the new value was really stored.
        add ("did update source " + nameOf (s) + " at " + std::to_string (s->getSampleCount()));
    }
    void didUpdateAudioSourceContent (PluginARAAudioSource* s, uint32_t flags) override
    {
        // The flags are written as a plain decimal number, just as they were received.
        add ("content source " + nameOf (s) + " " + std::to_string (flags));
    }
    void willEnableAudioSourceSamplesAccess (PluginARAAudioSource* s, bool enable) override
    {
        // Writes the requested state, then the present one, each as 0 or 1. Switching on gives "1
        // while 0" here and "1 now 1" in the notice below.
        add ("will access source " + nameOf (s) + " " + std::to_string (enable) + " while " + std::to_string (s->isSampleAccessEnabled()));
    }
    void didEnableAudioSourceSamplesAccess (PluginARAAudioSource* s, bool enable) override
    {
        add ("did access source " + nameOf (s) + " " + std::to_string (enable) + " now " + std::to_string (s->isSampleAccessEnabled()));
    }
    void didAddAudioModificationToAudioSource (PluginARAAudioSource* s, PluginARAAudioModification* m) override
    {
        add ("source " + nameOf (s) + " +modification " + nameOf (m));
    }
    void willRemoveAudioModificationFromAudioSource (PluginARAAudioSource* s, PluginARAAudioModification* m) override
    {
        add ("source " + nameOf (s) + " -modification " + nameOf (m));
    }
    void willDestroyAudioSource (PluginARAAudioSource* s) override { add ("destroy source " + nameOf (s)); }

    void didAddPlaybackRegionToAudioModification (PluginARAAudioModification* m, PluginARAPlaybackRegion* r) override
    {
        // A region also belongs to a sequence, so adding it produces a second entry from that
        // side.
        add ("modification " + nameOf (m) + " +region " + nameOf (r));
    }
    void willRemovePlaybackRegionFromAudioModification (PluginARAAudioModification* m, PluginARAPlaybackRegion* r) override
    {
        add ("modification " + nameOf (m) + " -region " + nameOf (r));
    }
    void willDestroyAudioModification (PluginARAAudioModification* m) override { add ("destroy modification " + nameOf (m)); }

    void willUpdatePlaybackRegionProperties (PluginARAPlaybackRegion* r, const PluginARAPlaybackRegionProperties& p) override
    {
        // As with sequences, the properties must carry a name. A move that keeps the name reads
        // "Clip to Clip".
        add ("will update region " + nameOf (r) + " to " + p.name);
    }
    void didUpdatePlaybackRegionProperties (PluginARAPlaybackRegion* r) override
    {
        // The sequence is looked up after the update, so a region that has moved shows its new
        // track. The region must have a sequence at this point.
        add ("did update region " + nameOf (r) + " on " + nameOf (r->getRegionSequence()));
    }
    // The name can still be read because the notice comes before the region is destroyed.
    void willDestroyPlaybackRegion (PluginARAPlaybackRegion* r) override { add ("destroy region " + nameOf (r)); }
};

// Every object of this factory listens to itself through the log.
template <typename Base>
struct Logged : Base
{
    // Passes the arguments straight to the base constructor, so one template fits model classes
    // with different constructors.
    template <typename... Args>
    explicit Logged (Args&&... args) : Base (std::forward<Args> (args)...)
    {
        // Registered after the base is built, so notices sent from inside its constructor are not
        // logged. The Base:: prefix is needed because the base class depends on the template
        // parameter.
        Base::addListener (&ARAEventLog::get());
    }
};

// What the recording specialisation's store and restore do; set by a test, cleared by reset().
struct RecordingARABehaviour
{
    // An empty function means the default: store and restore report success, and the renderers are
    // the ordinary ones.
    std::function<bool (juce::OutputStream&, const PluginARAStoreObjectsSelection&)> store;
    std::function<bool (juce::InputStream&, const PluginARARestoreObjectsSelection&)> restore;
    std::function<std::unique_ptr<PluginARAPlaybackRenderer> (PluginARADocumentController&)> makePlaybackRenderer;
    std::function<std::unique_ptr<PluginARAEditorRenderer> (PluginARADocumentController&)> makeEditorRenderer;

    static RecordingARABehaviour& get()
    {
        static RecordingARABehaviour behaviour;
        return behaviour;
    }
    // Drops the hooks as well as the events. A hook left over from an earlier test could refer to
    // variables that no longer exist.
    static void reset()
    {
        get() = {};
        ARAEventLog::get().events.clear();
    }
};

// Edit cycles are recorded here, next to the object events, so the log shows which changes fell
// inside a cycle.
struct RecordingARASpecialisation : PluginARADocumentControllerSpecialisation
{
    using PluginARADocumentControllerSpecialisation::PluginARADocumentControllerSpecialisation;

    void willBeginEditing() override { ARAEventLog::get().add ("begin editing"); }
    void didEndEditing() override { ARAEventLog::get().add ("end editing"); }

    bool doStoreObjectsToStream (juce::OutputStream& stream, const PluginARAStoreObjectsSelection& selection) override
    {
        auto& behaviour = RecordingARABehaviour::get();
        // Without a hook nothing is written and the store still counts as successful.
        return behaviour.store ? behaviour.store (stream, selection) : true;
    }
    bool doRestoreObjectsFromStream (juce::InputStream& stream, const PluginARARestoreObjectsSelection& selection) override
    {
        // Logged before the hook runs, so a restore that fails is recorded too. Stores leave no
        // entry.
        ARAEventLog::get().add ("restore");
        auto& behaviour = RecordingARABehaviour::get();
        return behaviour.restore ? behaviour.restore (stream, selection) : true;
    }
    std::unique_ptr<PluginARAPlaybackRenderer> doCreatePlaybackRenderer() override
    {
        auto& behaviour = RecordingARABehaviour::get();
        // The hook gets the controller because a renderer has to be constructed with it. What the
        // hook returns is passed on unchecked.
        return behaviour.makePlaybackRenderer ? behaviour.makePlaybackRenderer (getDocumentController())
                                              : PluginARADocumentControllerSpecialisation::doCreatePlaybackRenderer();
    }
    std::unique_ptr<PluginARAEditorRenderer> doCreateEditorRenderer() override
    {
        auto& behaviour = RecordingARABehaviour::get();
        return behaviour.makeEditorRenderer ? behaviour.makeEditorRenderer (getDocumentController())
                                            : PluginARADocumentControllerSpecialisation::doCreateEditorRenderer();
    }
    std::unique_ptr<PluginARADocument> doCreateDocument() override
    {
        // The document is wrapped as well, since it is the one that reports contexts, sequences
        // and sources coming and going.
        return std::make_unique<Logged<PluginARADocument>> (getDocumentController());
    }
    std::unique_ptr<PluginARAMusicalContext> doCreateMusicalContext (PluginARADocument* d, PluginARAMusicalContextHostRef h) override
    {
        return std::make_unique<Logged<PluginARAMusicalContext>> (d, h);
    }
    std::unique_ptr<PluginARARegionSequence> doCreateRegionSequence (PluginARADocument* d, PluginARARegionSequenceHostRef h) override
    {
        return std::make_unique<Logged<PluginARARegionSequence>> (d, h);
    }
    std::unique_ptr<PluginARAAudioSource> doCreateAudioSource (PluginARADocument* d, PluginARAAudioSourceHostRef h) override
    {
        return std::make_unique<Logged<PluginARAAudioSource>> (d, h);
    }
    std::unique_ptr<PluginARAAudioModification> doCreateAudioModification (PluginARAAudioSource* s, PluginARAAudioModificationHostRef h,
                                                                           const PluginARAAudioModification* clone) override
    {
        // The modification to clone from is handed on unchanged, so copying its state is left to
        // the base class.
        return std::make_unique<Logged<PluginARAAudioModification>> (s, h, clone);
    }
    std::unique_ptr<PluginARAPlaybackRegion> doCreatePlaybackRegion (PluginARAAudioModification* m, PluginARAPlaybackRegionHostRef h) override
    {
        return std::make_unique<Logged<PluginARAPlaybackRegion>> (m, h);
    }
};

// Returns the same object on every call. The function also passes itself as a template argument to
// createWith, so a controller can find the factory it came from.
inline const PluginARAFactory& getRecordingARAFactory()
{
    // The fields are filled by position, so their order must match the struct. Only the address of
    // this function is taken in the last entry, so initialising the static does not call the
    // function again.
    static const PluginARAFactory factory {
        sizeof (PluginARAFactory),
        "test.recording.factory",
        "Recording",
        "Tests",
        "1.0",
        "test.recording.archive",
        0,
        nullptr,
        &PluginARADocumentController::createWith<RecordingARASpecialisation, &getRecordingARAFactory>,
    };
    return factory;
}
