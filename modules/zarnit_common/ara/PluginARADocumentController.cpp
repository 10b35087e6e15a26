/*
 * Turns host calls on an ARA document into changes of the plug-in's model. Incoming references are
 * looked up in a registry of live objects, which owns what a product-specific specialisation
 * creates; document, sources, modifications and sequences link those objects by plain pointers.
 * Creating, updating properties, destroying and restoring need an open edit cycle, and listeners
 * are told around each change. In the other direction, notices are queued under their own mutex
 * and reach the host when notifyModelUpdates runs. A static registry mutex guards the set of live
 * controllers and their lists of renderers and views.
 */
#include "zarnit_common/ara/PluginARADocumentController.h"

#include "zarnit_common/ara/PluginARAArchiveStreams.h"
#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_common/ara/PluginARADocument.h"
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_common/ara/PluginARAMusicalContext.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_common/ara/PluginARAObjectSelections.h"
#include "zarnit_common/ara/PluginARAPlaybackRegion.h"
#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_common/ara/PluginARARenderers.h"
#include "zarnit_common/ara/PluginAudioProcessorARAExtension.h"

#include <algorithm>
#include <cstring>
#include <set>

// The constructor stores this table's address in the instance, next to the reference that fromRef
// recognises.
const PluginARADocumentControllerInterface& getPluginARADocumentControllerInterface();

namespace
{
// Every controller made and not yet destroyed; guarded by the registry mutex.
std::set<const PluginARADocumentController*>& getLiveControllers()
{
    // A function-local static is built on first use, so it is ready whenever the first controller
    // registers. The function takes no lock itself; callers hold the registry mutex for as long as
    // they use the returned set, including while they walk it.
    static std::set<const PluginARADocumentController*> controllers;
    return controllers;
}

template <typename Properties>
bool isComplete (const Properties* properties) noexcept
{
    // A struct is accepted when it is at least as long as the one known here, so reading a known
    // field can't run past its end. If the known size were 48, a host struct of 56 would pass with
    // its extra fields ignored, and one of 40 would be refused. The null test has to come first,
    // since structSize is read through the pointer.
    return properties != nullptr && properties->structSize >= sizeof (Properties);
}

// Covers the three functions that the reader methods further down call without testing the
// pointers again.
bool isUsable (const PluginARAAudioAccessControllerInterface* audio) noexcept
{
    return isComplete (audio) && audio->createAudioReaderForSource != nullptr && audio->readAudioSamples != nullptr
           && audio->destroyAudioReader != nullptr;
}

bool isUsable (const PluginARAArchivingControllerInterface* archiving) noexcept
{
    // The two progress functions are not part of this test because they are optional for the host;
    // the methods that call them check the pointers each time.
    return isComplete (archiving) && archiving->getArchiveSize != nullptr && archiving->readBytesFromArchive != nullptr
           && archiving->writeBytesToArchive != nullptr && archiving->getDocumentArchiveID != nullptr;
}

bool isUsable (const PluginARAModelUpdateControllerInterface* updates) noexcept
{
    // A partly filled interface counts as absent as a whole. That way notifyModelUpdates needs a
    // single null test before it calls these functions.
    return isComplete (updates) && updates->notifyAudioSourceAnalysisProgress != nullptr
           && updates->notifyAudioSourceContentChanged != nullptr && updates->notifyAudioModificationContentChanged != nullptr
           && updates->notifyPlaybackRegionContentChanged != nullptr && updates->notifyDocumentDataChanged != nullptr;
}
} // namespace

// ---- Creation and destruction ------------------------------------------------------------------

const PluginARADocumentControllerInstance*
    PluginARADocumentController::create (const PluginARAFactory& factory,
                                         const PluginARADocumentControllerHostInstance* hostInstance,
                                         const PluginARADocumentProperties* properties,
                                         SpecialisationFactory makeSpecialisation)
{
    // Audio access and archiving are required. Model updates are not, and the constructor deals
    // with their absence. Properties may be null, in which case no name is assigned, but a struct
    // that is given has to be complete.
    if (! isComplete (hostInstance) || ! isUsable (hostInstance->audioAccessControllerInterface)
        || ! isUsable (hostInstance->archivingControllerInterface)
        || (properties != nullptr && ! isComplete (properties)))
        return nullptr;

    // Declared outside the try block and kept as owner until the end, so each early return
    // destroys the half-made controller. The destructor copes with that state: erasing an address
    // that was not registered does nothing, and a null document ends it before the model is
    // dismantled.
    std::unique_ptr<PluginARADocumentController> controller;
    try
    {
        controller.reset (new PluginARADocumentController (factory, *hostInstance));
        // At this point the controller has no document and is not registered, so a
        // specialisation's constructor can't use the document, and fromRef would not find the
        // controller yet.
        controller->specialisation = makeSpecialisation (*controller);
        if (controller->specialisation == nullptr)
            return nullptr;
        controller->document = controller->specialisation->doCreateDocument();
        if (controller->document == nullptr)
            return nullptr;
        if (properties != nullptr)
            controller->document->name = pluginARACopyText (properties->name);
    }
    catch (const std::exception& error)
    {
        // The caller is reached through a C-style function table, which a C++ exception must not
        // cross, so the failure becomes a log line and a null result.
        juce::Logger::writeToLog (juce::String ("ARA document controller not made: ") + error.what());
        return nullptr;
    }

    {
        // Registration comes last, when specialisation and document are both set, so that fromRef
        // hands out fully built controllers.
        const std::lock_guard<std::mutex> lock (getRegistryMutex());
        getLiveControllers().insert (controller.get());
    }
    // Ownership leaves this function here. The returned pointer leads into the controller itself,
    // so it is valid until the controller is destroyed and must not be freed on its own.
    return &controller.release()->instance;
}

PluginARADocumentController::PluginARADocumentController (const PluginARAFactory& factoryToUse,
                                                          const PluginARADocumentControllerHostInstance& hostInstance)
    : factory (factoryToUse), host (hostInstance)
{
    // Assigned only when the interface is complete. The notify methods test modelUpdates and
    // return false when it is null, so a host without this interface simply gets no notices.
    if (isUsable (host.modelUpdateControllerInterface))
        modelUpdates = host.modelUpdateControllerInterface;
    instance = { sizeof (PluginARADocumentControllerInstance), getRef(), &getPluginARADocumentControllerInterface() };
}

PluginARADocumentController::~PluginARADocumentController()
{
    {
        // Leaving the live set comes first: from here on fromRef returns null for this controller,
        // and findLiveRenderer and findLiveEditorView no longer search its lists while the rest is
        // taken down.
        const std::lock_guard<std::mutex> lock (getRegistryMutex());
        getLiveControllers().erase (this);
    }
    // No document means that creation stopped half-way. There is no model to dismantle, and the
    // specialisation may be null too, so the steps below must not run.
    if (document == nullptr)
        return;

    // A host that destroys the controller in the middle of an edit ends the edit first, so the
    // product sees every cycle closed.
    if (editDepth > 0)
    {
        // With three cycles open, one call to endEditing would only bring the depth to 2 and the
        // specialisation would hear nothing. Setting it to 1 first lets a single call reach zero
        // and send didEndEditing once.
        editDepth = 1;
        endEditing();
    }

    // Whatever the host left behind goes the normal way, children before their parents.
    for (auto* source : std::vector<PluginARAAudioSource*> (document->audioSources))
    {
        // The loops walk copies of the lists, because the destroy calls remove the object from the
        // original and would invalidate its iterators. They pick the overloads that take object
        // pointers, which skip the edit-cycle check; the cycle is closed by now and the check
        // would fail.
        for (auto* modification : std::vector<PluginARAAudioModification*> (source->audioModifications))
        {
            for (auto* region : std::vector<PluginARAPlaybackRegion*> (modification->playbackRegions))
                destroyPlaybackRegion (region);
            destroyAudioModification (modification);
        }
        destroyAudioSource (source);
    }
    // Sequences follow the regions that lay on them, and contexts follow the sequences that point
    // to them, so no notice is sent about an object whose parent is already gone.
    for (auto* sequence : std::vector<PluginARARegionSequence*> (document->regionSequences))
        destroyRegionSequence (sequence);
    for (auto* context : std::vector<PluginARAMusicalContext*> (document->musicalContexts))
        destroyMusicalContext (context);

    // The document itself is still alive for this notice, but its sources, sequences and contexts
    // have been removed.
    document->notifyListeners ([this] (PluginARADocumentListener& l) { l.willDestroyDocument (document.get()); });

    // Plug-in instances that are still bound lose their renderers and views before anything
    // those point to goes away; renderers and views owned elsewhere are only detached.
    std::vector<PluginAudioProcessorARAExtension*> extensions;
    {
        // Swapped into a local list so that the lock is free during the walk. The mutex is not
        // recursive: a detach that came back into detachRenderer or detachEditorView would
        // deadlock if it were held. Removals from boundExtensions during the walk don't disturb
        // the local copy either.
        const std::lock_guard<std::mutex> lock (getRegistryMutex());
        extensions.swap (boundExtensions);
    }
    for (auto* extension : extensions)
        extension->detachFromDocumentController();

    std::vector<PluginARARenderer*> detachedRenderers;
    std::vector<PluginARAEditorView*> detachedViews;
    {
        // Picks up the renderers and views that are still listed after the extensions let go. The
        // back pointers are cleared under the lock that detachRenderer and detachEditorView also
        // take, so a later detach finds null and doesn't reach into this controller.
        const std::lock_guard<std::mutex> lock (getRegistryMutex());
        detachedRenderers.swap (renderers);
        detachedViews.swap (editorViews);
        for (auto* renderer : detachedRenderers)
            renderer->documentController = nullptr;
        for (auto* view : detachedViews)
            view->documentController = nullptr;
    }
    // Runs after the lock is dropped, so forgetModel may use methods that take the registry mutex,
    // and before the document is freed, so the pointers it drops still lead somewhere.
    for (auto* renderer : detachedRenderers)
        renderer->forgetModel();
    for (auto* view : detachedViews)
        view->forgetModel();

    // The document goes before the specialisation that created it, so the specialisation still
    // exists while the document's destructor runs.
    document.reset();
    specialisation.reset();
}

// The reference serves as a search key and is not dereferenced, so an unknown or outdated value
// gives null. The lock covers the lookup alone; the caller has to make sure the controller isn't
// destroyed while it works with the result.
PluginARADocumentController* PluginARADocumentController::fromRef (PluginARADocumentControllerRef ref)
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    const auto* candidate = reinterpret_cast<const PluginARADocumentController*> (ref);
    return getLiveControllers().count (candidate) != 0 ? const_cast<PluginARADocumentController*> (candidate) : nullptr;
}

// One mutex serves all controllers, because a renderer or view can be looked up without knowing
// which controller lists it. It is not recursive: code that holds it must not call a method here
// that takes it again.
std::mutex& PluginARADocumentController::getRegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Compares addresses across the lists of all live controllers and doesn't dereference ref. The
// value has to come from a PluginARARenderer pointer: with multiple inheritance the address of a
// derived object can differ from that of its base, and the comparison would then fail.
PluginARARenderer* PluginARADocumentController::findLiveRenderer (const void* ref)
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    for (const auto* controller : getLiveControllers())
        for (auto* renderer : controller->renderers)
            if (static_cast<const void*> (renderer) == ref)
                return renderer;
    return nullptr;
}

// Same search as findLiveRenderer over the editor views, with the same condition: ref has to come
// from a PluginARAEditorView pointer.
PluginARAEditorView* PluginARADocumentController::findLiveEditorView (const void* ref)
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    for (const auto* controller : getLiveControllers())
        for (auto* view : controller->editorViews)
            if (static_cast<const void*> (view) == ref)
                return view;
    return nullptr;
}

// ---- Object registry ----------------------------------------------------------------------------

template <typename Object>
Object* PluginARADocumentController::find (Kind kind, const void* ref) const
{
    // Null is an ordinary input. A playback region may come without a musical context, and the
    // lookup of that null reference is expected to give null.
    if (ref == nullptr)
        return nullptr;
    const std::lock_guard<std::mutex> lock (objectsMutex);
    const auto found = objects.find (ref);
    // The kind is compared before the cast because static_cast checks nothing at run time. A
    // reference to an audio source passed where a playback region is expected therefore gives
    // null, just like an unknown one.
    return found != objects.end() && found->second.kind == kind ? static_cast<Object*> (found->second.object.get()) : nullptr;
}

// Takes ownership of a new object and returns the plain pointer that links it into the model. The
// key is the address seen as the concrete type, and toRef gives that same address to the host,
// which is why find can match a reference as it is. When the specialisation made nothing, the
// result is null and the creating methods stop there.
template <typename Object>
Object* PluginARADocumentController::adopt (Kind kind, std::unique_ptr<Object> object)
{
    auto* raw = object.get();
    const std::lock_guard<std::mutex> lock (objectsMutex);
    objects[static_cast<const void*> (raw)] = { kind, std::move (object) };
    return raw;
}

// Ends an object's life. By then the callers have unlinked it and told its listeners. An address
// that isn't registered is ignored.
void PluginARADocumentController::release (const void* object)
{
    std::unique_ptr<PluginARAModelObject> owned;
    {
        const std::lock_guard<std::mutex> lock (objectsMutex);
        const auto found = objects.find (object);
        if (found == objects.end())
            return;
        // The entry is erased before the object is destroyed, so a lookup made from the destructor
        // doesn't find the object that is going away.
        owned = std::move (found->second.object);
        objects.erase (found);
    }
    // Destroyed outside the lock: the object's destructor may look other objects up.
    owned.reset();
}

// Looks at the address and not at what it points to, so the question may be asked about an object
// that has already been destroyed.
bool PluginARADocumentController::isLive (Kind kind, const void* object) const
{
    const std::lock_guard<std::mutex> lock (objectsMutex);
    const auto found = objects.find (object);
    return found != objects.end() && found->second.kind == kind;
}

// This getter and its four siblings lead from a host reference to an object. Null stands for a
// reference that is null, unknown, already destroyed or of another kind; the callers decide what
// to do about it.
PluginARAMusicalContext* PluginARADocumentController::getMusicalContext (PluginARAMusicalContextRef ref) const
{
    return find<PluginARAMusicalContext> (Kind::musicalContext, ref);
}

PluginARARegionSequence* PluginARADocumentController::getRegionSequence (PluginARARegionSequenceRef ref) const
{
    return find<PluginARARegionSequence> (Kind::regionSequence, ref);
}

PluginARAAudioSource* PluginARADocumentController::getAudioSource (PluginARAAudioSourceRef ref) const
{
    return find<PluginARAAudioSource> (Kind::audioSource, ref);
}

PluginARAAudioModification* PluginARADocumentController::getAudioModification (PluginARAAudioModificationRef ref) const
{
    return find<PluginARAAudioModification> (Kind::audioModification, ref);
}

PluginARAPlaybackRegion* PluginARADocumentController::getPlaybackRegion (PluginARAPlaybackRegionRef ref) const
{
    return find<PluginARAPlaybackRegion> (Kind::playbackRegion, ref);
}

// A reference is the object's address in another type, the same value that adopt used as the key.
// The const is cast away because the reference type has none; the object isn't touched.
PluginARAAudioSourceRef PluginARADocumentController::toRef (const PluginARAAudioSource* object) noexcept
{
    return reinterpret_cast<PluginARAAudioSourceRef> (const_cast<PluginARAAudioSource*> (object));
}

PluginARAAudioModificationRef PluginARADocumentController::toRef (const PluginARAAudioModification* object) noexcept
{
    return reinterpret_cast<PluginARAAudioModificationRef> (const_cast<PluginARAAudioModification*> (object));
}

PluginARAPlaybackRegionRef PluginARADocumentController::toRef (const PluginARAPlaybackRegion* object) noexcept
{
    return reinterpret_cast<PluginARAPlaybackRegionRef> (const_cast<PluginARAPlaybackRegion*> (object));
}

PluginARARegionSequenceRef PluginARADocumentController::toRef (const PluginARARegionSequence* object) noexcept
{
    return reinterpret_cast<PluginARARegionSequenceRef> (const_cast<PluginARARegionSequence*> (object));
}

PluginARAMusicalContextRef PluginARADocumentController::toRef (const PluginARAMusicalContext* object) noexcept
{
    return reinterpret_cast<PluginARAMusicalContextRef> (const_cast<PluginARAMusicalContext*> (object));
}

// For calls without a result the log line is the only sign of a refusal. Calls that return a
// reference or a bool also give null or false.
void PluginARADocumentController::refuse (const char* call, const char* reason) const
{
    juce::Logger::writeToLog (juce::String ("ARA host call ") + call + " refused: " + reason);
}

// Logs the refusal itself, so callers just return. The destroy overloads that take object pointers
// don't ask, which lets the destructor use them after the cycle is closed.
bool PluginARADocumentController::checkEditing (const char* call) const
{
    if (editDepth > 0)
        return true;
    refuse (call, "outside an edit cycle");
    return false;
}

// ---- Edit cycles, archive ---------------------------------------------------------------------

void PluginARADocumentController::beginEditing()
{
    // Cycles nest. The calls begin, begin, end, end take the depth through 1, 2, 1 and 0; the
    // specialisation hears willBeginEditing at the first and didEndEditing at the last.
    if (editDepth++ == 0)
        specialisation->willBeginEditing();
}

void PluginARADocumentController::endEditing()
{
    // Tested before the decrement, so a surplus call can't take the depth below zero and upset the
    // count for the next cycle.
    if (editDepth == 0)
    {
        refuse ("endEditing", "no edit cycle is open");
        return;
    }
    if (--editDepth == 0)
        specialisation->didEndEditing();
}

bool PluginARADocumentController::restoreObjectsFromArchive (PluginARAArchiveReaderHostRef reader,
                                                             const PluginARARestoreObjectsFilter* filter)
{
    // Restoring changes the model and so needs an open edit cycle; storeObjectsToArchive has no
    // such condition.
    if (! checkEditing ("restoreObjectsFromArchive"))
        return false;
    const auto& archiving = *host.archivingControllerInterface;
    const char* archiveID = archiving.getDocumentArchiveID (host.archivingControllerHostRef, reader);
    // The plug-in's own ID is tried first, then the compatible ones until one matches. A null ID
    // matches nothing and has to be kept away from strcmp, which requires valid strings.
    bool knownFormat = archiveID != nullptr && std::strcmp (archiveID, factory.documentArchiveID) == 0;
    for (int64_t i = 0; archiveID != nullptr && ! knownFormat && i < factory.compatibleDocumentArchiveIDsCount; ++i)
        knownFormat = std::strcmp (archiveID, factory.compatibleDocumentArchiveIDs[i]) == 0;
    if (! knownFormat)
    {
        refuse ("restoreObjectsFromArchive", "the archive is not of this plug-in's format");
        return false;
    }

    PluginARAArchiveInputStream stream (archiving, host.archivingControllerHostRef, reader);
    // Stream and selection are locals that end with this call, so the specialisation must not keep
    // references to them. The selection is built from the document as it stands at this moment.
    const PluginARARestoreObjectsSelection selection (document.get(), filter);
    return specialisation->doRestoreObjectsFromStream (stream, selection);
}

bool PluginARADocumentController::storeObjectsToArchive (PluginARAArchiveWriterHostRef writer,
                                                         const PluginARAStoreObjectsFilter* filter)
{
    PluginARAArchiveOutputStream stream (*host.archivingControllerInterface, host.archivingControllerHostRef, writer);
    const PluginARAStoreObjectsSelection selection (*this, filter);
    const bool stored = specialisation->doStoreObjectsToStream (stream, selection);
    // The specialisation may report success without having noticed a failed write, so the stream's
    // own failure state is consulted too. Either one is enough to return false.
    return stored && ! stream.hasFailed();
}

void PluginARADocumentController::notifyDocumentArchivingProgress (float value)
{
    // The function is optional for the host and is tested at each call; the interface that holds
    // it was already checked in create.
    if (host.archivingControllerInterface->notifyDocumentArchivingProgress != nullptr)
        host.archivingControllerInterface->notifyDocumentArchivingProgress (host.archivingControllerHostRef, value);
}

void PluginARADocumentController::notifyDocumentUnarchivingProgress (float value)
{
    if (host.archivingControllerInterface->notifyDocumentUnarchivingProgress != nullptr)
        host.archivingControllerInterface->notifyDocumentUnarchivingProgress (host.archivingControllerHostRef, value);
}

void PluginARADocumentController::updateDocumentProperties (const PluginARADocumentProperties* properties)
{
    if (! checkEditing ("updateDocumentProperties"))
        return;
    if (! isComplete (properties))
        return refuse ("updateDocumentProperties", "incomplete properties");
    // Listeners first get the new properties while the document still holds the old ones, so they
    // can compare the two. The second notice follows once the fields have changed. The other
    // property updates keep the same order.
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.willUpdateDocumentProperties (document.get(), *properties); });
    document->name = pluginARACopyText (properties->name);
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.didUpdateDocumentProperties (document.get()); });
}

// ---- Musical contexts ---------------------------------------------------------------------------

PluginARAMusicalContextRef PluginARADocumentController::createMusicalContext (PluginARAMusicalContextHostRef hostRef,
                                                                              const PluginARAMusicalContextProperties* properties)
{
    if (! checkEditing ("createMusicalContext"))
        return nullptr;
    // The comma expression logs the refusal and then yields null, since refuse itself returns
    // nothing.
    if (! isComplete (properties))
        return refuse ("createMusicalContext", "incomplete properties"), nullptr;
    auto* context = adopt (Kind::musicalContext, specialisation->doCreateMusicalContext (document.get(), hostRef));
    if (context == nullptr)
        return nullptr;
    // The fields are filled and the context is listed before the notice goes out, so a listener
    // sees it complete and finds it in the document. The other creating methods work in the same
    // order.
    copyProperties (*context, *properties);
    document->musicalContexts.push_back (context);
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.didAddMusicalContextToDocument (document.get(), context); });
    return toRef (context);
}

void PluginARADocumentController::updateMusicalContextProperties (PluginARAMusicalContextRef ref,
                                                                  const PluginARAMusicalContextProperties* properties)
{
    auto* context = getMusicalContext (ref);
    if (! checkEditing ("updateMusicalContextProperties"))
        return;
    if (context == nullptr || ! isComplete (properties))
        return refuse ("updateMusicalContextProperties", "unknown context or incomplete properties");
    context->notifyListeners ([&] (PluginARAMusicalContextListener& l) { l.willUpdateMusicalContextProperties (context, *properties); });
    copyProperties (*context, *properties);
    context->notifyListeners ([&] (PluginARAMusicalContextListener& l) { l.didUpdateMusicalContextProperties (context); });
}

void PluginARADocumentController::destroyMusicalContext (PluginARAMusicalContextRef ref)
{
    auto* context = getMusicalContext (ref);
    if (! checkEditing ("destroyMusicalContext"))
        return;
    if (context == nullptr)
        return refuse ("destroyMusicalContext", "unknown context");
    // Sequences hold a plain pointer to their context and would be left pointing at freed memory.
    // The host has to give them another context or destroy them first.
    const auto inUse = std::any_of (document->regionSequences.begin(), document->regionSequences.end(),
                                    [context] (auto* sequence) { return sequence->musicalContext == context; });
    if (inUse)
        return refuse ("destroyMusicalContext", "region sequences still refer to it");
    destroyMusicalContext (context);
}

void PluginARADocumentController::destroyMusicalContext (PluginARAMusicalContext* context)
{
    // The document's listeners hear of the removal while the context is still listed; its own
    // listeners hear when it is unlinked but still alive. The object is freed after both.
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.willRemoveMusicalContextFromDocument (document.get(), context); });
    pluginARARemoveAll (document->musicalContexts, context);
    context->notifyListeners ([&] (PluginARAMusicalContextListener& l) { l.willDestroyMusicalContext (context); });
    // The other kinds call forgetObject before this step. A context doesn't need it: the notify
    // methods queue nothing for contexts, and forgetObject passes just regions and sequences on to
    // renderers and views.
    release (context);
}

// ---- Region sequences ---------------------------------------------------------------------------

PluginARARegionSequenceRef PluginARADocumentController::createRegionSequence (PluginARARegionSequenceHostRef hostRef,
                                                                              const PluginARARegionSequenceProperties* properties)
{
    if (! checkEditing ("createRegionSequence"))
        return nullptr;
    // The properties are read once isComplete has passed them, so an incomplete struct ends in the
    // same refusal as an unknown context. Unlike a playback region, a sequence can't be created
    // without a context.
    auto* context = isComplete (properties) ? getMusicalContext (properties->musicalContextRef) : nullptr;
    if (context == nullptr)
        return refuse ("createRegionSequence", "incomplete properties or unknown musical context"), nullptr;
    auto* sequence = adopt (Kind::regionSequence, specialisation->doCreateRegionSequence (document.get(), hostRef));
    if (sequence == nullptr)
        return nullptr;
    copyProperties (*sequence, *properties, context);
    document->regionSequences.push_back (sequence);
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.didAddRegionSequenceToDocument (document.get(), sequence); });
    return toRef (sequence);
}

void PluginARADocumentController::updateRegionSequenceProperties (PluginARARegionSequenceRef ref,
                                                                  const PluginARARegionSequenceProperties* properties)
{
    auto* sequence = getRegionSequence (ref);
    if (! checkEditing ("updateRegionSequenceProperties"))
        return;
    // The new context is resolved before the first notice. A bad reference is thus refused with
    // nothing changed and no listener told of an update that doesn't happen.
    auto* context = isComplete (properties) ? getMusicalContext (properties->musicalContextRef) : nullptr;
    if (sequence == nullptr || context == nullptr)
        return refuse ("updateRegionSequenceProperties", "unknown sequence, incomplete properties or unknown context");
    sequence->notifyListeners ([&] (PluginARARegionSequenceListener& l) { l.willUpdateRegionSequenceProperties (sequence, *properties); });
    copyProperties (*sequence, *properties, context);
    sequence->notifyListeners ([&] (PluginARARegionSequenceListener& l) { l.didUpdateRegionSequenceProperties (sequence); });
}

void PluginARADocumentController::destroyRegionSequence (PluginARARegionSequenceRef ref)
{
    auto* sequence = getRegionSequence (ref);
    if (! checkEditing ("destroyRegionSequence"))
        return;
    if (sequence == nullptr)
        return refuse ("destroyRegionSequence", "unknown sequence");
    // Regions point back to their sequence, and moving or destroying a region uses that pointer
    // without a test, so a sequence has to stay for as long as regions lie on it.
    if (! sequence->playbackRegions.empty())
        return refuse ("destroyRegionSequence", "playback regions still lie on it");
    destroyRegionSequence (sequence);
}

void PluginARADocumentController::destroyRegionSequence (PluginARARegionSequence* sequence)
{
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.willRemoveRegionSequenceFromDocument (document.get(), sequence); });
    pluginARARemoveAll (document->regionSequences, sequence);
    sequence->notifyListeners ([&] (PluginARARegionSequenceListener& l) { l.willDestroyRegionSequence (sequence); });
    // Has to come before release, so that renderers and views drop their pointers to the sequence
    // while it is still alive.
    forgetObject (Kind::regionSequence, sequence);
    release (sequence);
}

// ---- Audio sources ------------------------------------------------------------------------------

void PluginARADocumentController::copyProperties (PluginARAMusicalContext& context, const PluginARAMusicalContextProperties& properties)
{
    context.name = pluginARACopyText (properties.name);
    context.orderIndex = properties.orderIndex;
    context.colour = pluginARACopyColour (properties.colour);
}

// The context arrives resolved, because the properties hold just the host's reference to it. Both
// callers have made sure that it isn't null.
void PluginARADocumentController::copyProperties (PluginARARegionSequence& sequence, const PluginARARegionSequenceProperties& properties,
                                                  PluginARAMusicalContext* context)
{
    sequence.name = pluginARACopyText (properties.name);
    sequence.orderIndex = properties.orderIndex;
    sequence.musicalContext = context;
    sequence.colour = pluginARACopyColour (properties.colour);
}

void PluginARADocumentController::copyProperties (PluginARAAudioModification& modification,
                                                  const PluginARAAudioModificationProperties& properties)
{
    modification.name = pluginARACopyText (properties.name);
    modification.persistentID = pluginARACopyText (properties.persistentID);
}

// Sequence and context arrive resolved, and the context may be null. The old regionSequence is
// overwritten here, so a caller that moves a region has to remember it beforehand. The lists that
// contain the region are left to the caller.
void PluginARADocumentController::copyProperties (PluginARAPlaybackRegion& region, const PluginARAPlaybackRegionProperties& properties,
                                                  PluginARARegionSequence* sequence, PluginARAMusicalContext* context)
{
    region.transformationFlags = properties.transformationFlags;
    region.startInModificationTime = properties.startInModificationTime;
    region.durationInModificationTime = properties.durationInModificationTime;
    region.startInPlaybackTime = properties.startInPlaybackTime;
    region.durationInPlaybackTime = properties.durationInPlaybackTime;
    region.musicalContext = context;
    region.regionSequence = sequence;
    region.name = pluginARACopyText (properties.name);
    region.colour = pluginARACopyColour (properties.colour);
}

// Used for creation and for updates. Sample access is not among these properties, so an update
// leaves it as it was.
void PluginARADocumentController::copyProperties (PluginARAAudioSource& source, const PluginARAAudioSourceProperties& properties)
{
    source.name = pluginARACopyText (properties.name);
    source.persistentID = pluginARACopyText (properties.persistentID);
    source.sampleCount = properties.sampleCount;
    source.sampleRate = properties.sampleRate;
    source.channelCount = properties.channelCount;
    source.wants64BitSamples = properties.merits64BitSamples;
}

PluginARAAudioSourceRef PluginARADocumentController::createAudioSource (PluginARAAudioSourceHostRef hostRef,
                                                                        const PluginARAAudioSourceProperties* properties)
{
    if (! checkEditing ("createAudioSource"))
        return nullptr;
    if (! isComplete (properties))
        return refuse ("createAudioSource", "incomplete properties"), nullptr;
    auto* source = adopt (Kind::audioSource, specialisation->doCreateAudioSource (document.get(), hostRef));
    if (source == nullptr)
        return nullptr;
    copyProperties (*source, *properties);
    document->audioSources.push_back (source);
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.didAddAudioSourceToDocument (document.get(), source); });
    return toRef (source);
}

void PluginARADocumentController::updateAudioSourceProperties (PluginARAAudioSourceRef ref,
                                                               const PluginARAAudioSourceProperties* properties)
{
    auto* source = getAudioSource (ref);
    if (! checkEditing ("updateAudioSourceProperties"))
        return;
    if (source == nullptr || ! isComplete (properties))
        return refuse ("updateAudioSourceProperties", "unknown source or incomplete properties");
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.willUpdateAudioSourceProperties (source, *properties); });
    copyProperties (*source, *properties);
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.didUpdateAudioSourceProperties (source); });
}

void PluginARADocumentController::updateAudioSourceContent (PluginARAAudioSourceRef ref, uint32_t flags)
{
    auto* source = getAudioSource (ref);
    if (source == nullptr)
        return refuse ("updateAudioSourceContent", "unknown source");
    // The flags go to the listeners unchanged. No field of the source is altered, and the call is
    // accepted outside an edit cycle.
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.didUpdateAudioSourceContent (source, flags); });
}

void PluginARADocumentController::enableAudioSourceSamplesAccess (PluginARAAudioSourceRef ref, bool enable)
{
    auto* source = getAudioSource (ref);
    if (source == nullptr)
        return refuse ("enableAudioSourceSamplesAccess", "unknown source");
    // The host may switch access without an open edit cycle, unlike changes to the source's
    // properties.
    setSampleAccess (source, enable);
}

void PluginARADocumentController::setSampleAccess (PluginARAAudioSource* source, bool enable)
{
    // A repeated request is dropped, so listeners get the will and did calls in pairs and for real
    // changes alone. It also lets destroyAudioSource ask for access to end without knowing whether
    // it was on.
    if (source->isSampleAccessEnabled() == enable)
        return;
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.willEnableAudioSourceSamplesAccess (source, enable); });
    // The flag changes between the two notices, so listeners of the first can prepare while the
    // old state still holds. Release order makes what they wrote visible to another thread that
    // reads the new value with acquire order.
    source->sampleAccessEnabled.store (enable, std::memory_order_release);
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.didEnableAudioSourceSamplesAccess (source, enable); });
}

void PluginARADocumentController::destroyAudioSource (PluginARAAudioSourceRef ref)
{
    auto* source = getAudioSource (ref);
    if (! checkEditing ("destroyAudioSource"))
        return;
    if (source == nullptr)
        return refuse ("destroyAudioSource", "unknown source");
    // Modifications keep a pointer to their source and use it when they are destroyed, so the
    // source has to outlive them.
    if (! source->audioModifications.empty())
        return refuse ("destroyAudioSource", "audio modifications still belong to it");
    destroyAudioSource (source);
}

void PluginARADocumentController::destroyAudioSource (PluginARAAudioSource* source)
{
    // The host should have withdrawn sample access; readers of the source stop either way.
    setSampleAccess (source, false);
    // Access was ended before this step, so the listeners that react to it still find the source
    // in the document.
    document->notifyListeners ([&] (PluginARADocumentListener& l) { l.willRemoveAudioSourceFromDocument (document.get(), source); });
    pluginARARemoveAll (document->audioSources, source);
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.willDestroyAudioSource (source); });
    forgetObject (Kind::audioSource, source);
    release (source);
}

// ---- Audio modifications ------------------------------------------------------------------------

PluginARAAudioModificationRef
    PluginARADocumentController::createAudioModification (PluginARAAudioSource* source, const PluginARAAudioModification* clone,
                                                          PluginARAAudioModificationHostRef hostRef,
                                                          const PluginARAAudioModificationProperties* properties)
{
    // One method serves creating and cloning. A non-null clone is the modification to start from;
    // here it picks the name that appears in the log.
    if (! checkEditing (clone != nullptr ? "cloneAudioModification" : "createAudioModification"))
        return nullptr;
    if (source == nullptr || ! isComplete (properties))
        return refuse ("createAudioModification", "unknown source or modification, or incomplete properties"), nullptr;
    // The clone is handed to the specialisation, which decides what the new object takes over from
    // it. Name and persistentID are set from the properties afterwards and so don't carry over.
    auto* modification = adopt (Kind::audioModification, specialisation->doCreateAudioModification (source, hostRef, clone));
    if (modification == nullptr)
        return nullptr;
    copyProperties (*modification, *properties);
    source->audioModifications.push_back (modification);
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.didAddAudioModificationToAudioSource (source, modification); });
    return toRef (modification);
}

void PluginARADocumentController::updateAudioModificationProperties (PluginARAAudioModificationRef ref,
                                                                     const PluginARAAudioModificationProperties* properties)
{
    auto* modification = getAudioModification (ref);
    if (! checkEditing ("updateAudioModificationProperties"))
        return;
    if (modification == nullptr || ! isComplete (properties))
        return refuse ("updateAudioModificationProperties", "unknown modification or incomplete properties");
    modification->notifyListeners ([&] (PluginARAAudioModificationListener& l)
                                   { l.willUpdateAudioModificationProperties (modification, *properties); });
    copyProperties (*modification, *properties);
    modification->notifyListeners ([&] (PluginARAAudioModificationListener& l) { l.didUpdateAudioModificationProperties (modification); });
}

void PluginARADocumentController::destroyAudioModification (PluginARAAudioModificationRef ref)
{
    auto* modification = getAudioModification (ref);
    if (! checkEditing ("destroyAudioModification"))
        return;
    if (modification == nullptr)
        return refuse ("destroyAudioModification", "unknown modification");
    // A region needs its modification until it is destroyed, because destroyPlaybackRegion
    // notifies it and removes the region from its list.
    if (! modification->playbackRegions.empty())
        return refuse ("destroyAudioModification", "playback regions still play it");
    destroyAudioModification (modification);
}

void PluginARADocumentController::destroyAudioModification (PluginARAAudioModification* modification)
{
    // The source is read through the modification and used without a null test. That holds because
    // creation is refused without a source, and the host can't destroy a source that still has
    // modifications.
    auto* source = modification->audioSource;
    source->notifyListeners ([&] (PluginARAAudioSourceListener& l) { l.willRemoveAudioModificationFromAudioSource (source, modification); });
    pluginARARemoveAll (source->audioModifications, modification);
    modification->notifyListeners ([&] (PluginARAAudioModificationListener& l) { l.willDestroyAudioModification (modification); });
    forgetObject (Kind::audioModification, modification);
    release (modification);
}

// ---- Playback regions ---------------------------------------------------------------------------

PluginARAPlaybackRegionRef PluginARADocumentController::createPlaybackRegion (PluginARAAudioModificationRef modificationRef,
                                                                              PluginARAPlaybackRegionHostRef hostRef,
                                                                              const PluginARAPlaybackRegionProperties* properties)
{
    if (! checkEditing ("createPlaybackRegion"))
        return nullptr;
    auto* modification = getAudioModification (modificationRef);
    auto* sequence = isComplete (properties) ? getRegionSequence (properties->regionSequenceRef) : nullptr;
    // The order of these tests matters: a sequence is found only if the properties were complete,
    // so musicalContextRef is read just when it is there. A null context reference is allowed and
    // leaves the region without a context; one that is given but unknown is refused.
    if (modification == nullptr || sequence == nullptr
        || (properties->musicalContextRef != nullptr && getMusicalContext (properties->musicalContextRef) == nullptr))
        return refuse ("createPlaybackRegion", "unknown modification, sequence or context, or incomplete properties"), nullptr;
    auto* region = adopt (Kind::playbackRegion, specialisation->doCreatePlaybackRegion (modification, hostRef));
    if (region == nullptr)
        return nullptr;
    // The context is looked up once more for its pointer. A null reference gives null, which is
    // stored as it is.
    copyProperties (*region, *properties, sequence, getMusicalContext (properties->musicalContextRef));

    // The region joins both parents before the listeners of either are told, so both notices show
    // it fully linked.
    sequence->playbackRegions.push_back (region);
    modification->playbackRegions.push_back (region);
    sequence->notifyListeners ([&] (PluginARARegionSequenceListener& l) { l.didAddPlaybackRegionToRegionSequence (sequence, region); });
    modification->notifyListeners ([&] (PluginARAAudioModificationListener& l)
                                   { l.didAddPlaybackRegionToAudioModification (modification, region); });
    return toRef (region);
}

void PluginARADocumentController::updatePlaybackRegionProperties (PluginARAPlaybackRegionRef ref,
                                                                  const PluginARAPlaybackRegionProperties* properties)
{
    auto* region = getPlaybackRegion (ref);
    if (! checkEditing ("updatePlaybackRegionProperties"))
        return;
    auto* sequence = isComplete (properties) ? getRegionSequence (properties->regionSequenceRef) : nullptr;
    if (region == nullptr || sequence == nullptr
        || (properties->musicalContextRef != nullptr && getMusicalContext (properties->musicalContextRef) == nullptr))
        return refuse ("updatePlaybackRegionProperties", "unknown region, sequence or context, or incomplete properties");

    region->notifyListeners ([&] (PluginARAPlaybackRegionListener& l) { l.willUpdatePlaybackRegionProperties (region, *properties); });
    // Remembered now, because copyProperties overwrites the region's pointer to its sequence.
    auto* previous = region->regionSequence;
    if (previous != sequence)
    {
        // A move takes the region out of the old sequence before its fields change and adds it to
        // the new one afterwards. The old sequence's listeners so still see the former times and
        // name, and the new one's see the new values. If the sequence stays the same, nothing is
        // relinked and the region keeps its place in the list.
        previous->notifyListeners ([&] (PluginARARegionSequenceListener& l)
                                   { l.willRemovePlaybackRegionFromRegionSequence (previous, region); });
        pluginARARemoveAll (previous->playbackRegions, region);
    }
    copyProperties (*region, *properties, sequence, getMusicalContext (properties->musicalContextRef));
    if (previous != sequence)
    {
        // By now the region already points to this sequence and carries its new values. It goes to
        // the end of the list; its own listeners hear of the update after the move is complete.
        sequence->playbackRegions.push_back (region);
        sequence->notifyListeners ([&] (PluginARARegionSequenceListener& l) { l.didAddPlaybackRegionToRegionSequence (sequence, region); });
    }
    region->notifyListeners ([&] (PluginARAPlaybackRegionListener& l) { l.didUpdatePlaybackRegionProperties (region); });
}

void PluginARADocumentController::destroyPlaybackRegion (PluginARAPlaybackRegionRef ref)
{
    auto* region = getPlaybackRegion (ref);
    if (! checkEditing ("destroyPlaybackRegion"))
        return;
    if (region == nullptr)
        return refuse ("destroyPlaybackRegion", "unknown region");
    destroyPlaybackRegion (region);
}

void PluginARADocumentController::destroyPlaybackRegion (PluginARAPlaybackRegion* region)
{
    // Both parents are used without a null test. A region can't be created without them, a move
    // needs a known target, and neither parent can be destroyed by the host while the region is in
    // its list.
    auto* sequence = region->regionSequence;
    auto* modification = region->audioModification;
    sequence->notifyListeners ([&] (PluginARARegionSequenceListener& l) { l.willRemovePlaybackRegionFromRegionSequence (sequence, region); });
    pluginARARemoveAll (sequence->playbackRegions, region);
    modification->notifyListeners ([&] (PluginARAAudioModificationListener& l)
                                   { l.willRemovePlaybackRegionFromAudioModification (modification, region); });
    pluginARARemoveAll (modification->playbackRegions, region);
    // The region is in neither list any more, but its fields, including the pointers to its former
    // parents, can still be read.
    region->notifyListeners ([&] (PluginARAPlaybackRegionListener& l) { l.willDestroyPlaybackRegion (region); });
    forgetObject (Kind::playbackRegion, region);
    release (region);
}

// ---- What refers to a destroyed object ----------------------------------------------------------

void PluginARADocumentController::forgetObject (Kind kind, const void* object)
{
    {
        // Queued entries hold the object's address and its host reference. They are dropped before
        // the object is freed, so the next delivery doesn't name something that is gone, and an
        // object later made at the same address isn't merged with old entries.
        const std::lock_guard<std::mutex> lock (noticesMutex);
        pendingContentNotices.erase (std::remove_if (pendingContentNotices.begin(), pendingContentNotices.end(),
                                                     [object] (const auto& notice) { return notice.object == object; }),
                                     pendingContentNotices.end());
        pendingProgress.erase (std::remove_if (pendingProgress.begin(), pendingProgress.end(),
                                               [object] (const auto& progress) { return progress.source == object; }),
                               pendingProgress.end());
    }

    // The lock is held while renderers and views are called, so their forget methods must not come
    // back to a method that takes the registry mutex. The notices mutex was released above, and
    // the two are not held together here.
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    for (auto* renderer : renderers)
    {
        // The object arrives as a bare address, so kind decides the cast and has to match the type
        // it was created with. Sources and modifications enter neither branch; for them the work
        // is done once the queues are cleared.
        if (kind == Kind::playbackRegion)
            renderer->forgetPlaybackRegion (static_cast<PluginARAPlaybackRegion*> (const_cast<void*> (object)));
        else if (kind == Kind::regionSequence)
            renderer->forgetRegionSequence (static_cast<PluginARARegionSequence*> (const_cast<void*> (object)));
    }
    for (auto* view : editorViews)
    {
        if (kind == Kind::playbackRegion)
            view->forgetPlaybackRegion (static_cast<PluginARAPlaybackRegion*> (const_cast<void*> (object)));
        else if (kind == Kind::regionSequence)
            view->forgetRegionSequence (static_cast<PluginARARegionSequence*> (const_cast<void*> (object)));
    }
}

// ---- Host audio access --------------------------------------------------------------------------

PluginARAAudioReaderHostRef PluginARADocumentController::createAudioReaderForSource (const PluginARAAudioSource& source,
                                                                                     bool use64BitSamples)
{
    // The host receives its own reference to the source, not the address used on this side. The
    // reader it returns goes back through destroyAudioReader when it is no longer needed.
    return host.audioAccessControllerInterface->createAudioReaderForSource (host.audioAccessControllerHostRef,
                                                                            source.getHostRef(), use64BitSamples);
}

bool PluginARADocumentController::readAudioSamples (PluginARAAudioReaderHostRef reader, int64_t samplePosition,
                                                    int64_t samplesPerChannel, void* const* buffers)
{
    // Position and length are passed on as given and not compared with the source's sampleCount
    // here, so the caller chooses the span. The host's answer is returned unchanged.
    return host.audioAccessControllerInterface->readAudioSamples (host.audioAccessControllerHostRef, reader, samplePosition,
                                                                  samplesPerChannel, buffers);
}

void PluginARADocumentController::destroyAudioReader (PluginARAAudioReaderHostRef reader)
{
    host.audioAccessControllerInterface->destroyAudioReader (host.audioAccessControllerHostRef, reader);
}

// ---- Content notices ----------------------------------------------------------------------------

bool PluginARADocumentController::queueContentNotice (Kind kind, const void* object, void* hostRef, uint32_t flags)
{
    const std::lock_guard<std::mutex> lock (noticesMutex);
    for (auto& notice : pendingContentNotices)
    {
        if (notice.object == object)
        {
            // An object has one entry at a time, and further flags are combined by AND: a bit
            // stays set only if each merged notice had it. A queued 6 followed by a 3 leaves 2.
            // The queue therefore grows with the number of changed objects and not with the number
            // of calls.
            notice.flags &= flags;
            return true;
        }
    }
    // The host reference is stored with the entry, so the delivery doesn't have to touch the
    // object.
    pendingContentNotices.push_back ({ kind, object, hostRef, flags });
    return true;
}

// An object that is not live is not touched (its host reference is read only after the check).
bool PluginARADocumentController::notifyAudioSourceContentChanged (const PluginARAAudioSource* source, uint32_t flags)
{
    // False means that nothing was queued, because the host takes no model updates or the source
    // isn't live. True means queued; the host hears of it at the next notifyModelUpdates. The two
    // methods that follow work the same way.
    return modelUpdates != nullptr && isLive (Kind::audioSource, source)
           && queueContentNotice (Kind::audioSource, source, reinterpret_cast<void*> (source->getHostRef()), flags);
}

bool PluginARADocumentController::notifyAudioModificationContentChanged (const PluginARAAudioModification* modification,
                                                                         uint32_t flags)
{
    return modelUpdates != nullptr && isLive (Kind::audioModification, modification)
           && queueContentNotice (Kind::audioModification, modification, reinterpret_cast<void*> (modification->getHostRef()),
                                  flags);
}

bool PluginARADocumentController::notifyPlaybackRegionContentChanged (const PluginARAPlaybackRegion* region, uint32_t flags)
{
    return modelUpdates != nullptr && isLive (Kind::playbackRegion, region)
           && queueContentNotice (Kind::playbackRegion, region, reinterpret_cast<void*> (region->getHostRef()), flags);
}

bool PluginARADocumentController::notifyAudioSourceAnalysisProgress (const PluginARAAudioSource* source, int32_t state,
                                                                     float value)
{
    if (modelUpdates == nullptr || ! isLive (Kind::audioSource, source))
        return false;
    const std::lock_guard<std::mutex> lock (noticesMutex);
    // Only updates are merged; other states are kept one by one, so the host sees each of them in
    // order. A start, an update of 0.2 and an update of 0.5 leave two entries: the start and the
    // update, now at 0.5.
    if (state == PLUGIN_ARA_ANALYSIS_UPDATED)
    {
        for (auto entry = pendingProgress.rbegin(); entry != pendingProgress.rend(); ++entry)
        {
            // The search runs from the back and skips other sources, so the first match is the
            // newest entry of this source, and that one decides.
            if (entry->source != source)
                continue;
            if (entry->state == PLUGIN_ARA_ANALYSIS_UPDATED)
            {
                entry->value = value;
                return true;
            }
            // The newest entry is another state. An update further back was reported before it and
            // must keep its value, so the new one is appended at the end.
            break;
        }
    }
    pendingProgress.push_back ({ source, source->getHostRef(), state, value });
    return true;
}

bool PluginARADocumentController::notifyDocumentDataChanged()
{
    if (modelUpdates == nullptr)
        return false;
    const std::lock_guard<std::mutex> lock (noticesMutex);
    // A flag is enough: several changes before the next delivery reach the host as one call.
    documentDataChanged = true;
    return true;
}

void PluginARADocumentController::notifyModelUpdates()
{
    if (modelUpdates == nullptr)
        return;
    std::vector<PendingContentNotice> notices;
    std::vector<PendingProgress> progress;
    bool dataChanged = false;
    {
        // The queues are emptied by swapping under the lock and delivered without it. A host that
        // reacts by calling back doesn't deadlock, and notices queued meanwhile wait for the next
        // delivery. The same swap sets documentDataChanged back to false.
        const std::lock_guard<std::mutex> lock (noticesMutex);
        notices.swap (pendingContentNotices);
        progress.swap (pendingProgress);
        std::swap (dataChanged, documentDataChanged);
    }

    const auto hostRef = host.modelUpdateControllerHostRef;
    // Progress goes out first, in the order it was queued, then the content changes, and last the
    // notice for the document as a whole.
    for (const auto& entry : progress)
        modelUpdates->notifyAudioSourceAnalysisProgress (hostRef, entry.hostRef, entry.state, entry.value);
    for (const auto& notice : notices)
    {
        // The host reference was stored as a void pointer, so kind selects both the function to
        // call and the type to cast back to.
        switch (notice.kind)
        {
            case Kind::audioSource:
                modelUpdates->notifyAudioSourceContentChanged (hostRef, static_cast<PluginARAAudioSourceHostRef> (notice.hostRef),
                                                               notice.flags);
                break;
            case Kind::audioModification:
                modelUpdates->notifyAudioModificationContentChanged (
                    hostRef, static_cast<PluginARAAudioModificationHostRef> (notice.hostRef), notice.flags);
                break;
            case Kind::playbackRegion:
                modelUpdates->notifyPlaybackRegionContentChanged (
                    hostRef, static_cast<PluginARAPlaybackRegionHostRef> (notice.hostRef), notice.flags);
                break;
            // The notify methods don't queue these two kinds; naming them keeps the switch
            // complete for the enumeration.
            case Kind::musicalContext:
            case Kind::regionSequence:
                break;
        }
    }
    if (dataChanged)
        modelUpdates->notifyDocumentDataChanged (hostRef);
}

// ---- Renderers, views, bound instances ----------------------------------------------------------

void PluginARADocumentController::addRenderer (PluginARARenderer* renderer)
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    // The list holds plain pointers and doesn't own them. detachRenderer reaches the list through
    // the renderer's documentController, so that field has to point to this controller for the
    // removal to work.
    renderers.push_back (renderer);
}

void PluginARADocumentController::detachRenderer (PluginARARenderer* renderer)
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    // The exchange makes a second detach do nothing. The destructor clears the pointer under the
    // same lock, so here it is either null or leads to a controller whose list still exists.
    if (auto* controller = renderer->documentController.exchange (nullptr))
        pluginARARemoveAll (controller->renderers, renderer);
}

void PluginARADocumentController::addEditorView (PluginARAEditorView* view)
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    editorViews.push_back (view);
}

void PluginARADocumentController::detachEditorView (PluginARAEditorView* view)
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    // Same scheme as in detachRenderer: whichever comes first, this call or the controller's
    // destructor, clears the pointer, and the other finds nothing left to do.
    if (auto* controller = view->documentController.exchange (nullptr))
        pluginARARemoveAll (controller->editorViews, view);
}

void PluginARADocumentController::addBoundExtension (PluginAudioProcessorARAExtension* extension)
{
    // The destructor calls detachFromDocumentController on the extensions listed here, so one that
    // goes away earlier has to be removed first.
    boundExtensions.push_back (extension);
}

void PluginARADocumentController::removeBoundExtension (PluginAudioProcessorARAExtension* extension)
{
    pluginARARemoveAll (boundExtensions, extension);
}

std::vector<PluginARAPlaybackRenderer*> PluginARADocumentController::getPlaybackRenderers() const
{
    std::vector<PluginARAPlaybackRenderer*> result;
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    // Both sorts of renderer share one list, so the type is tested at run time and the others are
    // skipped. The result is a snapshot made under the lock; it doesn't keep the renderers alive.
    for (auto* renderer : renderers)
        if (auto* playback = dynamic_cast<PluginARAPlaybackRenderer*> (renderer))
            result.push_back (playback);
    return result;
}

std::vector<PluginARAEditorRenderer*> PluginARADocumentController::getEditorRenderers() const
{
    std::vector<PluginARAEditorRenderer*> result;
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    for (auto* renderer : renderers)
        if (auto* editor = dynamic_cast<PluginARAEditorRenderer*> (renderer))
            result.push_back (editor);
    return result;
}

std::vector<PluginARAEditorView*> PluginARADocumentController::getEditorViews() const
{
    const std::lock_guard<std::mutex> lock (getRegistryMutex());
    // Returns a copy made while the lock is held, so the caller can walk it while views are added
    // or detached. The pointers in it don't keep the views alive.
    return editorViews;
}
