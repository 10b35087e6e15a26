/*
 * Keeps one clip, as a target that can be loaded and frozen, in step with its host region, its
 * audio modification and its audio source. An invalidated input or an adopted modification state
 * is deferred when deferUpdateWhileLoading takes it; otherwise it ends in refreshPlayback, which
 * loads again when needsLoad says so. Whether the clip can do without audio of its own depends on
 * the target stage, the stale mark and the committed state together. Where locks nest here, the
 * task mutex comes first, and the unload and region mutexes are taken one after the other inside
 * it.
 */
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/ara/PluginARAObjectLists.h"
#include "zarnit_common/ara/PluginARARegionSequence.h"
#include "zarnit_common/ara/PluginARARenderers.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"

#include <utility>

namespace
{
int32_t getTransformationMask (const PluginARAPlaybackRegion& clip)
{
    // Other flag bits are masked out, so a host edit that changes only those does not invalidate
    // the clip's audio.
    return (int32_t) (clip.getTransformationFlags()
                      & (PLUGIN_ARA_TRANSFORMATION_TIMESTRETCH | PLUGIN_ARA_TRANSFORMATION_TIMESTRETCH_REFLECTING_TEMPO
                         | PLUGIN_ARA_TRANSFORMATION_CONTENT_BASED_FADE_AT_HEAD | PLUGIN_ARA_TRANSFORMATION_CONTENT_BASED_FADE_AT_TAIL));
}
} // namespace

LoudnessARAPlaybackRegion::LoudnessARAPlaybackRegion (PluginARAAudioModification* audioModification,
                                                      PluginARAPlaybackRegionHostRef hostRef)
    : PluginARAPlaybackRegion (audioModification, hostRef)
{
    // The clip listens to itself: the host's property and destruction callbacks land in this same
    // object.
    addListener (this);
}

LoudnessARAPlaybackRegion::~LoudnessARAPlaybackRegion()
{
    // The load job captures this clip, so its work is stopped in the destructor body, while the
    // clip's own members still exist. Left to the base destructors, a running job could touch
    // members already gone.
    endUpdates();
    stopLoadingThread (nullptr);
    removeListener (this);
    stopTaskThread();
}

LoudnessARADocument* LoudnessARAPlaybackRegion::getLoudnessDocument() const noexcept
{
    auto* source = getAudioModification() != nullptr ? getAudioModification()->getAudioSource() : nullptr;
    return source != nullptr ? LoudnessARADocument::of (source->getDocument()) : nullptr;
}

LoudnessARAAudioSource* LoudnessARAPlaybackRegion::getLoudnessAudioSource() const noexcept
{
    return getAudioModification() != nullptr ? dynamic_cast<LoudnessARAAudioSource*> (getAudioModification()->getAudioSource())
                                             : nullptr;
}

LoudnessARAAudioModification* LoudnessARAPlaybackRegion::getLoudnessAudioModification() const noexcept
{
    return dynamic_cast<LoudnessARAAudioModification*> (getAudioModification());
}

LoudnessARATarget* LoudnessARAPlaybackRegion::getModificationTarget() const
{
    return dynamic_cast<LoudnessARATarget*> (getAudioModification());
}

bool LoudnessARAPlaybackRegion::hasLoadedAudio() const
{
    return audioFile.getState() != AUDIO_FILE_STATE_EMPTY;
}

bool LoudnessARAPlaybackRegion::markFrozenRenderStale()
{
    {
        // The mark stays until discardLoadedAudio runs or updateFrozenState finds a current
        // commit. Until then canUseFrozenCommit and isShownFrozen answer false.
        const std::scoped_lock lock (regionMutex);
        staleFrozenRender = true;
    }
    return ! hasLoadedAudio();
}

// ---- Clip queries ---------------------------------------------------------------------------------

int LoudnessARAPlaybackRegion::getPlayingARATargetMode() const
{
    // The first match wins: track, then clip, then source. The clip's test also passes at stage
    // none when its modification has a persistent result, so such a clip hides a started source.
    if (const auto* track = dynamic_cast<const LoudnessARATarget*> (getRegionSequence()); track != nullptr && track->isARATargetActive())
        return ARA_TARGET_MODE_REGION_SEQUENCE;
    if (isARATargetActive())
        return ARA_TARGET_MODE_PLAYBACK_REGION;
    if (const auto* source = getLoudnessAudioSource(); source != nullptr && source->isARATargetActive())
        return ARA_TARGET_MODE_AUDIO_SOURCE;
    return ARA_TARGET_MODE_COUNT;
}

bool LoudnessARAPlaybackRegion::computeSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
{
    auto* audioSource = getLoudnessAudioSource();
    if (audioSource == nullptr)
        return false;
    const auto span = getARASampleSpan (getStartInAudioModificationTime(), getEndInAudioModificationTime(),
                                        audioSource->getSampleRate());
    if (span.isEmpty())
        return false;
    // The outputs are written only once the checks have passed, so a false return leaves the
    // caller's values as they were. didUpdatePlaybackRegionProperties relies on this to end up
    // with an empty range.
    source = audioSource;
    range = span;
    return true;
}

bool LoudnessARAPlaybackRegion::canUseFrozenCommit() const
{
    if (getARATargetStage() != ARA_TARGET_STAGE_STARTED)
        return false;
    {
        const std::scoped_lock lock (regionMutex);
        if (staleFrozenRender)
            return false;
    }
    return ! isCommittedStateStale();
}

bool LoudnessARAPlaybackRegion::needsLoad() const
{
    if (hasLoadedAudio())
        return false;
    const auto currentStage = getARATargetStage();
    // A started clip with a usable commit needs no load although it holds no audio. Once
    // markFrozenRenderStale has run, the same clip does need one.
    return currentStage == ARA_TARGET_STAGE_REQUESTED || (currentStage == ARA_TARGET_STAGE_STARTED && ! canUseFrozenCommit());
}

bool LoudnessARAPlaybackRegion::matchesModificationResult() const
{
    const auto* modification = getModificationTarget();
    return modification != nullptr && modification->isReady() && modification->isCommitCurrent()
           && parameterStatesEqual (modification->getARATargetState().parameters, getARATargetState().parameters);
}

bool LoudnessARAPlaybackRegion::acceptsThrottledLoad (uint32_t time, int32_t generation) const
{
    // Unsigned differences: the counter may wrap.
    const std::scoped_lock lock (regionMutex);
    // With a drop at 4294967040 and a request at 100, the difference wraps to 356, which is still
    // inside the 500 ms window.
    if ((uint32_t) (time - lastDropTime) < dropThrottleMs)
        return false;
    // Only the generation that failed is held back for 5000 ms; a newer modification result may be
    // tried at once.
    return ! (generation == failedGeneration && (uint32_t) (time - failedTime) < failureThrottleMs);
}

void LoudnessARAPlaybackRegion::recordLoadFailure (uint32_t time, int32_t generation)
{
    const std::scoped_lock lock (regionMutex);
    failedTime = time;
    failedGeneration = generation;
}

void LoudnessARAPlaybackRegion::updateDisplayName()
{
    // Qualified because plain getName means the target's name in this class, while the host's name
    // for the region is wanted here.
    juce::String displayName = PluginARAPlaybackRegion::getName();
    if (displayName.isEmpty() && getAudioModification() != nullptr)
        displayName = getAudioModification()->getName();
    if (displayName.isEmpty() && getAudioModification() != nullptr && getAudioModification()->getAudioSource() != nullptr)
        displayName = getAudioModification()->getAudioSource()->getName();
    setName ((displayName.isNotEmpty() ? displayName : juce::String ("Unknown")).toStdString());
}

// ---- Loaded audio ---------------------------------------------------------------------------------

void LoudnessARAPlaybackRegion::dropLoadedAudio()
{
    {
        // The base version is named explicitly: the clip's own override calls back into this
        // method, so a plain call would recurse. The unload mutex is released before the region
        // mutex is taken.
        const std::scoped_lock engineLock (unloadMutex);
        LoudnessARATarget::discardLoadedAudio();
    }
    const auto time = now();
    const std::scoped_lock lock (regionMutex);
    // Starts the dropThrottleMs window that acceptsThrottledLoad checks.
    lastDropTime = time;
}

void LoudnessARAPlaybackRegion::dropLoadedAudioIfNotReady()
{
    const std::scoped_lock lock (taskMutex);
    // This is the flag a successful load sets, not isReady(), which here only tells whether an
    // editor task is running.
    if (! ready.load())
        dropLoadedAudio();
}

// ---- Target operations ----------------------------------------------------------------------------

bool LoudnessARAPlaybackRegion::isBusy() const
{
    return editorTaskRunning.load() || refreshPending.load() || deferredInputChange.load();
}

void LoudnessARAPlaybackRegion::restartPlaybackTask()
{
    // Unfinished audio has to go first: needsLoad is false while anything is loaded, so
    // refreshPlayback would not start over.
    dropLoadedAudioIfNotReady();
    refreshPlayback();
}

bool LoudnessARAPlaybackRegion::getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
{
    // The clip's own span must be valid first, so an empty clip fails even when other clips of the
    // modification have a range. With clips on 0 to 100 and 300 to 400, each loads 0 to 400.
    if (! computeSourceRange (source, range))
        return false;
    // Every clip of a modification loads the same source span: the hull over its clips.
    if (auto* modification = getLoudnessAudioModification())
        if (const auto hull = modification->computeSourceRange(); ! hull.isEmpty())
            range = hull;
    return true;
}

bool LoudnessARAPlaybackRegion::noteSourceRange (juce::Range<int64_t> range)
{
    const std::scoped_lock lock (regionMutex);
    // The exchange stores the new range and yields the old one, so comparing and storing happen
    // under one lock and a repeated range returns false.
    return std::exchange (lastSourceRange, range) != range;
}

std::vector<LoudnessARATarget*> LoudnessARAPlaybackRegion::getDependencyTargets() const
{
    // The list has one entry, null when the clip has no product source; startLoading asks for it
    // only after finding a source.
    return { getLoudnessAudioSource() };
}

void LoudnessARAPlaybackRegion::discardLoadedAudio()
{
    // Stopping the task first keeps a running load from filling the audio file again after the
    // drop.
    stopTaskThread();
    {
        const std::scoped_lock lock (taskMutex);
        dropLoadedAudio();
    }
    const std::scoped_lock lock (regionMutex);
    // With the mark cleared, canUseFrozenCommit depends on the stage and the committed state
    // alone.
    staleFrozenRender = false;
}

void LoudnessARAPlaybackRegion::handleInputInvalidated()
{
    if (deferUpdateWhileLoading (PENDING_INPUT_INVALIDATED))
        return;
    // An analysis without audio counts too: updateFrozenState closes the audio but keeps the
    // engine's analysis, which would then describe the old input.
    if (hasLoadedAudio() || editorTaskRunning.load()
        || engine.getOptimizationState() != LoudnessOptimizationState::OPTIMIZATION_IDLE)
        discardLoadedAudio();
    refreshPlayback();
}

void LoudnessARAPlaybackRegion::invalidateDependentTargets()
{
    if (auto* modification = getModificationTarget())
        modification->invalidateDependentTargets();
}

void LoudnessARAPlaybackRegion::adoptModificationState()
{
    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr || deferUpdateWhileLoading (PENDING_ADOPT_MODIFICATION_STATE))
        return;
    const auto state = modification->getPersistentResult().state;
    // Invalid parameters end the call before anything is dropped, so the clip keeps its audio and
    // state.
    if (! state.parameters.isValid())
        return;
    // The order matters: the old task and audio go before the state is replaced, and
    // refreshPlayback comes last because needsLoad reads the restored stage.
    discardLoadedAudio();
    restoreARATargetState (state);
    refreshPlayback();
}

void LoudnessARAPlaybackRegion::adoptModificationParameters()
{
    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr || deferUpdateWhileLoading (PENDING_ADOPT_MODIFICATION_PARAMETERS))
        return;
    // Takes the parameters alone; unlike adoptModificationState, it neither discards audio nor
    // restores a stage itself.
    applyParameterState (modification->getLatestPlaybackRegionState (nullptr).parameters);
}

bool LoudnessARAPlaybackRegion::isARATargetActive() const
{
    if (getARATargetStage() != ARA_TARGET_STAGE_NONE)
        return true;
    const auto* modification = getLoudnessAudioModification();
    return modification != nullptr && modification->hasPersistentResult();
}

bool LoudnessARAPlaybackRegion::isShownFrozen() const
{
    {
        const std::scoped_lock lock (regionMutex);
        if (staleFrozenRender)
            return false;
    }
    if (isCommitCurrent())
        return true;
    // While an editor task runs, a started clip whose committed state is not stale still shows as
    // frozen, so reloading it does not make it look unfrozen.
    if (getARATargetStage() == ARA_TARGET_STAGE_STARTED && ! isReady() && ! isCommittedStateStale())
        return true;
    const auto* modification = getModificationTarget();
    return ! hasLoadedAudio() && canUseFrozenCommit() && modification != nullptr && modification->hasCommittedARAState();
}

bool LoudnessARAPlaybackRegion::isFrozenResultReady() const
{
    // Stricter than isShownFrozen: without a current commit of its own, the clip must have no task
    // running and parameters equal to the modification's.
    return isCommitCurrent()
           || (! hasLoadedAudio() && ! editorTaskRunning.load() && canUseFrozenCommit() && matchesModificationResult());
}

void LoudnessARAPlaybackRegion::setCommittedSourceRange (juce::Range<int64_t> range)
{
    const std::scoped_lock lock (regionMutex);
    activeRange = range;
}

bool LoudnessARAPlaybackRegion::getCommittedSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
{
    auto* audioSource = getLoudnessAudioSource();
    {
        const std::scoped_lock lock (regionMutex);
        // Both outputs are written even when the result is false, unlike in computeSourceRange.
        // The range is empty until setCommittedSourceRange has stored one.
        range = activeRange;
    }
    source = audioSource;
    return audioSource != nullptr && ! range.isEmpty();
}

void LoudnessARAPlaybackRegion::notifyContentChanged()
{
    if (auto* modification = getModificationTarget())
        modification->notifyContentChanged();
}

void LoudnessARAPlaybackRegion::handleUnloadedParameterChange()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // This consults the modification only when a refresh is already pending, hence the
        // separate check that follows.
        refreshPlayback();
        // A change may leave the clip apart from its modification's result: it loads its own.
        checkModificationResult();
        return;
    }
    // The audio thread may land here: flags and the asynchronous update only.
    const auto* modification = getLoudnessAudioModification();
    if (getARATargetStage() == ARA_TARGET_STAGE_NONE && (modification == nullptr || ! modification->hasPersistentResult()))
        return;
    // The flag must be set before the request, because refreshFromModification returns at once
    // when it finds it clear.
    refreshPending = true;
    requestPlaybackRefresh();
}

void LoudnessARAPlaybackRegion::propagateStateChange()
{
    if (getAudioModification() == nullptr)
        return;
    // The siblings read the parameters from the modification, not from this clip, which is skipped
    // as the origin of the change.
    for (auto* clip : getAudioModification()->getPlaybackRegions())
        if (auto* sibling = dynamic_cast<LoudnessARAPlaybackRegion*> (clip); sibling != nullptr && sibling != this)
            sibling->adoptModificationParameters();
}

// ---- Host notifications -----------------------------------------------------------------------------

void LoudnessARAPlaybackRegion::didUpdatePlaybackRegionProperties (PluginARAPlaybackRegion*)
{
    // The name and the document's target lists follow every property update; only the audio work
    // below depends on the range and flags.
    updateDisplayName();
    if (auto* document = getRegionSequence() != nullptr ? getLoudnessDocument() : nullptr)
        document->refreshARATargets();

    LoudnessARATarget* source = nullptr;
    juce::Range<int64_t> range;
    // The result is ignored on purpose: on failure the range stays empty, so a clip that lost its
    // source compares as changed.
    getSourceRange (source, range);
    const auto flags = getTransformationMask (*this);
    {
        const std::scoped_lock lock (regionMutex);
        // A clip merely moved in song time keeps both values, and with them its loaded audio.
        if (range == lastSourceRange && flags == lastTransformationFlags)
            return;
        lastSourceRange = range;
        lastTransformationFlags = flags;
    }
    // Called after the lock is released, since discardLoadedAudio takes the region mutex itself
    // and a std::mutex cannot be locked twice by one thread.
    handleInputInvalidated();
}

void LoudnessARAPlaybackRegion::willDestroyPlaybackRegion (PluginARAPlaybackRegion*)
{
    auto& controller = getDocumentController();
    const auto ref = PluginARADocumentController::toRef (this);
    // Renderers that still list the clip must let go of it before it is destroyed, or they would
    // keep a dangling region.
    for (auto* renderer : controller.getPlaybackRenderers())
        if (pluginARAContains (renderer->getPlaybackRegions(), this))
            renderer->removePlaybackRegion (ref);
    for (auto* renderer : controller.getEditorRenderers())
        if (pluginARAContains (renderer->getPlaybackRegions(), this))
            renderer->removePlaybackRegion (ref);
    // The document is reached through the modification and source, so this notice works only while
    // the clip is still linked to them.
    if (auto* document = getLoudnessDocument())
        document->notifyWillDestroyARATarget (this);
}
