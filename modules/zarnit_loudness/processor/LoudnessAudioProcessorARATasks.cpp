/*
 * Runs the start, commit, optimize and render tasks of ARA targets, from choosing the audio to
 * spreading the result. beginARATargetTask fills an ARATargetTaskSource and hands a job and a
 * completion to the target's loading thread, while startARATargetNow and commitARATargetNow do the
 * load on the calling thread. Both routes load through runARATargetLoad, which keeps the audio
 * only if no invalidation is pending at the end. Successful starts, commits and optimizations go
 * on to propagateARATargetChange, which updates related objects and tells the host. The reset,
 * stale and close operations stop the loader before they alter the target.
 */
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_loudness/ara/ARACommittedSourceReader.h"
#include "zarnit_loudness/ara/ARARegionSequenceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARADocument.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <system_error>

// Where a START or COMMIT job reads its audio: a reader made for it (owned by the loader while
// the job runs), or the audio the target already holds.
struct ARATargetTaskSource
{
    juce::AudioFormatReader* reader = nullptr;
    // sourceRange is what gets read from the reader. appliedRange is what the target remembers as
    // its committed range after a successful load, and it counts only while applyRange is set.
    juce::Range<int64_t> sourceRange;
    juce::Range<int64_t> appliedRange;
    bool applyRange = false;
    bool reuseLoadedAudio = false;
    bool reanalyseOnly = false;
    // Must be set before prepareTaskSource runs, because reanalyseOnly is derived from it.
    bool render = false;
};

namespace
{
    bool loadsAudio (ARATargetTask task) noexcept
    {
        return task == ARA_TARGET_TASK_START || task == ARA_TARGET_TASK_COMMIT;
    }

    // A reader over clips of a track as one timeline, at the rate and with the widest channel
    // count of the track's segments; the track's own clips unless only one of them is read.
    std::unique_ptr<juce::AudioFormatReader> makeTrackReader (const LoudnessARARegionSequence& track, double rate,
                                                              PluginARAPlaybackRegion* onlyClip, juce::Range<int64_t>& range)
    {
        auto segments = track.collectRegionSegments (rate);
        if (segments.clips.empty())
            return nullptr;
        // The swap comes after the segments are collected, so a single clip is still read at the
        // track's rate and channel count. A track without segments gives no reader even when a
        // clip is named.
        if (onlyClip != nullptr)
            segments.clips = { onlyClip };
        auto reader = std::make_unique<ARARegionSequenceReader> (segments.sampleRate, segments.channelCount, segments.clips);
        // The range counts from the start of the reader's own timeline: a length of 48000 gives 0
        // to 48000, and a negative length gives an empty range.
        range = { 0, std::max<int64_t> (0, reader->lengthInSamples) };
        return reader;
    }

    // The committed-source case: the source's audio with its frozen render laid over it, unless
    // the target is that source and already holds the whole of it.
    std::unique_ptr<juce::AudioFormatReader> prepareCommittedSource (LoudnessARATarget& target, LoudnessARATarget& source,
                                                                     juce::Range<int64_t> range, ARATargetTaskSource& task)
    {
        auto& file = target.getAudioFile();
        // Reuse needs the range to cover the loaded file exactly. With 96000 samples loaded, the
        // range 0 to 96000 is reused, while 0 to 48000 or 48000 to 96000 gets a new reader.
        if (&source == &target && range.getStart() == 0 && file.getState() != AUDIO_FILE_STATE_EMPTY
            && range.getLength() == (int64_t) file.lengthInSamples)
        {
            // The null returned here means that no reader is needed, unlike the null further down,
            // which means no audio was found. Callers tell them apart by this flag. A start then
            // only analyses the held audio again, while a commit processes it in full.
            task.reuseLoadedAudio = true;
            task.reanalyseOnly = ! task.render;
            return nullptr;
        }
        auto* hostSource = dynamic_cast<LoudnessARAAudioSource*> (&source);
        if (hostSource == nullptr)
            return nullptr;
        std::vector<LoudnessARATarget*> overlays;
        // A source that is itself the target is not listed as its own overlay. For a clip, the
        // source it plays from is listed.
        if (&source != &target)
            overlays.push_back (&source);
        task.sourceRange = task.appliedRange = range;
        task.applyRange = true;
        return std::make_unique<ARACommittedSourceReader> (*hostSource, std::move (overlays));
    }

    // Picks the audio by the kind of target: a track reads all its clips, a clip prefers its
    // source and falls back to its track, and anything else needs a source range that is not
    // empty. A null result without reuseLoadedAudio means there is nothing to load.
    std::unique_ptr<juce::AudioFormatReader> prepareTaskSource (LoudnessARATarget& target, double processorRate,
                                                                ARATargetTaskSource& task)
    {
        LoudnessARATarget* source = nullptr;
        juce::Range<int64_t> range;
        if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (&target))
        {
            return makeTrackReader (*track, processorRate, nullptr, task.sourceRange);
        }
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (&target))
        {
            // The clip's range must lie wholly inside the source. A range of 44100 to 88200 passes
            // when the source has 88200 samples; with 88199 the clip is read through its track
            // instead.
            if (clip->getSourceRange (source, range) && source != nullptr && range.getStart() >= 0)
                if (auto* hostSource = dynamic_cast<LoudnessARAAudioSource*> (source);
                    hostSource != nullptr && hostSource->getSampleCount() >= range.getEnd())
                    return prepareCommittedSource (target, *source, range, task);
            auto* track = dynamic_cast<LoudnessARARegionSequence*> (clip->getRegionSequence());
            if (track == nullptr)
                return nullptr;
            auto reader = makeTrackReader (*track, processorRate, clip, task.sourceRange);
            // On this path the applied range starts at 0 on the reader's timeline, not at the
            // clip's position in the source.
            task.appliedRange = task.sourceRange;
            task.applyRange = reader != nullptr;
            return reader;
        }
        if (target.getSourceRange (source, range) && source != nullptr && ! range.isEmpty())
            return prepareCommittedSource (target, *source, range, task);
        return nullptr;
    }
}

// ---- Beginning a task ---------------------------------------------------------------------------

bool LoudnessAudioProcessor::isARATargetTaskRunning() const
{
    // Looks at the targets of all three modes, so a task running on one target holds back a new
    // one on any other.
    for (auto mode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_AUDIO_SOURCE })
        for (auto* target : getARATargets (mode))
            if (target->isTaskRunning())
                return true;
    return false;
}

// Returns true once the task has been started, not when it has succeeded; the outcome reaches
// completeARATargetTask through the completion. Until then the target and this processor must stay
// alive, since both lambdas hold plain pointers to them.
bool LoudnessAudioProcessor::beginARATargetTask (LoudnessARATarget* target, ARATargetTask task)
{
    if (target == nullptr || isARATargetTaskRunning())
        return false;
    ARATargetTaskSource source;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (loadsAudio (task))
    {
        source.render = task == ARA_TARGET_TASK_COMMIT;
        reader = prepareTaskSource (*target, getSampleRate(), source);
        // The plain pointer is taken before ownership moves to the loader below, and stays valid
        // because moving the unique_ptr does not move the reader. A null reader is not refused
        // here: runARATargetLoad turns it into a failed load unless the held audio is reused.
        source.reader = reader.get();
        if (! target->isReadyToLoad())
            return false;
    }
    else if (task != ARA_TARGET_TASK_OPTIMIZE)
    {
        // A render needs a target ready to load, an optimized engine and a ready file. The
        // comparisons with < rely on the order of the state enums, so new states must be inserted
        // with care.
        if (task != ARA_TARGET_TASK_RENDER || ! target->isReadyToLoad()
            || target->getLoudness().getOptimizationState() < LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED
            || target->getAudioFile().getState() < AUDIO_FILE_STATE_READY)
            return false;
    }

    // source is captured by value, because the local one is gone by the time the loader thread
    // runs the job.
    auto job = [this, target, task, source] (juce::AudioFormatReader*) { return runARATargetJob (*target, task, source); };
    auto completion = [this, target, task] (bool ok) { completeARATargetTask (*target, task, ok); };
    try
    {
        if (! target->startLoadingThread (task, this, std::move (reader), std::move (job), std::move (completion)))
            return false;
    }
    catch (const std::system_error&)
    {
        // No thread could be made: the task does not start, as any other refusal.
        return false;
    }
    target->getLoudness().notifyStateChanged();
    return true;
}

// ---- Jobs (loader thread, or the caller's for the synchronous forms) ------------------------------

bool LoudnessAudioProcessor::runARATargetJob (LoudnessARATarget& target, ARATargetTask task, const ARATargetTaskSource& source)
{
    if (loadsAudio (task))
        return runARATargetLoad (target, source);
    const LoudnessARATargetLoadScope scope (target);
    auto& state = target.getPlaybackState (this, nullptr);
    const bool ok = task == ARA_TARGET_TASK_OPTIMIZE ? target.getAudioFile().optimize (state)
                                                     : target.getAudioFile().renderARA (state);
    // An invalidation that arrived while the job ran turns a finished result into a failure, as
    // the result was made from outdated input.
    return ok && ! target.hasPendingInvalidation();
}

bool LoudnessAudioProcessor::runARATargetLoad (LoudnessARATarget& target, const ARATargetTaskSource& source)
{
    const LoudnessARATargetLoadScope scope (target);
    auto& engineOfTarget = target.getLoudness();
    auto& file = target.getAudioFile();
    engineOfTarget.rebuildMeters();
    auto& state = target.getPlaybackState (this, nullptr);
    bool ok = false;
    // A new reader takes precedence over held audio. With neither, ok stays false and the cleanup
    // at the end runs.
    if (source.reader != nullptr)
        ok = file.loadARA (state, source.reader, source.sourceRange, source.render);
    else if (source.reuseLoadedAudio && file.hasARASourceAudio())
        ok = source.reanalyseOnly ? file.auditionARA (state) : file.loadARA (state);

    if (ok)
    {
        // The range is stored before the playback states are prepared and before the invalidation
        // test, so a load that is dropped afterwards has already replaced it.
        if (source.applyRange)
            target.setCommittedSourceRange (source.appliedRange);
        if (file.getState() > AUDIO_FILE_STATE_LOADING)
            target.prepareLoadedTargetPlaybackStates();
        // Tested last, so that a change arriving at any point of the load is noticed. In that case
        // control falls through to the same cleanup as a failed load.
        if (! target.hasPendingInvalidation())
        {
            engineOfTarget.notifyStateChanged();
            return true;
        }
    }
    target.discardLoadedAudio();
    if (dynamic_cast<LoudnessARAAudioSource*> (&target) != nullptr)
        target.requestPlaybackRefresh();
    // The meters are rebuilt again because the audio they were set up for has just been discarded.
    engineOfTarget.rebuildMeters();
    engineOfTarget.notifyStateChanged();
    return false;
}

// Runs a load on the calling thread and returns its result, without the completion step:
// startARATargetNow and commitARATargetNow each add their own.
bool LoudnessAudioProcessor::runARATargetTaskNow (LoudnessARATarget* target, ARATargetTask task)
{
    if (target == nullptr)
        return false;
    // A load the target started on its own (a frozen clip reloading for a changed setting) would
    // run beside this one on the same audio file and engine: it stops first.
    target->stopTaskThread();
    // As a task begun on the loader: a target whose input is a frozen result no longer in memory
    // would load the host's audio in its place.
    if (! target->isReadyToLoad())
        return false;
    ARATargetTaskSource source;
    // Set before the source is prepared, so that audio already held is analysed again for a start
    // but rendered for a commit.
    source.render = task != ARA_TARGET_TASK_START;
    auto reader = prepareTaskSource (*target, getSampleRate(), source);
    source.reader = reader.get();
    if (source.reader == nullptr && ! source.reuseLoadedAudio)
        return false;
    return runARATargetLoad (*target, source);
}

bool LoudnessAudioProcessor::startARATargetNow (LoudnessARATarget* target)
{
    const bool ok = runARATargetTaskNow (target, ARA_TARGET_TASK_START);
    if (ok)
    {
        // Mirrors the START case of completeARATargetTask, which this synchronous form does not go
        // through.
        target->markStageRequested();
        propagateARATargetChange (target);
    }
    return ok;
}

bool LoudnessAudioProcessor::commitARATargetNow (LoudnessARATarget* target)
{
    if (target == nullptr)
        return false;
    // A commit refused before it ran leaves the target as it is: no failure to complete (which
    // would drop a frozen target's loaded result).
    target->stopTaskThread();
    if (! target->isReadyToLoad())
        return false;
    const bool ok = runARATargetTaskNow (target, ARA_TARGET_TASK_COMMIT);
    // From here on a failure is completed like one from the loader, so a target with an earlier
    // commit drops the loaded audio and refreshes its playback.
    completeARATargetTask (*target, ARA_TARGET_TASK_COMMIT, ok && ! target->hasPendingInvalidation());
    return ok;
}

// ---- Completion (message thread) ------------------------------------------------------------------

void LoudnessAudioProcessor::completeARATargetTask (LoudnessARATarget& target, ARATargetTask task, bool ok)
{
    // A render task has no case of its own and ends with just the state notification below.
    switch (task)
    {
        case ARA_TARGET_TASK_START:
            if (ok)
            {
                target.markStageRequested();
                propagateARATargetChange (&target);
            }
            break;
        case ARA_TARGET_TASK_OPTIMIZE:
            if (ok)
                propagateARATargetChange (&target);
            break;
        case ARA_TARGET_TASK_COMMIT:
            if (ok)
            {
                // The parameters are committed first, so the track record and the dependents
                // updated below follow the new commit and not the previous one.
                target.commitCurrentParameters();
                // The track's record holds the frozen result before the host saves the document.
                if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (&target))
                    track->updateRecordFromTarget();
                propagateARATargetChange (&target);
                target.invalidateDependentTargets();
                if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (&target))
                    clip->updateFrozenState();
            }
            else if (target.hasCommittedARAState())
            {
                // The earlier frozen render plays again.
                target.discardLoadedAudio();
                target.refreshPlayback();
            }
            break;
        default:
            break;
    }
    target.getLoudness().notifyStateChanged();
}

// ---- Other per-target operations ------------------------------------------------------------------

void LoudnessAudioProcessor::stopARATargetLoader (LoudnessARATarget& target)
{
    target.stopLoadingThread (nullptr);
    target.finishLoadingThread();
}

void LoudnessAudioProcessor::resetARATarget (LoudnessARATarget* target, std::function<void()> callback)
{
    if (target == nullptr)
        return;
    stopARATargetLoader (*target);
    // The stage is cleared before the track's record is refreshed from the target, otherwise the
    // record would keep the old stage.
    target->setARATargetState (ARA_TARGET_STAGE_NONE, {});
    // A stopped track keeps no stored result: it would stay unready, play nothing live and be
    // saved as frozen.
    if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (target))
        track->updateRecordFromTarget();
    if (callback)
    {
        // The loaded audio is dropped before the callback runs. The callback in turn runs before
        // the change is propagated, so whatever it alters is covered by that one notice.
        target->discardLoadedAudio();
        callback();
    }
    target->releaseTargetAudio();
    propagateARATargetChange (target);
    target->invalidateDependentTargets();
}

void LoudnessAudioProcessor::markARATargetStale (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;
    // The loader is stopped whatever the stage, but only a started target is marked; for the
    // others a running load simply ends.
    stopARATargetLoader (*target);
    if (target->getARATargetStage() != ARA_TARGET_STAGE_STARTED)
        return;
    target->markInputChanged();
    // A clip whose frozen render has become stale starts loading again at once.
    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
        if (clip->markFrozenRenderStale())
            clip->startLoading (this);
}

bool LoudnessAudioProcessor::closeAttachedTargetAudio()
{
    auto* target = getARATargetAttached();
    // False means that nothing was closed, either because no target is attached or because the
    // processor currently uses a different file. closeAttachedAudio then closes the current file
    // itself.
    if (target == nullptr || getAudioFile() != &target->getAudioFile())
        return false;
    stopARATargetLoader (*target);
    target->unloadAudio();
    return true;
}

void LoudnessAudioProcessor::closeAttachedAudio()
{
    if (! closeAttachedTargetAudio())
    {
        auto* file = getAudioFile();
        if (file == nullptr || file->getState() == AUDIO_FILE_STATE_EMPTY)
            return;
        // The file is unloaded together with the processor's own playbackState, so stateMutex is
        // held for the call. It is released before the meters are rebuilt below.
        const std::scoped_lock lock (stateMutex);
        file->unloadFiles (&playbackState);
    }
    if (auto* current = getEngine())
    {
        current->rebuildMeters();
        current->notifyStateChanged();
    }
}

void LoudnessAudioProcessor::propagateARATargetChange (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;
    // A clip passes its change to its audio modification and a track has its live clips followed.
    // An audio source needs neither step and goes straight to the host notice.
    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
    {
        if (auto* modification = clip->getLoudnessAudioModification())
            modification->updateFromPlaybackRegion (*clip);
    }
    else if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (target))
    {
        track->followLiveClips();
    }
    // Reports a change outside the parameters, so the host can treat the project as modified
    // although no parameter moved.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void LoudnessAudioProcessor::runTrackingARAReset (const std::function<void()>& change)
{
    araResetDuringChange = false;
    if (change)
        change();
    // exchange reads and clears the flag in one step. If no target was reset during the change,
    // nothing more is done.
    if (! araResetDuringChange.exchange (false))
        return;
    // The target is looked up again because the change may have attached another one or none. Its
    // audio is unloaded once more in case the change loaded some after the reset had closed it,
    // and propagateARATargetChange ignores a null target.
    if (auto* target = getARATargetAttached())
    {
        stopARATargetLoader (*target);
        target->unloadAudio();
    }
    propagateARATargetChange (getARATargetAttached());
}

#endif
