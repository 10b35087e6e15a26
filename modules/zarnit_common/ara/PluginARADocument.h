#pragma once

#include "zarnit_common/ara/PluginARAListeners.h"
#include "zarnit_common/ara/PluginARAModelObject.h"

#include <vector>

// The host's document: its name and its top-level objects, each list in creation order. Made
// by the specialisation when the host creates the document controller, destroyed with it.
class PluginARADocument : public PluginARAListenable<PluginARADocumentListener>
{
public:
    explicit PluginARADocument (PluginARADocumentController& controller) noexcept : documentController (controller) {}
    virtual ~PluginARADocument() = default;

    PluginARADocumentController& getDocumentController() const noexcept { return documentController; }
    const juce::String& getName() const noexcept { return name; }

    const std::vector<PluginARAMusicalContext*>& getMusicalContexts() const noexcept { return musicalContexts; }
    const std::vector<PluginARARegionSequence*>& getRegionSequences() const noexcept { return regionSequences; }
    const std::vector<PluginARAAudioSource*>& getAudioSources() const noexcept { return audioSources; }

    PluginARADocument (const PluginARADocument&) = delete;
    PluginARADocument& operator= (const PluginARADocument&) = delete;

private:
    friend class PluginARADocumentController;

    PluginARADocumentController& documentController;
    juce::String name;
    std::vector<PluginARAMusicalContext*> musicalContexts;
    std::vector<PluginARARegionSequence*> regionSequences;
    std::vector<PluginARAAudioSource*> audioSources;
};
