/*
 * Keeps the recorded result of a frozen clip and passes it between the clips, the modification's
 * own engine and the archive. A record arrives from a clip, an archive entry or the modification
 * being cloned, and goes through setPersistentResult(). applyPersistentStateToTarget() then hands
 * it to the engine; for a clip or an archive entry the other clips adopt it too, and playback is
 * refreshed or a finished render taken over. The clip and archive paths stop the task thread
 * before they replace the record. Trees are copied deeply wherever two owners would otherwise
 * share one.
 */
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>

namespace
{
// Content-update flags with no scope marked unchanged.
constexpr uint32_t everythingChanged = 0;

ARATargetState deepCopy (const ARATargetState& state)
{
    // Copying a ValueTree only shares its node, so a change through one copy would show in the
    // other; createCopy() separates them. Both trees have the same type, so the compiler would not
    // notice if their order were swapped.
    return { state.parameters.createCopy(), state.committedParameters.createCopy(), state.stage };
}
} // namespace

LoudnessARAAudioModification::LoudnessARAAudioModification (PluginARAAudioSource* audioSource,
                                                            PluginARAAudioModificationHostRef hostRef,
                                                            const PluginARAAudioModification* optionalModificationToClone)
    : PluginARAAudioModification (audioSource, hostRef, optionalModificationToClone)
{
    // The cast gives null both when nothing is cloned and when the original is of another class;
    // the new modification then starts with an empty record.
    const auto* original = dynamic_cast<const LoudnessARAAudioModification*> (optionalModificationToClone);
    if (original != nullptr && original->getLoudnessDocument() == getLoudnessDocument() && getLoudnessDocument() != nullptr)
    {
        auto record = original->getPersistentResult();
        // A clip of the original may hold a newer state than its record, and that state is
        // preferred when the stages agree. The generation is not taken over: setPersistentResult()
        // keeps this object's own, which is still 0.
        record.state = chooseSharedState (record.state, original->getLatestPlaybackRegionState (nullptr));
        setPersistentResult (record);
        applyPersistentStateToTarget();
    }
    if (auto* document = getLoudnessDocument())
        document->addObject (this);
    // The object listens to itself to learn of clips that join it, see
    // didAddPlaybackRegionToAudioModification().
    addListener (this);
}

LoudnessARAAudioModification::~LoudnessARAAudioModification()
{
    // All of this must happen here and not in a base destructor, because the record, the ranges
    // and their mutexes are destroyed before the base classes are.
    endUpdates();
    removeListener (this);
    stopLoadingThread (nullptr);
    stopTaskThread();
    if (auto* document = getLoudnessDocument())
        document->removeObject (this);
}

LoudnessARADocument* LoudnessARAAudioModification::getLoudnessDocument() const noexcept
{
    return getAudioSource() != nullptr ? LoudnessARADocument::of (getAudioSource()->getDocument()) : nullptr;
}

LoudnessARAAudioSource* LoudnessARAAudioModification::getLoudnessAudioSource() const noexcept
{
    return dynamic_cast<LoudnessARAAudioSource*> (getAudioSource());
}

int64_t LoudnessARAAudioModification::getSourceSampleCount() const noexcept
{
    return getAudioSource() != nullptr ? std::max<int64_t> (getAudioSource()->getSampleCount(), 0) : 0;
}

juce::Range<int64_t> LoudnessARAAudioModification::cutToSource (int64_t start, int64_t end) const noexcept
{
    const auto length = getSourceSampleCount();
    // Equal ends mean that no range was recorded. With a source of 1000 samples, (0, 0) gives 0 to
    // 1000, (-50, 400) gives 0 to 400, and (1200, 1500) gives an empty range at 1200, since the
    // end never falls below the start.
    if (start == end)
        return { 0, length };
    const auto first = std::max<int64_t> (start, 0);
    return { first, std::max (first, std::min (end, length)) };
}

// ---- Persistent result ------------------------------------------------------------------------------

juce::Range<int64_t> LoudnessARAAudioModification::getPersistentSourceRange() const
{
    const std::scoped_lock lock (resultMutex);
    return cutToSource (persistentResult.sourceRangeStart, persistentResult.sourceRangeEnd);
}

int64_t LoudnessARAAudioModification::getPersistentAnalysisStateSize() const
{
    const std::scoped_lock lock (resultMutex);
    return (int64_t) persistentResult.analysis.getSize();
}

int32_t LoudnessARAAudioModification::getResultGeneration() const
{
    const std::scoped_lock lock (resultMutex);
    return persistentResult.generation;
}

ARATargetArchiveRecord LoudnessARAAudioModification::getPersistentResult() const
{
    const std::scoped_lock lock (resultMutex);
    auto copy = persistentResult;
    // The plain copy above still shares its tree nodes with the record. They are separated while
    // the lock is held, so the caller may change what it gets.
    copy.state = deepCopy (persistentResult.state);
    return copy;
}

void LoudnessARAAudioModification::setPersistentResult (const ARATargetArchiveRecord& record)
{
    // A new record replaces whatever an earlier invalidation wanted rebuilt.
    reloadNeeded = false;
    const std::scoped_lock lock (resultMutex);
    // The generation counts results of this modification, so the value in the incoming record is
    // ignored.
    const auto generation = persistentResult.generation;
    // Copied through construction: JUCE's MemoryBlock copy assignment hands an empty block's null
    // data to memcpy.
    persistentResult = ARATargetArchiveRecord (record);
    persistentResult.state = deepCopy (record.state);
    persistentResult.generation = generation;
    // Stored after the record is complete and still under the lock. Readers of the flag can then
    // ask whether there is a result without taking the mutex.
    persistentResultHeld.store (persistentResult.holdsResult(), std::memory_order_release);
}

bool LoudnessARAAudioModification::recordSourceRange (juce::Range<int64_t> range)
{
    const std::scoped_lock lock (resultMutex);
    // An empty range must not be stored, because equal ends would later read as the whole source.
    // The comparison uses the cut range: with nothing recorded and a source of 1000 samples, 0 to
    // 1000 counts as unchanged and returns false, while 100 to 500 is stored.
    if (range.isEmpty() || ! persistentResult.holdsResult()
        || range == cutToSource (persistentResult.sourceRangeStart, persistentResult.sourceRangeEnd))
        return false;
    persistentResult.sourceRangeStart = range.getStart();
    persistentResult.sourceRangeEnd = range.getEnd();
    return true;
}

void LoudnessARAAudioModification::bumpGeneration()
{
    const std::scoped_lock lock (resultMutex);
    ++persistentResult.generation;
    persistentResultHeld.store (persistentResult.holdsResult(), std::memory_order_release);
}

juce::ValueTree LoudnessARAAudioModification::createPersistentParameterState() const
{
    {
        // The inner scope releases the lock before the source is asked, as resultMutex must not be
        // held during calls into other targets.
        const std::scoped_lock lock (resultMutex);
        if (persistentResult.state.parameters.isValid())
            return persistentResult.state.parameters.createCopy();
    }
    if (auto* source = getLoudnessAudioSource())
        return source->createPersistentParameterState();
    return {};
}

// ---- Clips ----------------------------------------------------------------------------------------

juce::Range<int64_t> LoudnessARAAudioModification::computeSourceRange() const
{
    if (getAudioSource() == nullptr)
        return {};
    const auto length = getSourceSampleCount();
    const auto rate = getAudioSource()->getSampleRate();
    juce::Range<int64_t> hull;
    for (auto* clip : getPlaybackRegions())
    {
        const auto span = getARASampleSpan (clip->getStartInAudioModificationTime(), clip->getEndInAudioModificationTime(), rate);
        const auto start = std::max<int64_t> (span.getStart(), 0);
        // With 1000 source samples, a span of -100 to 300 becomes 0 to 300, and one of 1100 to
        // 1200 becomes empty and is skipped.
        const juce::Range<int64_t> cut { start, std::max (start, std::min (span.getEnd(), length)) };
        if (cut.isEmpty())
            continue;
        // The first span is taken as it is, because a union with the initial empty range at 0
        // would pull the start to 0. Spans of 200 to 300 and 600 to 900 give 200 to 900, gap
        // included.
        hull = hull.isEmpty() ? cut : hull.getUnionWith (cut);
    }
    return hull;
}

ARATargetState LoudnessARAAudioModification::getLatestPlaybackRegionState (const LoudnessARAPlaybackRegion* leftOut) const
{
    const LoudnessARAPlaybackRegion* latest = nullptr;
    std::chrono::steady_clock::time_point latestTime;
    for (auto* region : getPlaybackRegions())
    {
        auto* clip = dynamic_cast<const LoudnessARAPlaybackRegion*> (region);
        if (clip == nullptr || clip == leftOut || clip->getARATargetStage() == ARA_TARGET_STAGE_NONE)
            continue;
        const auto time = clip->getLastStateChangeTime();
        // The null test lets the first started clip in whatever its time is. On equal times the
        // clip that comes earlier in the list stays.
        if (latest == nullptr || time > latestTime)
        {
            latest = clip;
            latestTime = time;
        }
    }
    return latest != nullptr ? latest->getARATargetState() : ARATargetState {};
}

ARATargetState LoudnessARAAudioModification::chooseSharedState (const ARATargetState& recordState,
                                                                const ARATargetState& clipState) const
{
    // A record without a stage wins even over a started clip, so a clip's state is not spread
    // before it has been recorded. A clip with an invalid parameter tree is passed over as well.
    const bool clipAgrees = recordState.stage != ARA_TARGET_STAGE_NONE && recordState.stage == clipState.stage
                            && clipState.parameters.isValid();
    return deepCopy (clipAgrees ? ARATargetState { clipState.parameters, clipState.committedParameters, clipState.stage }
                                : recordState);
}

void LoudnessARAAudioModification::applyPersistentStateToTarget()
{
    ARATargetState recorded;
    {
        const std::scoped_lock lock (resultMutex);
        recorded = persistentResult.state;
    }
    ARATargetState state;
    // Only one tree is handed on: the committed parameters when there are any, else the current
    // ones. The committed tree of the state passed to the engine stays empty.
    state.parameters = (recorded.committedParameters.isValid() ? recorded.committedParameters : recorded.parameters).createCopy();
    state.stage = recorded.stage;
    // Without parameters the engine and the loaded audio stay untouched.
    if (! state.parameters.isValid())
        return;
    // Audio loaded for the earlier state is dropped before the new state is applied.
    discardLoadedAudio();
    restoreARATargetState (state);
}

void LoudnessARAAudioModification::restorePlaybackRegionStates (const LoudnessARAPlaybackRegion* leftOut)
{
    for (auto* region : getPlaybackRegions())
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region); clip != nullptr && clip != leftOut)
            clip->adoptModificationState();
}

void LoudnessARAAudioModification::updateFromPlaybackRegion (LoudnessARAPlaybackRegion& clip)
{
    ARATargetArchiveRecord record;
    // The analysis bytes of the new record stay empty, so any bytes held before are dropped when
    // it is set.
    record.state = clip.getARATargetState();
    auto range = computeSourceRange();
    // When no clip covers any part of the source, the whole source is recorded.
    if (range.isEmpty())
        range = { 0, getSourceSampleCount() };
    record.sourceRangeStart = range.getStart();
    record.sourceRangeEnd = range.getEnd();

    stopTaskThread();
    setPersistentResult (record);
    applyPersistentStateToTarget();
    // The frozen clip is left out because the record was just taken from it.
    restorePlaybackRegionStates (&clip);
    // A second render is started only when the clip's own cannot be taken over.
    if (! adoptPlaybackRegionRender (clip))
        refreshPlayback();
    notifyContentChanged();
}

void LoudnessARAAudioModification::restorePersistentResult (const ARATargetState& state, juce::Range<int64_t> range,
                                                            juce::MemoryBlock analysis)
{
    // Same order as in updateFromPlaybackRegion(), but every clip adopts the state, there is no
    // finished render to take over, and no content notice is sent from here.
    stopTaskThread();
    ARATargetArchiveRecord record;
    record.state = state;
    record.analysis = std::move (analysis);
    record.sourceRangeStart = range.getStart();
    record.sourceRangeEnd = range.getEnd();
    setPersistentResult (record);
    applyPersistentStateToTarget();
    restorePlaybackRegionStates (nullptr);
    refreshPlayback();
}

bool LoudnessARAAudioModification::writePersistentResult (LoudnessARAArchiveWriter& writer) const
{
    // Read before the lock is taken, since resultMutex must not be held while calling into a clip.
    const auto clipState = getLatestPlaybackRegionState (nullptr);
    ARATargetState recorded;
    juce::Range<int64_t> range;
    {
        const std::scoped_lock lock (resultMutex);
        range = cutToSource (persistentResult.sourceRangeStart, persistentResult.sourceRangeEnd);
        recorded = deepCopy (persistentResult.state);
    }
    // A record without parameters borrows those of the source but keeps its own stage.
    if (! recorded.parameters.isValid())
        if (auto* source = getLoudnessAudioSource())
            recorded.parameters = source->createPersistentParameterState();
    auto written = recorded;
    // Parameters changed in a clip since the freeze are saved in place of the recorded ones, under
    // the same rule as chooseSharedState().
    if (recorded.stage != ARA_TARGET_STAGE_NONE && recorded.stage == clipState.stage && clipState.parameters.isValid())
    {
        written.parameters = clipState.parameters;
        written.committedParameters = clipState.committedParameters;
    }
    // The second number is a length, not an end: a range of 100 to 500 is written as 100 and 400.
    return writer.writeInt64 (range.getStart()) && writer.writeInt64 (range.getLength()) && writer.writeTargetState (written);
}

// ---- Target operations ----------------------------------------------------------------------------

void LoudnessARAAudioModification::refreshPlayback()
{
    auto* processor = getCurrentProcessor();
    auto* source = getLoudnessAudioSource();
    // Loading needs a processor, a source with sample access and a held result. When one is
    // missing nothing happens, and a pending reload stays marked.
    if (processor != nullptr && source != nullptr && source->isSampleAccessEnabled() && hasPersistentResult())
        startLoading (processor);
}

bool LoudnessARAAudioModification::getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
{
    auto* audioSource = getLoudnessAudioSource();
    if (audioSource == nullptr)
        return false;
    source = audioSource;
    range = getPersistentSourceRange();
    return ! range.isEmpty();
}

std::vector<LoudnessARATarget*> LoudnessARAAudioModification::getDependencyTargets() const
{
    return { getLoudnessAudioSource() };
}

void LoudnessARAAudioModification::handleInputInvalidated()
{
    // Without a result there is nothing to rebuild. When the update is deferred, the flags and the
    // task thread are left alone here.
    if (! hasPersistentResult() || deferUpdateWhileLoading (PENDING_INPUT_INVALIDATED))
        return;
    stopTaskThread();
    ready = false;
    // Set before the refresh, so the need for a rebuild stays on record even if no load can start
    // now.
    reloadNeeded = true;
    refreshPlayback();
}

void LoudnessARAAudioModification::invalidateDependentTargets()
{
    std::vector<LoudnessARATarget*> tracks;
    // Several clips may lie on the same track; collecting the tracks first means three clips on
    // one track cause one invalidation, not three.
    for (auto* clip : getPlaybackRegions())
        pluginARAAddOnce (tracks, dynamic_cast<LoudnessARATarget*> (clip->getRegionSequence()));
    for (auto* track : tracks)
        track->handleInputInvalidated();
}

void LoudnessARAAudioModification::setCommittedSourceRange (juce::Range<int64_t> range)
{
    const std::scoped_lock lock (activeRangeMutex);
    // This is the range of the loaded audio. It is kept apart from the recorded range, which can
    // change while older audio is still loaded.
    activeRange = range;
}

bool LoudnessARAAudioModification::getCommittedSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
{
    {
        const std::scoped_lock lock (activeRangeMutex);
        range = activeRange;
    }
    source = getLoudnessAudioSource();
    // The source pointer is set even when the result is false, so callers must go by the return
    // value.
    return source != nullptr && ! range.isEmpty();
}

void LoudnessARAAudioModification::notifyContentChanged()
{
    auto& controller = getDocumentController();
    if (controller.acceptsContentNotices())
        controller.notifyAudioModificationContentChanged (this, everythingChanged);
}

// ---- Host notifications -------------------------------------------------------------------------------

void LoudnessARAAudioModification::didAddPlaybackRegionToAudioModification (PluginARAAudioModification*,
                                                                            PluginARAPlaybackRegion* region)
{
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
    if (clip == nullptr)
        return;
    ARATargetState recorded;
    {
        const std::scoped_lock lock (resultMutex);
        recorded = persistentResult.state;
    }
    // The joining clip is left out of the search, so it cannot be given its own state back. The
    // result is a deep copy, which the clip can own without sharing nodes with the record.
    const auto chosen = chooseSharedState (recorded, getLatestPlaybackRegionState (clip));
    // With no valid parameters to share, the clip keeps the state and audio it came with.
    if (! chosen.parameters.isValid())
        return;
    clip->discardLoadedAudio();
    clip->restoreARATargetState (chosen);
    clip->refreshPlayback();
}
