#pragma once

#include "zarnit_common/ara/PluginARADocumentControllerSpecialisation.h"
#include "zarnit_common/platform/PluginTrace.h"

#include <juce_core/juce_core.h>

#include <memory>

class LoudnessARADocument;

// The ARA build's document controller: what the layer's controller asks of the product for one
// host document. It makes the product's model objects, brackets every host edit cycle with
// editLock held for writing (the playback renderer reads under it), and at the end of each edit
// cycle brings persistent results in line with what the host changed.
//
// Every call arrives on the host's document thread (normally the message thread).
class LoudnessARADocumentController : public PluginTrace<LoudnessARADocumentController>,
                                      public PluginARADocumentControllerSpecialisation
{
public:
    explicit LoudnessARADocumentController (PluginARADocumentController& controller);

    // The product's document of this controller; null only while the document is being made.
    LoudnessARADocument* getLoudnessDocument() const noexcept;

    // The product controller of a layer controller, or null for another product's.
    static LoudnessARADocumentController* of (PluginARADocumentController& controller) noexcept;

    // Held for writing from the start to the end of every host edit cycle; re-entrant on the
    // writing thread.
    juce::ReadWriteLock editLock;

    void willBeginEditing() override;
    void didEndEditing() override;

    std::unique_ptr<PluginARADocument> doCreateDocument() override;
    std::unique_ptr<PluginARAAudioSource> doCreateAudioSource (PluginARADocument* document,
                                                               PluginARAAudioSourceHostRef hostRef) override;
    std::unique_ptr<PluginARAAudioModification>
        doCreateAudioModification (PluginARAAudioSource* audioSource, PluginARAAudioModificationHostRef hostRef,
                                   const PluginARAAudioModification* optionalModificationToClone) override;
    std::unique_ptr<PluginARAPlaybackRegion> doCreatePlaybackRegion (PluginARAAudioModification* audioModification,
                                                                     PluginARAPlaybackRegionHostRef hostRef) override;

private:
    // End of an edit cycle: a modification whose clips now cover another source range records
    // it and rebuilds its result.
    void updateModificationRanges (LoudnessARADocument& document);
};
