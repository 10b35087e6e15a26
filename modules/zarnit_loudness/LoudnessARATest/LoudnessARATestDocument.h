#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"
#include "zarnit_loudness/LoudnessARATest/ARATestAudioSourceHost.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestArchive.h"
#include "zarnit_loudness/ara/LoudnessARAFactory.h"

#include <atomic>
#include <functional>
#include <vector>

// The built-in ARA host of the self-tests: one host document driving the plug-in's own document
// controller through the plug-in's factory, in process. It offers the host's audio access (from
// ARATestAudioSourceHost records), archiving (into LoudnessARATestArchive objects) and model
// updates (counted), creates the model objects inside edit cycles and removes every object it
// recorded when it is destroyed.
//
// The create operations run no edit cycle themselves (callers wrap them in edit()). Cases that
// create objects through interfaceStruct themselves record the references in the fields or
// lists below, so that the destructor removes them; a case that destroys an object clears its
// field. Nothing here checks for a missing controller: cases check interfaceStruct and
// documentControllerRef first.
class LoudnessARATestDocument
{
public:
    // The opaque host reference of an object the test creates; only its address is used.
    struct HostToken
    {
    };

    explicit LoudnessARATestDocument (const char* name, const PluginARAFactory& factory = getLoudnessARAFactory());
    ~LoudnessARATestDocument();

    // A musical context, then (only when that gave one) a region sequence on it.
    void createRegionSequence (const char* contextName, const char* sequenceName);
    // createRegionSequence, then (only when that gave a sequence) the audio source.
    void createAudioSource (const char* contextName, const char* sequenceName, ARATestAudioSourceHost& host,
                            const PluginARAAudioSourceProperties& properties);
    // On the audio source (nothing without one): an audio modification whose name and persistent
    // ID are the name, and a playback region over its first durationSeconds, at 0 on the region
    // sequence (made first, named after the region, when there is none).
    void createPlaybackRegion (const char* name, double durationSeconds);
    // The scene builders' single objects, each with the host token the caller keeps: they record
    // nothing (the caller puts the reference where the destructor finds it) and a null reference
    // says that the controller refused.
    // A modification of the audio source.
    PluginARAAudioModificationRef createModification (const PluginARAAudioModificationProperties& properties, HostToken& token);
    // A clip of the modification on the track (no track: the document's region sequence).
    PluginARAPlaybackRegionRef createClip (PluginARAAudioModificationRef modification, PluginARAPlaybackRegionProperties properties,
                                           HostToken& token, PluginARARegionSequenceRef track = nullptr);
    // A further track in the document's musical context.
    PluginARARegionSequenceRef createTrack (const char* name, int32_t orderIndex, HostToken& token);

    void edit (const std::function<void()>& change);
    void enableAudioSourceSamplesAccess (bool enable);
    // No edit cycle; true when the controller reported success.
    bool store (LoudnessARATestArchive& archive, const PluginARAStoreObjectsFilter* filter = nullptr);
    // Inside one edit cycle.
    bool restore (LoudnessARATestArchive& archive, const PluginARARestoreObjectsFilter* filter = nullptr);

    // The host tables this document hands to the controller.
    static const PluginARAAudioAccessControllerInterface& getAudioAccessInterface();
    static const PluginARAArchivingControllerInterface& getArchivingInterface();
    static const PluginARAModelUpdateControllerInterface& getModelUpdateInterface();

    const PluginARAFactory& factory;
    const PluginARADocumentControllerInterface* interfaceStruct = nullptr;
    PluginARADocumentControllerRef documentControllerRef = nullptr;
    PluginARAMusicalContextRef musicalContextRef = nullptr;
    PluginARARegionSequenceRef regionSequenceRef = nullptr;
    PluginARAAudioSourceRef audioSourceRef = nullptr;
    PluginARAAudioModificationRef audioModificationRef = nullptr;
    PluginARAAudioModificationRef clonedAudioModificationRef = nullptr;
    PluginARAPlaybackRegionRef playbackRegionRef = nullptr;
    std::vector<PluginARARegionSequenceRef> regionSequenceRefs;
    std::vector<PluginARAAudioSourceRef> audioSourceRefs;
    std::vector<PluginARAAudioModificationRef> audioModificationRefs;
    std::vector<PluginARAPlaybackRegionRef> playbackRegionRefs;
    PluginARADocumentControllerHostInstance hostInstance {};
    bool samplesAccessEnabled = false;
    // Content notices the plug-in sent, from whichever thread it sends them on.
    std::atomic<int> sourceContentChanges { 0 };
    std::atomic<int> modificationContentChanges { 0 };
    std::atomic<int> regionContentChanges { 0 };
    HostToken musicalContextToken, regionSequenceToken, audioModificationToken, playbackRegionToken;

    LoudnessARATestDocument (const LoudnessARATestDocument&) = delete;
    LoudnessARATestDocument& operator= (const LoudnessARATestDocument&) = delete;

private:
    bool holdsNoObjects() const;
};
