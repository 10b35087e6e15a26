/*
 * Ties one host track to the document and keeps its stored result in step with the clips on it.
 * The live clips are described as a record, and that record is what restoring, freezing, following
 * edits and archiving compare with or write out. The stored record is shared under the record
 * mutex, with an atomic flag beside it so that the audio thread can ask for its presence without
 * locking. Edits lead to an invalidation, which keeps a stored result and has it loaded again, or
 * just drops the audio when nothing is stored. Host notifications keep the document's list of
 * targets current.
 */
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <shared_mutex>

namespace
{
// Content-update flags with no scope marked unchanged.
constexpr uint32_t everythingChanged = 0;

// Hours, minutes and seconds, each truncated and at least two digits.
juce::String formatClipStart (double seconds)
{
    // A negative start reads as 00:00:00. For example 3725.9 is cut to 3725, which gives 1 hour,
    // 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
    const auto total = (int64_t) std::max (seconds, 0.0);
    return juce::String::formatted ("%02lld:%02lld:%02lld", (long long) (total / 3600), (long long) (total / 60 % 60),
                                    (long long) (total % 60));
}
} // namespace

LoudnessARARegionSequence::LoudnessARARegionSequence (PluginARADocument* document, PluginARARegionSequenceHostRef hostRef)
    : PluginARARegionSequence (document, hostRef)
{
    if (auto* loudnessDocument = getLoudnessDocument())
    {
        loudnessDocument->addObject (this);
        loudnessDocument->refreshARATargets();
    }
    // The track listens to itself: the private listener callbacks below handle its own property
    // and clip changes.
    addListener (this);
}

LoudnessARARegionSequence::~LoudnessARARegionSequence()
{
    // The load job captures this, so updates and both threads have to end before the track leaves
    // the document and its members are destroyed.
    endUpdates();
    stopLoadingThread (nullptr);
    stopTaskThread();
    if (auto* loudnessDocument = getLoudnessDocument())
    {
        // Selections of this track must go before it does, as a clip's do.
        loudnessDocument->notifyWillDestroyARATarget (this);
        loudnessDocument->removeObject (this);
        loudnessDocument->refreshARATargets();
    }
    removeListener (this);
}

LoudnessARADocument* LoudnessARARegionSequence::getLoudnessDocument() const noexcept
{
    return LoudnessARADocument::of (getDocument());
}

void LoudnessARARegionSequence::updateDisplayName()
{
    // The qualified call reads the host's track name; a plain getName would be the target's,
    // through the using declaration in the class.
    const auto& trackName = PluginARARegionSequence::getName();
    setName ((trackName.isNotEmpty() ? trackName : juce::String ("Unknown")).toStdString());
}

// ---- Track records ----------------------------------------------------------------------------------

ARAArchiveEntry LoudnessARARegionSequence::buildTrackRecord() const
{
    ARAArchiveEntry record;
    for (auto* clip : getPlaybackRegions())
    {
        auto* modification = clip->getAudioModification();
        // In order: start and length in the modification, then start and length on the track.
        // Lengths are times[1] and times[3], both of which must be positive.
        const double times[] = { clip->getStartInAudioModificationTime(), clip->getDurationInAudioModificationTime(),
                                 clip->getStartInPlaybackTime(), clip->getDurationInPlaybackTime() };
        const bool finite = std::all_of (std::begin (times), std::end (times), [] (double t) { return std::isfinite (t); });
        // A single unfit clip empties the whole record, because a record of the remaining clips
        // would describe a different timeline.
        if (modification == nullptr || modification->getPersistentID().isEmpty() || ! finite || ! (times[1] > 0.0)
            || ! (times[3] > 0.0) || clip->getTransformationFlags() != 0)
            return {};
        record.regions.push_back ({ modification->getPersistentID().toStdString(), times[0], times[1], times[2], times[3], 0 });
    }
    // Canonical order lets two records be compared whatever order the host lists the clips in.
    sortARARegionEntries (record.regions);
    record.name = PluginARARegionSequence::getName().toStdString();
    record.orderIndex = getOrderIndex();
    return record;
}

int LoudnessARARegionSequence::matchScore (const ARAArchiveEntry& record) const
{
    const auto live = buildTrackRecord();
    if (! areARARegionListsEqual (live.regions, record.regions))
        return -1;
    // The name outweighs the order: equal names with another order score 2, another name in the
    // same place scores 1, both equal score 3, and 0 still means that the clips match.
    return 2 * (live.name == record.name ? 1 : 0) + (live.orderIndex == record.orderIndex ? 1 : 0);
}

ARAArchiveEntry LoudnessARARegionSequence::copyStoredTrackRecord() const
{
    const std::scoped_lock lock (recordMutex);
    ARAArchiveEntry copy;
    // Without a result or valid parameters the caller gets a default record, so it needs no
    // separate failure value.
    if (! storedRecord.holdsResult() || ! storedRecord.targetState.parameters.isValid())
        return copy;
    copy.name = storedRecord.name;
    copy.regions = storedRecord.regions;
    copy.orderIndex = storedRecord.orderIndex;
    return copy;
}

void LoudnessARARegionSequence::storeRecord (const ARAArchiveEntry& record)
{
    reloadNeeded = false;
    // Copied before the lock is taken, so that the mutex is held just for the move.
    auto copy = record.copy();
    const std::scoped_lock lock (recordMutex);
    storedRecord = std::move (copy);
    // Set while the lock is still held, so the flag changes together with the record it describes.
    persistentRecordHeld.store (storedRecord.holdsResult(), std::memory_order_release);
}

void LoudnessARARegionSequence::restoreRecord (ARAArchiveEntry record)
{
    // Loader and old audio go before the record is replaced, so audio of the former record can't
    // be played as the result of the new one. The refresh comes last because loading starts from
    // the stored record and the restored state.
    stopLoadingThread (nullptr);
    finishLoadingThread();
    discardLoadedAudio();
    storeRecord (record);
    if (record.targetState.parameters.isValid())
        restoreARATargetState (record.targetState);
    refreshPlayback();
}

void LoudnessARARegionSequence::updateRecordFromTarget()
{
    auto record = buildTrackRecord();
    record.targetState = getARATargetState();
    // Frozen takes all four: a stage, a clip list that could be described, valid parameters and
    // audio that is ready. The record is stored either way, but otherwise the track is marked not
    // ready and the host hears nothing.
    const bool frozen = record.targetState.stage != ARA_TARGET_STAGE_NONE && ! record.regions.empty()
                        && record.targetState.parameters.isValid() && audioFile.getState() >= AUDIO_FILE_STATE_READY;
    storeRecord (record);
    ready = frozen;
    if (frozen)
        notifyContentChanged();
}

bool LoudnessARARegionSequence::followLiveClips()
{
    const auto live = buildTrackRecord();
    {
        const std::scoped_lock lock (recordMutex);
        // Just the clip lists are compared, so a rename or a new track order alone leaves the
        // record as it is; the archive takes both from the live track anyway.
        if (! storedRecord.holdsResult() || areARARegionListsEqual (live.regions, storedRecord.regions)
            || (live.regions.empty() && storedRecord.regions.empty()))
            return false;
        // The target state stays untouched: it holds the settings with which the changed clips are
        // rendered again.
        storedRecord.name = live.name;
        storedRecord.orderIndex = live.orderIndex;
        storedRecord.regions = live.regions;
    }
    // Called after the lock is released, since the invalidation can reach startLoading, which
    // locks the record mutex again and would deadlock on it.
    handleInputInvalidated();
    return true;
}

bool LoudnessARARegionSequence::writeTrackRecord (LoudnessARAArchiveWriter& writer) const
{
    auto live = buildTrackRecord();
    ARATargetState stored;
    {
        // The lock covers the checks and the copy of the state; the live record is built before it
        // and the archive written after it, which keeps the mutex a leaf.
        const std::scoped_lock lock (recordMutex);
        if (! storedRecord.holdsResult() || ! storedRecord.targetState.parameters.isValid() || storedRecord.regions.empty()
            || storedRecord.regions.size() > (size_t) std::numeric_limits<int32_t>::max()
            || ! areARARegionListsEqual (storedRecord.regions, live.regions))
            return false;
        stored = storedRecord.targetState;
    }
    // After a restore the track may not have reached the stored stage yet. Writing the stored
    // state then keeps a save made before the reload from losing the result.
    const auto current = getARATargetState();
    // The track's own state once it reached the stored stage; until then what was stored.
    live.targetState = stored.stage != ARA_TARGET_STAGE_NONE && current.stage == stored.stage && current.parameters.isValid()
                           ? current
                           : stored;
    return writeARAArchiveEntry (writer, live);
}

// ---- Target operations ----------------------------------------------------------------------------

void LoudnessARARegionSequence::handleInputInvalidated()
{
    if (deferUpdateWhileLoading (PENDING_INPUT_INVALIDATED))
        return;
    // The stored record survives an invalidation. Clearing ready matters, because startLoading
    // refuses a track that is ready and the refresh would do nothing.
    if (hasPersistentRecord())
    {
        stopTaskThread();
        ready = false;
        reloadNeeded = true;
        refreshPlayback();
    }
    else if (audioFile.getState() != AUDIO_FILE_STATE_EMPTY)
        discardLoadedAudio();
}


std::vector<LoudnessARATarget*> LoudnessARARegionSequence::getDependencyTargets() const
{
    // For each clip the source comes before the modification. Nothing is filtered, so two clips of
    // one source list that source twice.
    std::vector<LoudnessARATarget*> targets;
    for (auto* clip : getPlaybackRegions())
        if (auto* modification = clip->getAudioModification())
            for (auto* target : { dynamic_cast<LoudnessARATarget*> (modification->getAudioSource()),
                                  dynamic_cast<LoudnessARATarget*> (modification) })
                if (target != nullptr)
                    targets.push_back (target);
    return targets;
}

std::vector<LoudnessARATargetSegment> LoudnessARARegionSequence::getTargetSegments() const
{
    std::vector<LoudnessARAPlaybackRegion*> clips;
    for (auto* region : getPlaybackRegions())
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
            clips.push_back (clip);
    // A stable sort keeps the host's order for clips that start together.
    std::stable_sort (clips.begin(), clips.end(), [] (const auto* a, const auto* b) {
        return a->getStartInPlaybackTime() < b->getStartInPlaybackTime();
    });
    // Names are counted before labels are made, so that the first clip of a repeated name gets its
    // start appended as well.
    std::map<std::string, int> nameCounts;
    for (auto* clip : clips)
        ++nameCounts[clip->getName()];
    std::vector<LoudnessARATargetSegment> segments;
    for (auto* clip : clips)
    {
        const auto name = clip->getName();
        auto label = juce::String (name);
        if (nameCounts[name] > 1)
            label << juce::String::fromUTF8 (" \xc2\xb7 ") << formatClipStart (clip->getStartInPlaybackTime());
        segments.push_back ({ clip, label });
    }
    return segments;
}

void LoudnessARARegionSequence::notifyContentChanged()
{
    auto& controller = getDocumentController();
    if (! controller.acceptsContentNotices())
        return;
    for (auto* clip : getPlaybackRegions())
        controller.notifyPlaybackRegionContentChanged (clip, everythingChanged);
}

// ---- Host notifications -------------------------------------------------------------------------------

void LoudnessARARegionSequence::didUpdateRegionSequenceProperties (PluginARARegionSequence*)
{
    updateDisplayName();
    if (auto* document = getLoudnessDocument())
        document->refreshARATargets();
}

void LoudnessARARegionSequence::didAddPlaybackRegionToRegionSequence (PluginARARegionSequence*, PluginARAPlaybackRegion* region)
{
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
    auto* document = getLoudnessDocument();
    if (clip == nullptr || document == nullptr)
        return;
    // The clip is named before it becomes a target, so the refresh meets it with its display name.
    clip->updateDisplayName();
    document->addObject (clip);
    document->refreshARATargets();
}

void LoudnessARARegionSequence::willRemovePlaybackRegionFromRegionSequence (PluginARARegionSequence*,
                                                                           PluginARAPlaybackRegion* region)
{
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
    auto* document = getLoudnessDocument();
    if (clip == nullptr || document == nullptr)
        return;
    // Loading stops first, while the clip is still registered, and only then is the clip taken out
    // and the list refreshed.
    document->stopARATargetLoading();
    document->removeObject (clip);
    document->refreshARATargets();
    // The clip passes itself to its modification and its source when they render in its place, so
    // both have to drop what they keep for it before it goes.
    if (auto* modification = dynamic_cast<LoudnessARATarget*> (clip->getAudioModification()))
        modification->forgetPlaybackOwner (clip);
    if (auto* source = clip->getLoudnessAudioSource())
        source->forgetPlaybackOwner (clip);
    // A running load reads the clips through plain pointers collected at its start, so it may not
    // continue once one of them leaves the track.
    stopTaskThread();
}
