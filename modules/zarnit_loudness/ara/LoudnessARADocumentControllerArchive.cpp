/*
 * Saves the selected sources, modifications and tracks to a stream and feeds a restored archive
 * back into live objects. Saving gathers and counts all objects before the first byte, because the
 * counts precede the entries. Restoring reads the archive in full, then applies sources and
 * modifications at once, while track records only join pendingTrackRecords until didEndEditing
 * matches them to tracks. Entries are checked one by one, so a rejected entry does not hold back
 * the others.
 */
#include "zarnit_loudness/ara/LoudnessARADocumentController.h"

#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_common/ara/PluginARAObjectSelections.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveContents.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <limits>

// The document archive: what a host save writes of the product's objects, and how a host
// restore hands each archived entry to the live object the host names for it. A restore never
// creates objects, and an archive that cannot be read whole applies nothing.

namespace
{
using Format = LoudnessARAArchiveFormat;

// Counts are written as int32_t, so a list has to stay below 2147483647 objects for the casts in
// doStoreObjectsToStream to keep its size.
template <typename Object>
bool fitsArchiveCount (const std::vector<Object*>& objects)
{
    return objects.size() < (size_t) std::numeric_limits<int32_t>::max();
}

bool writeModificationEntry (LoudnessARAArchiveWriter& writer, const LoudnessARAAudioModification& modification)
{
    // Links the two ends of the block: beginSizedBlock and endSizedBlock must get the same
    // variable around the entry's content. The && chain fixes the order of the writes and stops at
    // the first that fails.
    int64_t sizePosition = 0;
    return writer.beginSizedBlock (sizePosition) && writer.writeString (modification.getPersistentID().toStdString())
           && modification.writePersistentResult (writer) && writer.endSizedBlock (sizePosition);
}
} // namespace

bool LoudnessARADocumentController::doStoreObjectsToStream (juce::OutputStream& stream,
                                                           const PluginARAStoreObjectsSelection& selection)
{
    auto* document = getLoudnessDocument();
    if (document == nullptr)
        return false;
    std::vector<LoudnessARAAudioSource*> sources;
    // A restore finds its object by the persistent ID, so a source without one could not be found
    // again and is left out; the same goes for modifications below.
    for (auto* source : document->getLoudnessAudioSources())
        if (selection.shouldStoreAudioSource (source) && source->getPersistentID().isNotEmpty())
            sources.push_back (source);
    std::vector<LoudnessARAAudioModification*> modifications;
    for (auto* modification : document->getLoudnessAudioModifications())
        if (selection.shouldStoreAudioModification (modification) && modification->getPersistentID().isNotEmpty())
            modifications.push_back (modification);
    // A track travels only with every one of its clips' modifications.
    std::vector<LoudnessARARegionSequence*> tracks;
    for (auto* track : document->getLoudnessRegionSequences())
    {
        const auto record = track->copyStoredTrackRecord();
        // The stored record is scored against its own track, and a negative score keeps the track
        // out of the archive, as does a record without regions.
        if (record.regions.empty() || track->matchScore (record) < 0)
            continue;
        const auto& clips = track->getPlaybackRegions();
        // Tested against the modifications gathered above, not the whole document, so a partial
        // save that leaves out one clip's modification leaves out the track as well. all_of is
        // true for a track without clips, which then depends on the record test alone.
        if (std::all_of (clips.begin(), clips.end(), [&modifications] (PluginARAPlaybackRegion* clip) {
                auto* product = dynamic_cast<LoudnessARAPlaybackRegion*> (clip);
                return product != nullptr && pluginARAContains (modifications, product->getLoudnessAudioModification());
            }))
            tracks.push_back (track);
    }
    // Checked before the writer exists, so a list that is too long fails without leaving a partial
    // archive in the stream.
    if (! fitsArchiveCount (sources) || ! fitsArchiveCount (modifications) || ! fitsArchiveCount (tracks))
        return false;

    LoudnessARAArchiveWriter writer (stream);
    // Both counts stand ahead of the entries, so a reader knows how many of each follow. The track
    // count is not among them; it belongs to the separate section at the end.
    if (! writer.writeUInt32 (Format::magic) || ! writer.writeInt (Format::version) || ! writer.writeInt ((int32_t) sources.size())
        || ! writer.writeInt ((int32_t) modifications.size()))
        return false;
    for (auto* source : sources)
    {
        // Rate, sample count and channel count are stored for comparison:
        // applyRestoredAudioSourceEntries applies the entry only to a live source that agrees in
        // all three.
        ARAAudioSourceArchiveEntry entry;
        entry.persistentID = source->getPersistentID().toStdString();
        entry.sampleRate = source->getSampleRate();
        entry.sampleCount = source->getSampleCount();
        entry.channelCount = source->getChannelCount();
        entry.targetState = source->getARATargetState();
        if (! writeARAArchiveEntry (writer, entry))
            return false;
    }
    for (auto* modification : modifications)
        if (! writeModificationEntry (writer, *modification))
            return false;
    // Without tracks the archive ends after the modifications, with neither the section's magic
    // nor a zero count, so a reader has to accept the end of the data here.
    if (tracks.empty())
        return writer.ok();
    if (! writer.writeUInt32 (Format::regionSequenceMagic) || ! writer.writeInt ((int32_t) tracks.size()))
        return false;
    for (auto* track : tracks)
        if (! track->writeTrackRecord (writer))
            return false;
    return writer.ok();
}

bool LoudnessARADocumentController::doRestoreObjectsFromStream (juce::InputStream& stream,
                                                               const PluginARARestoreObjectsSelection& selection)
{
    // Nothing live is touched until the whole stream has been read and judged, so a damaged
    // archive cannot leave the document half restored.
    auto contents = LoudnessARAArchiveContents::read (stream);
    if (contents.verdict == LoudnessARAArchiveContents::Verdict::newerVersion)
        return false;
    if (contents.verdict != LoudnessARAArchiveContents::Verdict::apply)
    {
        // The host keeps the objects as it made them; a false answer would make it drop the
        // document.
        trace ("LoudnessARADocumentController::doRestoreObjectsFromStream: nothing restored: %s\n", contents.failure);
        return true;
    }
    auto* document = getLoudnessDocument();
    // With no document there is nothing to apply to, and the host gets the same success as for an
    // archive that restores nothing.
    if (document == nullptr)
        return true;
    // The entries are passed as mutable lists because their analysis records are moved out, so
    // contents must not be read again afterwards.
    applyRestoredAudioSourceEntries (*document, contents.audioSources, selection);
    applyRestoredAudioModificationEntries (*document, contents.audioModifications, selection);
    keepRestoredTrackRecords (std::move (contents.tracks), selection);
    return true;
}

void LoudnessARADocumentController::applyRestoredAudioSourceEntries (LoudnessARADocument& document,
                                                                     std::vector<ARAAudioSourceArchiveEntry>& entries,
                                                                     const PluginARARestoreObjectsSelection& selection)
{
    for (auto& entry : entries)
    {
        auto* source = dynamic_cast<LoudnessARAAudioSource*> (selection.getAudioSourceToRestore (juce::String (entry.persistentID)));
        // The host's selection names the object, and the registry check makes sure that it belongs
        // to this document. A null or foreign object costs only this entry.
        if (source == nullptr || ! pluginARAContains (document.getLoudnessAudioSources(), source))
        {
            trace ("LoudnessARADocumentController::applyRestoredAudioSourceEntries: no live audio source for archived ID %s\n",
                   entry.persistentID);
            continue;
        }
        // The live source must carry the archived ID itself, and the rate is compared without
        // tolerance: an entry for 44100 Hz is dropped for a 48000 Hz source even when the sample
        // counts agree.
        if (source->getPersistentID().toStdString() != entry.persistentID || source->getSampleRate() != entry.sampleRate
            || source->getSampleCount() != entry.sampleCount || source->getChannelCount() != entry.channelCount)
        {
            trace ("LoudnessARADocumentController::applyRestoredAudioSourceEntries: dropping mismatched audio source archive entry %s\n",
                   entry.persistentID);
            continue;
        }
        // The loading thread is dealt with before the render, state and analysis are replaced, so
        // that it is not at work on them during the exchange.
        source->stopLoadingThread (nullptr);
        source->finishLoadingThread();
        source->clearCommittedRender (false);
        source->restoreARATargetState (entry.targetState);
        {
            // Held only while the analysis record is stored; the scope closes before
            // requestPlaybackRefresh, which therefore runs without the result mutex.
            const std::scoped_lock lock (source->getResultMutex());
            source->storeAnalysisRecord (std::move (entry.analysis), false);
        }
        source->requestPlaybackRefresh();
    }
}

void LoudnessARADocumentController::applyRestoredAudioModificationEntries (
    LoudnessARADocument& document, std::vector<ARAAudioModificationArchiveEntry>& entries,
    const PluginARARestoreObjectsSelection& selection)
{
    for (auto& entry : entries)
    {
        auto* modification = dynamic_cast<LoudnessARAAudioModification*> (
            selection.getAudioModificationToRestore (juce::String (entry.persistentID)));
        if (modification == nullptr || ! pluginARAContains (document.getLoudnessAudioModifications(), modification))
        {
            trace ("LoudnessARADocumentController::doRestoreObjectsFromStream: no live audio modification for archived ID %s\n",
                   entry.persistentID);
            continue;
        }
        const auto* source = modification->getAudioSource();
        // The range is half-open, so its end may equal the sample count: a source of 1000 samples
        // accepts [0, 1000) and rejects an end of 1001. A modification without a source has
        // nothing to check against and is dropped too.
        if (source == nullptr || entry.sourceRangeStart < 0 || entry.sourceRangeEnd > source->getSampleCount())
        {
            trace ("LoudnessARADocumentController::doRestoreObjectsFromStream: dropping mismatched audio modification archive entry %s\n",
                   entry.persistentID);
            continue;
        }
        // State, range and analysis go over in one call, so the modification receives them as one
        // result.
        modification->restorePersistentResult (entry.targetState, { entry.sourceRangeStart, entry.sourceRangeEnd },
                                               std::move (entry.analysis));
    }
}

void LoudnessARADocumentController::keepRestoredTrackRecords (std::vector<ARAArchiveEntry> records,
                                                              const PluginARARestoreObjectsSelection& selection)
{
    for (auto& record : records)
    {
        // Only the existence of each modification is tested and the pointers are not kept, since
        // applyPendingTrackRecords scores the record itself against the tracks. One ID without a
        // live modification drops the whole record.
        const bool resolved = std::all_of (record.regions.begin(), record.regions.end(), [&] (const ARARegionArchiveEntry& region) {
            return dynamic_cast<LoudnessARAAudioModification*> (
                       selection.getAudioModificationToRestore (juce::String (region.modificationID)))
                   != nullptr;
        });
        if (! resolved)
            continue;
        // An equal record from an earlier restore in the same edit cycle is taken out first, so
        // that duplicates do not compete for two tracks. With A and B pending, a new A leaves B,
        // A; records that differ only in orderIndex are both kept.
        pendingTrackRecords.erase (std::remove_if (pendingTrackRecords.begin(), pendingTrackRecords.end(),
                                                   [&] (const ARAArchiveEntry& pending) {
                                                       return pending.name == record.name && pending.orderIndex == record.orderIndex
                                                              && areARARegionListsEqual (pending.regions, record.regions);
                                                   }),
                                   pendingTrackRecords.end());
        // Has to follow the erase, whose comparison still reads the record that is moved away
        // here.
        pendingTrackRecords.push_back (std::move (record));
    }
}
