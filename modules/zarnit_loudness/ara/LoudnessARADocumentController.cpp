/*
 * Makes the model objects and renderers for the layer and settles the consequences of each host
 * edit cycle. willBeginEditing takes editLock and didEndEditing releases it, then matches restored
 * track records to live tracks, checks whether modifications cover a new source range and lets the
 * tracks update their records. The restore code fills pendingTrackRecords during a cycle, and
 * applyPendingTrackRecords empties it at the end.
 */
#include "zarnit_loudness/ara/LoudnessARADocumentController.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"
#include "zarnit_loudness/ara/LoudnessARATrackMatching.h"

LoudnessARADocumentController::LoudnessARADocumentController (PluginARADocumentController& controller)
    : PluginARADocumentControllerSpecialisation (controller)
{
}

LoudnessARADocument* LoudnessARADocumentController::getLoudnessDocument() const noexcept
{
    // A dynamic_cast of null gives null, so this can be called before the layer has a document.
    return LoudnessARADocument::of (getDocument());
}

LoudnessARADocumentController* LoudnessARADocumentController::of (PluginARADocumentController& controller) noexcept
{
    // The way back from the layer's controller to this object, for code that holds only the former
    // and needs editLock or the document.
    return dynamic_cast<LoudnessARADocumentController*> (&controller.getSpecialisation());
}

void LoudnessARADocumentController::willBeginEditing()
{
    // Must be matched by exitWrite in didEndEditing on the same thread, since a JUCE write lock
    // belongs to the thread that entered it.
    editLock.enterWrite();
}

void LoudnessARADocumentController::didEndEditing()
{
    // Released first, so that the work below does not hold up threads that read under editLock.
    editLock.exitWrite();
    // Runs ahead of updateTrackRecords, so that a track has been given its restored record before
    // followLiveClips is called on it.
    applyPendingTrackRecords();
    if (auto* document = getLoudnessDocument())
    {
        updateModificationRanges (*document);
        updateTrackRecords (*document);
    }
}

void LoudnessARADocumentController::applyPendingTrackRecords()
{
    auto* document = getLoudnessDocument();
    if (document == nullptr || pendingTrackRecords.empty())
        return;
    // Taken out whole: records left unmatched are dropped.
    auto records = std::move (pendingTrackRecords);
    // The member is empty before any record is handed out, so a later edit cycle cannot apply the
    // same records again.
    pendingTrackRecords.clear();
    // Null entries are left out here, so a column of the score table is an index into this vector
    // and not into the document's list.
    std::vector<LoudnessARARegionSequence*> tracks;
    for (auto* track : document->getLoudnessRegionSequences())
        if (track != nullptr)
            tracks.push_back (track);
    // One row per record and one column per track: 2 records and 3 tracks make 2 rows of 3 scores.
    std::vector<std::vector<int>> scores (records.size(), std::vector<int> (tracks.size()));
    for (size_t r = 0; r < records.size(); ++r)
        for (size_t s = 0; s < tracks.size(); ++s)
            scores[r][s] = tracks[s]->matchScore (records[r]);
    // The whole table is needed at once, since the records compete for the same tracks. An
    // assignment of { 2, -1 } moves record 0 into tracks[2] and drops record 1.
    const auto assignment = matchARATrackRecords (scores);
    for (size_t r = 0; r < records.size(); ++r)
        if (assignment[r] >= 0)
            tracks[(size_t) assignment[r]]->restoreRecord (std::move (records[r]));
}

void LoudnessARADocumentController::updateTrackRecords (LoudnessARADocument& document)
{
    // Declared without a reference, so this is a copy and the loop stays valid if a call changes
    // the registry.
    const auto tracks = document.getLoudnessRegionSequences();
    for (auto* track : tracks)
        track->followLiveClips();
}

void LoudnessARADocumentController::updateModificationRanges (LoudnessARADocument& document)
{
    // A copy: the notices below may reach code that edits the list.
    const auto modifications = document.getLoudnessAudioModifications();
    for (auto* modification : modifications)
    {
        // A false answer ends the work for this modification: neither it, nor its clips, nor its
        // dependent targets are invalidated.
        if (! modification->recordSourceRange (modification->computeSourceRange()))
            continue;
        modification->handleInputInvalidated();
        for (auto* region : modification->getPlaybackRegions())
        {
            auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
            LoudnessARATarget* source = nullptr;
            juce::Range<int64_t> clipRange;
            // The order of the conditions matters: getSourceRange fills clipRange, and
            // noteSourceRange may see it only after that succeeded. A region of another type fails
            // the cast and is passed over.
            if (clip != nullptr && clip->getSourceRange (source, clipRange) && clip->noteSourceRange (clipRange))
                clip->handleInputInvalidated();
        }
        // Dependent targets are told last, after the modification and its own clips have been
        // invalidated.
        if (modification->getARATargetStage() == ARA_TARGET_STAGE_STARTED)
            modification->invalidateDependentTargets();
    }
}

std::unique_ptr<PluginARAAudioModification>
    LoudnessARADocumentController::doCreateAudioModification (PluginARAAudioSource* audioSource,
                                                              PluginARAAudioModificationHostRef hostRef,
                                                              const PluginARAAudioModification* optionalModificationToClone)
{
    return std::make_unique<LoudnessARAAudioModification> (audioSource, hostRef, optionalModificationToClone);
}

std::unique_ptr<PluginARADocument> LoudnessARADocumentController::doCreateDocument()
{
    // getLoudnessDocument casts the layer's document to this type, so making another type here
    // would leave it returning null.
    return std::make_unique<LoudnessARADocument> (getDocumentController());
}

std::unique_ptr<PluginARAPlaybackRenderer> LoudnessARADocumentController::doCreatePlaybackRenderer()
{
    return std::make_unique<LoudnessARAPlaybackRenderer> (&getDocumentController());
}

std::unique_ptr<PluginARAEditorRenderer> LoudnessARADocumentController::doCreateEditorRenderer()
{
    return std::make_unique<LoudnessARAEditorRenderer> (&getDocumentController());
}

std::unique_ptr<PluginARARegionSequence> LoudnessARADocumentController::doCreateRegionSequence (PluginARADocument* document,
                                                                                               PluginARARegionSequenceHostRef hostRef)
{
    return std::make_unique<LoudnessARARegionSequence> (document, hostRef);
}

std::unique_ptr<PluginARAAudioSource> LoudnessARADocumentController::doCreateAudioSource (PluginARADocument* document,
                                                                                         PluginARAAudioSourceHostRef hostRef)
{
    return std::make_unique<LoudnessARAAudioSource> (document, hostRef);
}

std::unique_ptr<PluginARAPlaybackRegion>
    LoudnessARADocumentController::doCreatePlaybackRegion (PluginARAAudioModification* audioModification,
                                                           PluginARAPlaybackRegionHostRef hostRef)
{
    // updateModificationRanges and the archive code cast regions to this type; a clip of another
    // type would be skipped there and would keep its track out of a save.
    return std::make_unique<LoudnessARAPlaybackRegion> (audioModification, hostRef);
}
