/*
 * Loads and analyses the clip's span of its source on the task thread, and decides when that is
 * needed. startLoading checks the range, takes the render lock and packs its decisions into a job;
 * runLoadJob works from that job, so a later change of commit or generation does not alter a
 * running load. A load for a frozen commit closes its audio after the analysis, because the
 * modification's result plays instead; any other load keeps it for live playback.
 */
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include "zarnit_loudness/ara/ARACommittedSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"

#include <limits>

// What a clip's load job reads and decides before it starts.
struct ClipLoadJob
{
    // A borrowed pointer, like the source below: the job does not keep either alive.
    LoudnessAudioProcessor* processor = nullptr;
    LoudnessARAAudioSource* source = nullptr;
    juce::Range<int64_t> range;
    // The modification result the load is based on; -1 without a product modification.
    int32_t generation = -1;
    // Decided once at the start; it selects whether the audio is closed after the analysis.
    bool frozenCommit = false;
    std::vector<LoudnessARATarget*> dependencies;
};

void LoudnessARAPlaybackRegion::refreshPlayback()
{
    if (needsLoad())
        startLoading (getCurrentProcessor());
    // Does nothing unless a refresh is pending.
    refreshFromModification();
}

bool LoudnessARAPlaybackRegion::startLoading (LoudnessAudioProcessor* processor)
{
    if (processor == nullptr)
        return false;
    LoudnessARATarget* sourceTarget = nullptr;
    juce::Range<int64_t> range;
    auto* source = getSourceRange (sourceTarget, range) ? dynamic_cast<LoudnessARAAudioSource*> (sourceTarget) : nullptr;
    if (source == nullptr || ! source->isSampleAccessEnabled() || deferUpdateWhileLoading (PENDING_REFRESH_PLAYBACK))
        return false;
    // The length must fit in 32 bits: 2147483647 samples, about 12.4 hours at 48 kHz.
    if (range.getStart() < 0 || range.getEnd() > source->getSampleCount()
        || range.getLength() > std::numeric_limits<int32_t>::max())
        return false;

    std::unique_lock<std::mutex> lock;
    // Tried rather than waited for: when the lock is taken, the caller gets false and the clip
    // stays as it was. Once obtained, it is handed on to startTaskThread still locked.
    tryLockRender (lock);
    if (! lock.owns_lock() || editorTaskRunning.load())
        return false;

    // Shared with the task's closure, so the job outlives this call.
    auto job = std::make_shared<ClipLoadJob>();
    job->processor = processor;
    job->source = source;
    job->range = range;
    if (auto* modification = getLoudnessAudioModification())
        job->generation = modification->getResultGeneration();
    job->frozenCommit = canUseFrozenCommit();
    setCommittedSourceRange (range);
    {
        const std::scoped_lock regionLock (regionMutex);
        // Without this, the next property update could take the range for a new one and discard
        // the load just started.
        lastSourceRange = range;
    }
    job->dependencies = getDependencyTargets();
    startTaskThread (lock, processor, job->dependencies, [this, job] { return runLoadJob (*job); });
    return true;
}

bool LoudnessARAPlaybackRegion::runLoadJob (const ClipLoadJob& job)
{
    ARACommittedSourceReader sourceReader (*job.source, job.dependencies);
    // Cut to what the reader really has: a range of 1000 to 5000 on a reader of 4000 samples gives
    // 3000, and a start past the end gives 0.
    const auto length = std::min<int64_t> (job.range.getLength(), std::max<int64_t> (sourceReader.lengthInSamples - job.range.getStart(), 0));
    // The false leaves ownership with the stack: sourceReader is declared first and so outlives
    // the reader built on it.
    juce::AudioSubsectionReader reader (&sourceReader, job.range.getStart(), length, false);
    auto& state = getPlaybackState (job.processor, nullptr);

    bool ok = analyzeLoadedAudio (state, reader, job.frozenCommit);
    if (ok && ! taskCancel.load())
    {
        reloadNeeded = false;
        ready = true;
        prepareLoadedTargetPlaybackStates();
        return true;
    }
    ready = false;
    // A cancelled load is not a failure. Recording it would hold back throttled requests for the
    // same result for five seconds.
    if (! taskCancel.load())
    {
        dropLoadedAudio();
        recordLoadFailure (now(), job.generation);
    }
    return false;
}

bool LoudnessARAPlaybackRegion::analyzeLoadedAudio (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                                     bool frozenCommit)
{
    audioFile.adoptReaderFormat (state, reader);
    // Cancellation is checked again after each long step, so a stopped load does not go on to the
    // next one.
    if (! audioFile.openARASource (reader, makeTaskProgress()) || taskCancel.load())
        return false;
    if (! frozenCommit)
        // The audio stays loaded for live playback.
        return audioFile.reanalyzeARA (state, makeTaskProgress()) && ! taskCancel.load();
    // The clip only needed the analysis: it plays the modification's persistent result.
    if (! audioFile.analyzeARA (state, makeTaskProgress(), true) || taskCancel.load())
        return false;
    // Rendering the clip's own audio needs this mutex, so the file cannot close in the middle of a
    // block.
    const std::scoped_lock engineLock (unloadMutex);
    closeLoadedAudio();
    releaseEngine();
    return true;
}

bool LoudnessARAPlaybackRegion::updateFrozenState()
{
    // The mark is cleared even when the audio has to stay for now.
    if (isCommitCurrent())
    {
        const std::scoped_lock lock (regionMutex);
        staleFrozenRender = false;
    }
    // The completion of the clip's own Freeze runs while its task is still present: its job has
    // ended, so the audio may go.
    if (! hasLoadedAudio() || editorTaskRunning.load() || isLoaderJobRunning())
        return false;
    if (! isCommitCurrent() || ! matchesModificationResult())
        return false;
    {
        // The engine keeps its analysis: the clip still shows what it was frozen from.
        const std::scoped_lock renderLock (taskMutex);
        // Task mutex before unload mutex, the same order as in discardLoadedAudio.
        const std::scoped_lock engineLock (unloadMutex);
        closeLoadedAudio();
    }
    const auto time = now();
    const std::scoped_lock lock (regionMutex);
    // Keeps throttled requests from reloading the audio just given up for the next 500 ms.
    lastDropTime = time;
    return true;
}

void LoudnessARAPlaybackRegion::refreshFromModification()
{
    {
        const std::scoped_lock lock (regionMutex);
        // Testing both flags and setting the running one under a single lock lets only one caller
        // through.
        if (! refreshPending.load() || refreshRunning.load())
            return;
        refreshRunning = true;
    }
    if (needsLoad())
        startLoading (getCurrentProcessor());
    checkModificationResult();
    // Cleared last, so isBusy stays true while the refresh works.
    refreshPending = false;
    refreshRunning = false;
}

void LoudnessARAPlaybackRegion::requestLoad (LoudnessAudioProcessor* processor, bool throttled)
{
    // The counterpart of needsLoad: this path serves clips whose commit is usable, the other those
    // that have none.
    if (! canUseFrozenCommit() || hasLoadedAudio() || editorTaskRunning.load())
        return;
    auto* modification = getLoudnessAudioModification();
    // While the modification is itself still loading, there is no settled result to load for.
    if (modification == nullptr || ! modification->hasPersistentResult()
        || (modification->isLoadPending() && ! modification->isReady()))
        return;
    // An analysis that has got that far belongs to a load already made.
    if (engine.getOptimizationState() >= LoudnessOptimizationState::OPTIMIZATION_ANALYZED)
        return;
    if (throttled && ! acceptsThrottledLoad (now(), modification->getResultGeneration()))
        return;
    startLoading (processor);
}

void LoudnessARAPlaybackRegion::checkModificationResult()
{
    auto* processor = getCurrentProcessor();
    auto* modification = getLoudnessAudioModification();
    if (processor == nullptr || modification == nullptr)
        return;
    const auto modificationState = modification->getARATargetState();
    const auto clipState = getARATargetState();
    // A difference in stage alone is enough. The request skips the throttle, but the other checks
    // in requestLoad still apply.
    if (modificationState.stage != clipState.stage
        || ! parameterStatesEqual (modificationState.parameters, clipState.parameters))
        requestLoad (processor, false);
}
