/*
 * Represents one host track with its properties and its list of playback regions. The document
 * controller, a friend, fills the list and the other fields; everyone else only reads.
 */
#pragma once

#include "zarnit_common/ara/PluginARAListeners.h"
#include "zarnit_common/ara/PluginARAModelObject.h"

#include <vector>

// A track of the host: the playback regions that lie on it, in the order they joined it.
class PluginARARegionSequence : public PluginARAModelObject, public PluginARAListenable<PluginARARegionSequenceListener>
{
public:
    PluginARARegionSequence (PluginARADocument* document, PluginARARegionSequenceHostRef hostRef);

    PluginARADocument* getDocument() const noexcept { return document; }
    PluginARARegionSequenceHostRef getHostRef() const noexcept { return hostRef; }
    const juce::String& getName() const noexcept { return name; }
    int32_t getOrderIndex() const noexcept { return orderIndex; }
    PluginARAMusicalContext* getMusicalContext() const noexcept { return musicalContext; }
    const std::optional<PluginARAColour>& getColour() const noexcept { return colour; }

    // A reference to the live list, not a copy: a region joining or leaving can invalidate
    // iterators, so copy the list before doing anything that may move regions.
    const std::vector<PluginARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

private:
    friend class PluginARADocumentController;

    PluginARADocument* const document;
    const PluginARARegionSequenceHostRef hostRef;
    juce::String name;
    int32_t orderIndex = 0;
    // Null until the controller assigns one.
    PluginARAMusicalContext* musicalContext = nullptr;
    std::optional<PluginARAColour> colour;
    // Pointers only: the document controller owns the regions.
    std::vector<PluginARAPlaybackRegion*> playbackRegions;
};
