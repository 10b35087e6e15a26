#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"
#include "zarnit_common/ara/PluginARADocumentControllerSpecialisation.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class PluginARAModelObject;
class PluginARARenderer;
class PluginAudioProcessorARAExtension;

// The plug-in's end of one host document: what the host's document controller reference points
// to. It turns the host's C calls into the model (document, musical contexts, region sequences,
// audio sources, audio modifications, playback regions) with its notifications, owns every model
// object and the product's specialisation, keeps the plug-in's content notices until the host
// collects them, and gives the model access to the host's audio and archive.
//
// Host calls run on the caller's thread, never marshalled to another; the host serialises them.
// The plug-in side (audio access, notices, lookups) may be used from any thread.
class PluginARADocumentController
{
public:
    using SpecialisationFactory = std::unique_ptr<PluginARADocumentControllerSpecialisation> (*) (PluginARADocumentController&);

    // What a factory's create entry does: checks what the host hands over (audio access and
    // archiving with every entry, sizes), makes the controller, its specialisation and the
    // document. Null when the host instance is not usable or the product failed to build.
    static const PluginARADocumentControllerInstance* create (const PluginARAFactory& factory,
                                                              const PluginARADocumentControllerHostInstance* hostInstance,
                                                              const PluginARADocumentProperties* properties,
                                                              SpecialisationFactory makeSpecialisation);

    // A factory's create entry for one specialisation class.
    template <typename Specialisation, const PluginARAFactory& (*getFactory)()>
    static const PluginARADocumentControllerInstance* createWith (const PluginARADocumentControllerHostInstance* hostInstance,
                                                                  const PluginARADocumentProperties* properties)
    {
        return create (getFactory(), hostInstance, properties, [] (PluginARADocumentController& controller)
                       -> std::unique_ptr<PluginARADocumentControllerSpecialisation>
                       { return std::make_unique<Specialisation> (controller); });
    }

    // The live controller behind a reference, or null. Any thread.
    static PluginARADocumentController* fromRef (PluginARADocumentControllerRef ref);
    PluginARADocumentControllerRef getRef() noexcept { return reinterpret_cast<PluginARADocumentControllerRef> (this); }

    const PluginARAFactory& getFactory() const noexcept { return factory; }
    PluginARADocumentControllerSpecialisation& getSpecialisation() const noexcept { return *specialisation; }
    PluginARADocument* getDocument() const noexcept { return document.get(); }
    bool isHostEditing() const noexcept { return editDepth > 0; }

    // The live object behind a host's reference, or null. Any thread.
    PluginARAMusicalContext* getMusicalContext (PluginARAMusicalContextRef ref) const;
    PluginARARegionSequence* getRegionSequence (PluginARARegionSequenceRef ref) const;
    PluginARAAudioSource* getAudioSource (PluginARAAudioSourceRef ref) const;
    PluginARAAudioModification* getAudioModification (PluginARAAudioModificationRef ref) const;
    PluginARAPlaybackRegion* getPlaybackRegion (PluginARAPlaybackRegionRef ref) const;

    static PluginARAAudioSourceRef toRef (const PluginARAAudioSource* object) noexcept;
    static PluginARAAudioModificationRef toRef (const PluginARAAudioModification* object) noexcept;
    static PluginARAPlaybackRegionRef toRef (const PluginARAPlaybackRegion* object) noexcept;
    static PluginARARegionSequenceRef toRef (const PluginARARegionSequence* object) noexcept;
    static PluginARAMusicalContextRef toRef (const PluginARAMusicalContext* object) noexcept;

    // The host's audio access, from any thread; several readers may read at once. A read fills
    // samplesPerChannel samples (float, or double for a 64-bit reader) into every pointer.
    PluginARAAudioReaderHostRef createAudioReaderForSource (const PluginARAAudioSource& source, bool use64BitSamples);
    bool readAudioSamples (PluginARAAudioReaderHostRef reader, int64_t samplePosition, int64_t samplesPerChannel,
                           void* const* buffers);
    void destroyAudioReader (PluginARAAudioReaderHostRef reader);

    // Content notices for the host. They wait until the host's next notifyModelUpdates; notices
    // for one object are folded into one (a scope counts as unchanged only when every folded
    // notice said so); notices for an object the host destroys meanwhile are dropped. False
    // without the host's model update interface (nothing is queued). Any thread.
    bool acceptsContentNotices() const noexcept { return modelUpdates != nullptr; }
    bool notifyAudioSourceContentChanged (const PluginARAAudioSource* source, uint32_t flags);
    bool notifyAudioModificationContentChanged (const PluginARAAudioModification* modification, uint32_t flags);
    bool notifyPlaybackRegionContentChanged (const PluginARAPlaybackRegion* region, uint32_t flags);
    // Analysis progress of a source (PluginARAAnalysisProgressState, value 0 ... 1); consecutive
    // updates fold into the latest.
    bool notifyAudioSourceAnalysisProgress (const PluginARAAudioSource* source, int32_t state, float value);
    bool notifyDocumentDataChanged();

    // During a store or a restore, on its thread.
    void notifyDocumentArchivingProgress (float value);
    void notifyDocumentUnarchivingProgress (float value);

    // The renderer or view behind a host's reference, when it is one of a live controller's.
    static PluginARARenderer* findLiveRenderer (const void* ref);
    static PluginARAEditorView* findLiveEditorView (const void* ref);

    // The renderers and views made on this controller and not yet destroyed. Any thread.
    std::vector<PluginARAPlaybackRenderer*> getPlaybackRenderers() const;
    std::vector<PluginARAEditorRenderer*> getEditorRenderers() const;
    std::vector<PluginARAEditorView*> getEditorViews() const;

    // The host destroys the controller through its interface (destroyDocumentController).
    ~PluginARADocumentController();

    PluginARADocumentController (const PluginARADocumentController&) = delete;
    PluginARADocumentController& operator= (const PluginARADocumentController&) = delete;

private:
    friend struct PluginARADocumentControllerHostCalls;
    friend class PluginARAPlaybackRenderer;
    friend class PluginARAEditorRenderer;
    friend class PluginARAEditorView;
    friend class PluginAudioProcessorARAExtension;

    enum class Kind
    {
        musicalContext,
        regionSequence,
        audioSource,
        audioModification,
        playbackRegion
    };

    struct OwnedObject
    {
        Kind kind;
        std::unique_ptr<PluginARAModelObject> object;
    };

    struct PendingContentNotice
    {
        Kind kind;
        const void* object;
        void* hostRef;
        uint32_t flags;
    };

    struct PendingProgress
    {
        const PluginARAAudioSource* source;
        PluginARAAudioSourceHostRef hostRef;
        int32_t state;
        float value;
    };

    PluginARADocumentController (const PluginARAFactory& factory, const PluginARADocumentControllerHostInstance& hostInstance);

    // Host calls (through the interface table).
    void beginEditing();
    void endEditing();
    void notifyModelUpdates();
    bool restoreObjectsFromArchive (PluginARAArchiveReaderHostRef reader, const PluginARARestoreObjectsFilter* filter);
    bool storeObjectsToArchive (PluginARAArchiveWriterHostRef writer, const PluginARAStoreObjectsFilter* filter);
    void updateDocumentProperties (const PluginARADocumentProperties* properties);
    PluginARAMusicalContextRef createMusicalContext (PluginARAMusicalContextHostRef hostRef,
                                                     const PluginARAMusicalContextProperties* properties);
    void updateMusicalContextProperties (PluginARAMusicalContextRef ref, const PluginARAMusicalContextProperties* properties);
    void destroyMusicalContext (PluginARAMusicalContextRef ref);
    PluginARARegionSequenceRef createRegionSequence (PluginARARegionSequenceHostRef hostRef,
                                                     const PluginARARegionSequenceProperties* properties);
    void updateRegionSequenceProperties (PluginARARegionSequenceRef ref, const PluginARARegionSequenceProperties* properties);
    void destroyRegionSequence (PluginARARegionSequenceRef ref);
    PluginARAAudioSourceRef createAudioSource (PluginARAAudioSourceHostRef hostRef, const PluginARAAudioSourceProperties* properties);
    void updateAudioSourceProperties (PluginARAAudioSourceRef ref, const PluginARAAudioSourceProperties* properties);
    void updateAudioSourceContent (PluginARAAudioSourceRef ref, uint32_t flags);
    void enableAudioSourceSamplesAccess (PluginARAAudioSourceRef ref, bool enable);
    void destroyAudioSource (PluginARAAudioSourceRef ref);
    PluginARAAudioModificationRef createAudioModification (PluginARAAudioSource* source, const PluginARAAudioModification* clone,
                                                           PluginARAAudioModificationHostRef hostRef,
                                                           const PluginARAAudioModificationProperties* properties);
    void updateAudioModificationProperties (PluginARAAudioModificationRef ref,
                                            const PluginARAAudioModificationProperties* properties);
    void destroyAudioModification (PluginARAAudioModificationRef ref);
    PluginARAPlaybackRegionRef createPlaybackRegion (PluginARAAudioModificationRef modificationRef,
                                                     PluginARAPlaybackRegionHostRef hostRef,
                                                     const PluginARAPlaybackRegionProperties* properties);
    void updatePlaybackRegionProperties (PluginARAPlaybackRegionRef ref, const PluginARAPlaybackRegionProperties* properties);
    void destroyPlaybackRegion (PluginARAPlaybackRegionRef ref);

    // Why a host call changed nothing; for the log.
    void refuse (const char* call, const char* reason) const;
    bool checkEditing (const char* call) const;

    template <typename Object>
    Object* find (Kind kind, const void* ref) const;
    template <typename Object>
    Object* adopt (Kind kind, std::unique_ptr<Object> object);
    void release (const void* object);
    bool isLive (Kind kind, const void* object) const;

    void destroyMusicalContext (PluginARAMusicalContext* context);
    void destroyRegionSequence (PluginARARegionSequence* sequence);
    void destroyAudioSource (PluginARAAudioSource* source);
    void destroyAudioModification (PluginARAAudioModification* modification);
    void destroyPlaybackRegion (PluginARAPlaybackRegion* region);
    void setSampleAccess (PluginARAAudioSource* source, bool enable);
    // The host's properties into an object (texts copied); references already resolved.
    static void copyProperties (PluginARAMusicalContext& context, const PluginARAMusicalContextProperties& properties);
    static void copyProperties (PluginARARegionSequence& sequence, const PluginARARegionSequenceProperties& properties,
                                PluginARAMusicalContext* context);
    static void copyProperties (PluginARAAudioSource& source, const PluginARAAudioSourceProperties& properties);
    static void copyProperties (PluginARAAudioModification& modification, const PluginARAAudioModificationProperties& properties);
    static void copyProperties (PluginARAPlaybackRegion& region, const PluginARAPlaybackRegionProperties& properties,
                                PluginARARegionSequence* sequence, PluginARAMusicalContext* context);
    // Renderers, views and queued notices let go of an object the host destroys.
    void forgetObject (Kind kind, const void* object);

    bool queueContentNotice (Kind kind, const void* object, void* hostRef, uint32_t flags);

    // Renderers and views join when made and leave when destroyed (a detached one is in no
    // list); bound plug-in instances join and leave with the registry mutex held.
    void addRenderer (PluginARARenderer* renderer);
    static void detachRenderer (PluginARARenderer* renderer);
    void addEditorView (PluginARAEditorView* view);
    static void detachEditorView (PluginARAEditorView* view);
    void addBoundExtension (PluginAudioProcessorARAExtension* extension);
    void removeBoundExtension (PluginAudioProcessorARAExtension* extension);
    static std::mutex& getRegistryMutex();

    const PluginARAFactory& factory;
    const PluginARADocumentControllerHostInstance host;
    const PluginARAModelUpdateControllerInterface* modelUpdates = nullptr;
    PluginARADocumentControllerInstance instance {};

    std::unique_ptr<PluginARADocumentControllerSpecialisation> specialisation;
    std::unique_ptr<PluginARADocument> document;
    int editDepth = 0;

    mutable std::mutex objectsMutex;
    std::map<const void*, OwnedObject> objects;

    std::mutex noticesMutex;
    std::vector<PendingContentNotice> pendingContentNotices;
    std::vector<PendingProgress> pendingProgress;
    bool documentDataChanged = false;

    // Guarded by the registry mutex.
    std::vector<PluginARARenderer*> renderers;
    std::vector<PluginARAEditorView*> editorViews;
    std::vector<PluginAudioProcessorARAExtension*> boundExtensions;
};
