#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_core/juce_core.h>

#include <vector>

class PluginARADocument;
class PluginARADocumentController;
class PluginARAAudioSource;
class PluginARAAudioModification;

// The objects one store writes, from the host's filter: everything without a filter, else the
// listed live objects (references that are no live objects of the controller are left out).
class PluginARAStoreObjectsSelection
{
public:
    PluginARAStoreObjectsSelection (const PluginARADocumentController& controller, const PluginARAStoreObjectsFilter* filter);

    bool isStoringEverything() const noexcept { return everything; }
    bool shouldStoreAudioSource (const PluginARAAudioSource* source) const;
    bool shouldStoreAudioModification (const PluginARAAudioModification* modification) const;

private:
    bool everything = true;
    std::vector<const PluginARAAudioSource*> audioSources;
    std::vector<const PluginARAAudioModification*> audioModifications;
};

// Where one restore applies an archived object: the live object whose persistent ID the
// host's filter maps the archived ID to, or the one with the archived ID itself when there is no
// filter; null when the filter leaves the ID out or no live object has the ID (the first one in
// document order wins when several have it).
class PluginARARestoreObjectsSelection
{
public:
    PluginARARestoreObjectsSelection (const PluginARADocument* document, const PluginARARestoreObjectsFilter* filter);

    bool isRestoringEverything() const noexcept { return everything; }
    PluginARAAudioSource* getAudioSourceToRestore (const juce::String& archivedID) const;
    PluginARAAudioModification* getAudioModificationToRestore (const juce::String& archivedID) const;

private:
    struct IDMapping
    {
        juce::String archivedID, currentID;
    };

    static std::vector<IDMapping> copyMappings (int64_t count, const char* const* archived, const char* const* current);
    const juce::String* findCurrentID (const std::vector<IDMapping>& mappings, const juce::String& archivedID) const;

    const PluginARADocument* document;
    bool everything = true;
    std::vector<IDMapping> audioSourceIDs, audioModificationIDs;
};
