#pragma once

#include <cstddef>
#include <cstdint>

// The C-level contract between an ARA host and this plug-in: opaque references, the property
// records the host hands over, the host's function tables and the plug-in's. Everything here is
// plain data that a host written in C could fill. Every record begins with its size in bytes;
// the plug-in refuses a record that is smaller than its own definition.
//
// Properties, filters and selections are only valid during the call that passes them; the
// plug-in copies what it keeps. Host references are never dereferenced by the plug-in.

// Plug-in objects as the host sees them.
using PluginARADocumentControllerRef = struct PluginARADocumentControllerRefTag*;
using PluginARAMusicalContextRef = struct PluginARAMusicalContextRefTag*;
using PluginARARegionSequenceRef = struct PluginARARegionSequenceRefTag*;
using PluginARAAudioSourceRef = struct PluginARAAudioSourceRefTag*;
using PluginARAAudioModificationRef = struct PluginARAAudioModificationRefTag*;
using PluginARAPlaybackRegionRef = struct PluginARAPlaybackRegionRefTag*;
using PluginARAPlaybackRendererRef = struct PluginARAPlaybackRendererRefTag*;
using PluginARAEditorRendererRef = struct PluginARAEditorRendererRefTag*;
using PluginARAEditorViewRef = struct PluginARAEditorViewRefTag*;

// Host objects as the plug-in sees them.
using PluginARAAudioAccessControllerHostRef = struct PluginARAAudioAccessControllerHostRefTag*;
using PluginARAArchivingControllerHostRef = struct PluginARAArchivingControllerHostRefTag*;
using PluginARAModelUpdateControllerHostRef = struct PluginARAModelUpdateControllerHostRefTag*;
using PluginARAAudioReaderHostRef = struct PluginARAAudioReaderHostRefTag*;
using PluginARAArchiveReaderHostRef = struct PluginARAArchiveReaderHostRefTag*;
using PluginARAArchiveWriterHostRef = struct PluginARAArchiveWriterHostRefTag*;
using PluginARAMusicalContextHostRef = struct PluginARAMusicalContextHostRefTag*;
using PluginARARegionSequenceHostRef = struct PluginARARegionSequenceHostRefTag*;
using PluginARAAudioSourceHostRef = struct PluginARAAudioSourceHostRefTag*;
using PluginARAAudioModificationHostRef = struct PluginARAAudioModificationHostRefTag*;
using PluginARAPlaybackRegionHostRef = struct PluginARAPlaybackRegionHostRefTag*;

// Roles a bound plug-in instance plays for the host.
enum PluginARAInstanceRole : uint32_t
{
    PLUGIN_ARA_ROLE_PLAYBACK_RENDERER = 1,
    PLUGIN_ARA_ROLE_EDITOR_RENDERER = 2,
    PLUGIN_ARA_ROLE_EDITOR_VIEW = 4
};

// What stayed the same in a content change; a notice without any of these bits says that
// everything may have changed.
enum PluginARAContentUpdateFlags : uint32_t
{
    PLUGIN_ARA_CONTENT_SIGNAL_UNCHANGED = 1,
    PLUGIN_ARA_CONTENT_NOTES_UNCHANGED = 2,
    PLUGIN_ARA_CONTENT_TIMING_UNCHANGED = 4,
    PLUGIN_ARA_CONTENT_TUNING_UNCHANGED = 8,
    PLUGIN_ARA_CONTENT_HARMONICS_UNCHANGED = 16,
    PLUGIN_ARA_CONTENT_EVERYTHING_UNCHANGED = 31
};

// How a playback region alters its audio modification's material on the timeline.
enum PluginARAPlaybackTransformationFlags : uint32_t
{
    PLUGIN_ARA_TRANSFORMATION_TIMESTRETCH = 1,
    PLUGIN_ARA_TRANSFORMATION_TIMESTRETCH_REFLECTING_TEMPO = 2,
    PLUGIN_ARA_TRANSFORMATION_CONTENT_BASED_FADE_AT_HEAD = 4,
    PLUGIN_ARA_TRANSFORMATION_CONTENT_BASED_FADE_AT_TAIL = 8
};

enum PluginARAAnalysisProgressState : int32_t
{
    PLUGIN_ARA_ANALYSIS_STARTED = 0,
    PLUGIN_ARA_ANALYSIS_UPDATED = 1,
    PLUGIN_ARA_ANALYSIS_COMPLETED = 2
};

struct PluginARAColour
{
    float r, g, b;
};

// ---- Model properties ----------------------------------------------------------------------

struct PluginARADocumentProperties
{
    size_t structSize;
    const char* name;
};

struct PluginARAMusicalContextProperties
{
    size_t structSize;
    const char* name;
    int32_t orderIndex;
    const PluginARAColour* colour;
};

struct PluginARARegionSequenceProperties
{
    size_t structSize;
    const char* name;
    int32_t orderIndex;
    PluginARAMusicalContextRef musicalContextRef;
    const PluginARAColour* colour;
};

struct PluginARAAudioSourceProperties
{
    size_t structSize;
    const char* name;
    const char* persistentID;
    int64_t sampleCount;
    double sampleRate;
    int32_t channelCount;
    bool merits64BitSamples;
};

struct PluginARAAudioModificationProperties
{
    size_t structSize;
    const char* name;
    const char* persistentID;
};

// Times in seconds: in the audio modification (source time) and on the host's timeline.
struct PluginARAPlaybackRegionProperties
{
    size_t structSize;
    uint32_t transformationFlags;
    double startInModificationTime;
    double durationInModificationTime;
    double startInPlaybackTime;
    double durationInPlaybackTime;
    PluginARAMusicalContextRef musicalContextRef;
    PluginARARegionSequenceRef regionSequenceRef;
    const char* name;
    const PluginARAColour* colour;
};

// ---- Archive filters ------------------------------------------------------------------------

// Which objects a store writes. Without a filter everything is stored.
struct PluginARAStoreObjectsFilter
{
    size_t structSize;
    int64_t audioSourceRefsCount;
    const PluginARAAudioSourceRef* audioSourceRefs;
    int64_t audioModificationRefsCount;
    const PluginARAAudioModificationRef* audioModificationRefs;
};

// Which archived objects a restore applies, and to which live object: the archived persistent ID
// at index i goes to the live object whose persistent ID is the current ID at index i (its own ID
// when the current IDs are null). Without a filter every archived object goes to the live object
// with its own ID.
struct PluginARARestoreObjectsFilter
{
    size_t structSize;
    int64_t audioSourceIDsCount;
    const char* const* audioSourceArchiveIDs;
    const char* const* audioSourceCurrentIDs;
    int64_t audioModificationIDsCount;
    const char* const* audioModificationArchiveIDs;
    const char* const* audioModificationCurrentIDs;
};

// ---- Host side --------------------------------------------------------------------------------

// Reads the samples of an audio source. The plug-in calls it from any of its threads; several
// readers may read at once. A read fills samplesPerChannel values (float, or double for a reader
// created for 64-bit samples) into every channel pointer the plug-in passes.
struct PluginARAAudioAccessControllerInterface
{
    size_t structSize;
    PluginARAAudioReaderHostRef (*createAudioReaderForSource) (PluginARAAudioAccessControllerHostRef, PluginARAAudioSourceHostRef,
                                                               bool use64BitSamples);
    bool (*readAudioSamples) (PluginARAAudioAccessControllerHostRef, PluginARAAudioReaderHostRef, int64_t samplePosition,
                              int64_t samplesPerChannel, void* const* buffers);
    void (*destroyAudioReader) (PluginARAAudioAccessControllerHostRef, PluginARAAudioReaderHostRef);
};

// The host's document archive. Called on the thread that stores or restores.
struct PluginARAArchivingControllerInterface
{
    size_t structSize;
    size_t (*getArchiveSize) (PluginARAArchivingControllerHostRef, PluginARAArchiveReaderHostRef);
    bool (*readBytesFromArchive) (PluginARAArchivingControllerHostRef, PluginARAArchiveReaderHostRef, size_t position,
                                  size_t length, uint8_t* buffer);
    bool (*writeBytesToArchive) (PluginARAArchivingControllerHostRef, PluginARAArchiveWriterHostRef, size_t position,
                                 size_t length, const uint8_t* buffer);
    void (*notifyDocumentArchivingProgress) (PluginARAArchivingControllerHostRef, float value);
    void (*notifyDocumentUnarchivingProgress) (PluginARAArchivingControllerHostRef, float value);
    const char* (*getDocumentArchiveID) (PluginARAArchivingControllerHostRef, PluginARAArchiveReaderHostRef);
};

// What the plug-in tells the host about its model; sent only from inside notifyModelUpdates.
struct PluginARAModelUpdateControllerInterface
{
    size_t structSize;
    void (*notifyAudioSourceAnalysisProgress) (PluginARAModelUpdateControllerHostRef, PluginARAAudioSourceHostRef,
                                               int32_t state, float value);
    void (*notifyAudioSourceContentChanged) (PluginARAModelUpdateControllerHostRef, PluginARAAudioSourceHostRef,
                                             uint32_t flags);
    void (*notifyAudioModificationContentChanged) (PluginARAModelUpdateControllerHostRef, PluginARAAudioModificationHostRef,
                                                   uint32_t flags);
    void (*notifyPlaybackRegionContentChanged) (PluginARAModelUpdateControllerHostRef, PluginARAPlaybackRegionHostRef,
                                                uint32_t flags);
    void (*notifyDocumentDataChanged) (PluginARAModelUpdateControllerHostRef);
};

// Handed to the factory when a document controller is made. Audio access and archiving are
// required; without model updates the plug-in keeps its content notices to itself.
struct PluginARADocumentControllerHostInstance
{
    size_t structSize;
    PluginARAAudioAccessControllerHostRef audioAccessControllerHostRef;
    const PluginARAAudioAccessControllerInterface* audioAccessControllerInterface;
    PluginARAArchivingControllerHostRef archivingControllerHostRef;
    const PluginARAArchivingControllerInterface* archivingControllerInterface;
    PluginARAModelUpdateControllerHostRef modelUpdateControllerHostRef;
    const PluginARAModelUpdateControllerInterface* modelUpdateControllerInterface;
};

// ---- Plug-in side -------------------------------------------------------------------------------

// The document controller as the host drives it. Calls run on the caller's thread; the host
// serialises them. Objects are created, updated and destroyed only between beginEditing and
// endEditing; outside an edit cycle such calls are refused (null, nothing changes).
struct PluginARADocumentControllerInterface
{
    size_t structSize;
    void (*destroyDocumentController) (PluginARADocumentControllerRef);

    void (*beginEditing) (PluginARADocumentControllerRef);
    void (*endEditing) (PluginARADocumentControllerRef);
    void (*notifyModelUpdates) (PluginARADocumentControllerRef);

    bool (*restoreObjectsFromArchive) (PluginARADocumentControllerRef, PluginARAArchiveReaderHostRef,
                                       const PluginARARestoreObjectsFilter* filterOrNull);
    bool (*storeObjectsToArchive) (PluginARADocumentControllerRef, PluginARAArchiveWriterHostRef,
                                   const PluginARAStoreObjectsFilter* filterOrNull);

    void (*updateDocumentProperties) (PluginARADocumentControllerRef, const PluginARADocumentProperties*);

    PluginARAMusicalContextRef (*createMusicalContext) (PluginARADocumentControllerRef, PluginARAMusicalContextHostRef,
                                                         const PluginARAMusicalContextProperties*);
    void (*updateMusicalContextProperties) (PluginARADocumentControllerRef, PluginARAMusicalContextRef,
                                            const PluginARAMusicalContextProperties*);
    void (*destroyMusicalContext) (PluginARADocumentControllerRef, PluginARAMusicalContextRef);

    PluginARARegionSequenceRef (*createRegionSequence) (PluginARADocumentControllerRef, PluginARARegionSequenceHostRef,
                                                         const PluginARARegionSequenceProperties*);
    void (*updateRegionSequenceProperties) (PluginARADocumentControllerRef, PluginARARegionSequenceRef,
                                            const PluginARARegionSequenceProperties*);
    void (*destroyRegionSequence) (PluginARADocumentControllerRef, PluginARARegionSequenceRef);

    PluginARAAudioSourceRef (*createAudioSource) (PluginARADocumentControllerRef, PluginARAAudioSourceHostRef,
                                                   const PluginARAAudioSourceProperties*);
    void (*updateAudioSourceProperties) (PluginARADocumentControllerRef, PluginARAAudioSourceRef,
                                         const PluginARAAudioSourceProperties*);
    void (*updateAudioSourceContent) (PluginARADocumentControllerRef, PluginARAAudioSourceRef, uint32_t flags);
    // Allowed at any time, also outside edit cycles.
    void (*enableAudioSourceSamplesAccess) (PluginARADocumentControllerRef, PluginARAAudioSourceRef, bool enable);
    void (*destroyAudioSource) (PluginARADocumentControllerRef, PluginARAAudioSourceRef);

    PluginARAAudioModificationRef (*createAudioModification) (PluginARADocumentControllerRef, PluginARAAudioSourceRef,
                                                               PluginARAAudioModificationHostRef,
                                                               const PluginARAAudioModificationProperties*);
    PluginARAAudioModificationRef (*cloneAudioModification) (PluginARADocumentControllerRef, PluginARAAudioModificationRef,
                                                              PluginARAAudioModificationHostRef,
                                                              const PluginARAAudioModificationProperties*);
    void (*updateAudioModificationProperties) (PluginARADocumentControllerRef, PluginARAAudioModificationRef,
                                               const PluginARAAudioModificationProperties*);
    void (*destroyAudioModification) (PluginARADocumentControllerRef, PluginARAAudioModificationRef);

    PluginARAPlaybackRegionRef (*createPlaybackRegion) (PluginARADocumentControllerRef, PluginARAAudioModificationRef,
                                                         PluginARAPlaybackRegionHostRef,
                                                         const PluginARAPlaybackRegionProperties*);
    void (*updatePlaybackRegionProperties) (PluginARADocumentControllerRef, PluginARAPlaybackRegionRef,
                                            const PluginARAPlaybackRegionProperties*);
    void (*destroyPlaybackRegion) (PluginARADocumentControllerRef, PluginARAPlaybackRegionRef);
};

struct PluginARADocumentControllerInstance
{
    size_t structSize;
    PluginARADocumentControllerRef documentControllerRef;
    const PluginARADocumentControllerInterface* documentControllerInterface;
};

// The plug-in's factory: its identity, its archive format and how to make a document controller.
// createDocumentControllerWithDocument gives null when the host instance lacks what is required.
struct PluginARAFactory
{
    size_t structSize;
    const char* factoryID;
    const char* plugInName;
    const char* manufacturerName;
    const char* version;
    const char* documentArchiveID;
    int64_t compatibleDocumentArchiveIDsCount;
    const char* const* compatibleDocumentArchiveIDs;
    const PluginARADocumentControllerInstance* (*createDocumentControllerWithDocument) (
        const PluginARADocumentControllerHostInstance*, const PluginARADocumentProperties*);
};

// ---- A plug-in instance bound to a document controller ------------------------------------

struct PluginARAPlaybackRendererInterface
{
    size_t structSize;
    void (*addPlaybackRegion) (PluginARAPlaybackRendererRef, PluginARAPlaybackRegionRef);
    void (*removePlaybackRegion) (PluginARAPlaybackRendererRef, PluginARAPlaybackRegionRef);
};

struct PluginARAEditorRendererInterface
{
    size_t structSize;
    void (*addPlaybackRegion) (PluginARAEditorRendererRef, PluginARAPlaybackRegionRef);
    void (*removePlaybackRegion) (PluginARAEditorRendererRef, PluginARAPlaybackRegionRef);
    void (*addRegionSequence) (PluginARAEditorRendererRef, PluginARARegionSequenceRef);
    void (*removeRegionSequence) (PluginARAEditorRendererRef, PluginARARegionSequenceRef);
};

// What the host's editor shows as selected.
struct PluginARAViewSelectionProperties
{
    size_t structSize;
    int64_t playbackRegionRefsCount;
    const PluginARAPlaybackRegionRef* playbackRegionRefs;
    int64_t regionSequenceRefsCount;
    const PluginARARegionSequenceRef* regionSequenceRefs;
};

struct PluginARAEditorViewInterface
{
    size_t structSize;
    void (*notifySelection) (PluginARAEditorViewRef, const PluginARAViewSelectionProperties*);
    void (*notifyHideRegionSequences) (PluginARAEditorViewRef, int64_t regionSequenceRefsCount,
                                       const PluginARARegionSequenceRef* regionSequenceRefs);
};

// The roles a binding created; a role that was not created has null entries.
struct PluginARAPlugInExtensionInstance
{
    size_t structSize;
    PluginARAPlaybackRendererRef playbackRendererRef;
    const PluginARAPlaybackRendererInterface* playbackRendererInterface;
    PluginARAEditorRendererRef editorRendererRef;
    const PluginARAEditorRendererInterface* editorRendererInterface;
    PluginARAEditorViewRef editorViewRef;
    const PluginARAEditorViewInterface* editorViewInterface;
};
