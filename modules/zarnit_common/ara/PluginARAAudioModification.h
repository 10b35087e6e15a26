#pragma once

#include "zarnit_common/ara/PluginARAListeners.h"
#include "zarnit_common/ara/PluginARAModelObject.h"

#include <vector>

// One edit of an audio source (a version of it); the playback regions that play it.
class PluginARAAudioModification : public PluginARAModelObject,
                                   public PluginARAListenable<PluginARAAudioModificationListener>
{
public:
    // optionalModificationToClone: the modification the host cloned, or null. It is alive for
    // the whole construction.
    PluginARAAudioModification (PluginARAAudioSource* audioSource, PluginARAAudioModificationHostRef hostRef,
                                const PluginARAAudioModification* optionalModificationToClone);

    PluginARAAudioSource* getAudioSource() const noexcept { return audioSource; }
    PluginARAAudioModificationHostRef getHostRef() const noexcept { return hostRef; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getPersistentID() const noexcept { return persistentID; }

    const std::vector<PluginARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

private:
    friend class PluginARADocumentController;

    PluginARAAudioSource* const audioSource;
    const PluginARAAudioModificationHostRef hostRef;
    juce::String name, persistentID;
    std::vector<PluginARAPlaybackRegion*> playbackRegions;
};
