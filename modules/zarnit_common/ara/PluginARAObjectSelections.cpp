/*
 * Turns the host's optional store and restore filters into selections that can be queried per
 * object. Both constructors work alike: no filter leaves everything selected, while a filter
 * replaces that with the entries copied from it. Storing then asks by object pointer, whereas
 * restoring goes from an archived ID to a current ID and from there to a live object of the
 * document.
 */
#include "zarnit_common/ara/PluginARAObjectSelections.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARAAudioSource.h"
#include "zarnit_common/ara/PluginARADocument.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"

PluginARAStoreObjectsSelection::PluginARAStoreObjectsSelection (const PluginARADocumentController& controller,
                                                                const PluginARAStoreObjectsFilter* filter)
{
    if (filter == nullptr)
        return;
    // Cleared before the size check, so a filter whose struct is too small selects nothing instead
    // of everything.
    everything = false;
    if (filter->structSize < sizeof (PluginARAStoreObjectsFilter))
        return;
    // The lookup checks each reference against the controller, so the list holds only objects that
    // were live at construction. The pointers are not owned and not updated later.
    audioSources = pluginARACollectLive<const PluginARAAudioSource> (filter->audioSourceRefsCount, filter->audioSourceRefs,
                                                      [&] (auto ref) { return controller.getAudioSource (ref); });
    audioModifications = pluginARACollectLive<const PluginARAAudioModification> (
        filter->audioModificationRefsCount, filter->audioModificationRefs,
        [&] (auto ref) { return controller.getAudioModification (ref); });
}

bool PluginARAStoreObjectsSelection::shouldStoreAudioSource (const PluginARAAudioSource* source) const
{
    // Compares addresses only, without dereferencing the pointer. When everything is selected the
    // answer is true for any argument.
    return everything || pluginARAContains (audioSources, source);
}

bool PluginARAStoreObjectsSelection::shouldStoreAudioModification (const PluginARAAudioModification* modification) const
{
    return everything || pluginARAContains (audioModifications, modification);
}

PluginARARestoreObjectsSelection::PluginARARestoreObjectsSelection (const PluginARADocument* documentToUse,
                                                                    const PluginARARestoreObjectsFilter* filter)
    : document (documentToUse)
{
    if (filter == nullptr)
        return;
    everything = false;
    if (filter->structSize < sizeof (PluginARARestoreObjectsFilter))
        return;
    // The filter's strings are copied into juce::String objects, so the host's arrays are not
    // needed once the constructor returns.
    audioSourceIDs = copyMappings (filter->audioSourceIDsCount, filter->audioSourceArchiveIDs, filter->audioSourceCurrentIDs);
    audioModificationIDs = copyMappings (filter->audioModificationIDsCount, filter->audioModificationArchiveIDs,
                                         filter->audioModificationCurrentIDs);
}

std::vector<PluginARARestoreObjectsSelection::IDMapping>
    PluginARARestoreObjectsSelection::copyMappings (int64_t count, const char* const* archived, const char* const* current)
{
    // A pair with a null on either side is dropped: archived IDs a and b with current IDs x and
    // null give the single mapping a to x.
    std::vector<IDMapping> mappings;
    if (archived == nullptr)
        return mappings;
    // Without current IDs the objects keep their archived IDs.
    for (int64_t i = 0; i < count; ++i)
        if (const char* to = current != nullptr ? current[i] : archived[i]; archived[i] != nullptr && to != nullptr)
            mappings.push_back ({ juce::String::fromUTF8 (archived[i]), juce::String::fromUTF8 (to) });
    return mappings;
}

const juce::String* PluginARARestoreObjectsSelection::findCurrentID (const std::vector<IDMapping>& mappings,
                                                                     const juce::String& archivedID) const
{
    // The first match wins if the host lists an archived ID twice. The result points into the
    // mapping list, so it is valid only as long as that list is unchanged.
    for (const auto& mapping : mappings)
        if (mapping.archivedID == archivedID)
            return &mapping.currentID;
    return nullptr;
}

PluginARAAudioSource* PluginARARestoreObjectsSelection::getAudioSourceToRestore (const juce::String& archivedID) const
{
    // Without a filter the archived ID serves as its own current ID. With one, an unlisted ID
    // gives null here, which ends the search before the document is walked.
    const auto* currentID = everything ? &archivedID : findCurrentID (audioSourceIDs, archivedID);
    if (currentID == nullptr || document == nullptr)
        return nullptr;
    for (auto* source : document->getAudioSources())
        if (source->getPersistentID() == *currentID)
            return source;
    return nullptr;
}

PluginARAAudioModification*
    PluginARARestoreObjectsSelection::getAudioModificationToRestore (const juce::String& archivedID) const
{
    const auto* currentID = everything ? &archivedID : findCurrentID (audioModificationIDs, archivedID);
    if (currentID == nullptr || document == nullptr)
        return nullptr;
    // Modifications are reached through their audio sources, so the search goes source by source
    // and, within each, in the order of its modification list.
    for (auto* source : document->getAudioSources())
        for (auto* modification : source->getAudioModifications())
            if (modification->getPersistentID() == *currentID)
                return modification;
    return nullptr;
}
