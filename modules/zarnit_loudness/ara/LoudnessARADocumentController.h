#pragma once

#include "zarnit_common/ara/PluginARADocumentControllerSpecialisation.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveEntries.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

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

    // Track records a restore read and the end of the edit cycle has not matched yet.
    const std::vector<ARAArchiveEntry>& getPendingTrackRecords() const noexcept { return pendingTrackRecords; }

    void willBeginEditing() override;
    void didEndEditing() override;
    // Only an archive of a later format version fails; a damaged one restores nothing and
    // succeeds, so that the host keeps the document.
    bool doRestoreObjectsFromStream (juce::InputStream& stream, const PluginARARestoreObjectsSelection& selection) override;
    bool doStoreObjectsToStream (juce::OutputStream& stream, const PluginARAStoreObjectsSelection& selection) override;

    std::unique_ptr<PluginARAPlaybackRenderer> doCreatePlaybackRenderer() override;
    std::unique_ptr<PluginARAEditorRenderer> doCreateEditorRenderer() override;

    std::unique_ptr<PluginARADocument> doCreateDocument() override;
    std::unique_ptr<PluginARARegionSequence> doCreateRegionSequence (PluginARADocument* document,
                                                                     PluginARARegionSequenceHostRef hostRef) override;
    std::unique_ptr<PluginARAAudioSource> doCreateAudioSource (PluginARADocument* document,
                                                               PluginARAAudioSourceHostRef hostRef) override;
    std::unique_ptr<PluginARAAudioModification>
        doCreateAudioModification (PluginARAAudioSource* audioSource, PluginARAAudioModificationHostRef hostRef,
                                   const PluginARAAudioModification* optionalModificationToClone) override;
    std::unique_ptr<PluginARAPlaybackRegion> doCreatePlaybackRegion (PluginARAAudioModification* audioModification,
                                                                     PluginARAPlaybackRegionHostRef hostRef) override;

private:
    // Each entry goes to the live object the host names for it, when that matches it.
    void applyRestoredAudioSourceEntries (LoudnessARADocument& document, std::vector<ARAAudioSourceArchiveEntry>& entries,
                                          const PluginARARestoreObjectsSelection& selection);
    void applyRestoredAudioModificationEntries (LoudnessARADocument& document,
                                                std::vector<ARAAudioModificationArchiveEntry>& entries,
                                                const PluginARARestoreObjectsSelection& selection);
    // Records whose every clip names a live modification wait for the end of the edit cycle.
    void keepRestoredTrackRecords (std::vector<ARAArchiveEntry> records, const PluginARARestoreObjectsSelection& selection);
    // End of an edit cycle: the restored track records are matched to live tracks (or dropped).
    void applyPendingTrackRecords();
    static void trace (const char* format, const std::string& text) { pluginTrace (format, text.c_str()); }
    static void trace (const char* format, const juce::String& text) { pluginTrace (format, text.toRawUTF8()); }

    std::vector<ARAArchiveEntry> pendingTrackRecords;

    // End of an edit cycle: a track's stored record follows its clips.
    void updateTrackRecords (LoudnessARADocument& document);
    // End of an edit cycle: a modification whose clips now cover another source range records
    // it and rebuilds its result.
    void updateModificationRanges (LoudnessARADocument& document);
};
