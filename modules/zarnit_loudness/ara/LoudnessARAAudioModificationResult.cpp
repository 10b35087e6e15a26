/*
 * Renders a modification's stored result into its audio file and plays it for a clip. startLoading
 * copies the request into a LoadJob and hands it to the task thread, where runPersistentLoad does
 * the long work. adoptPlaybackRegionRender reaches the same loaded state by copying a clip's
 * finished render. Both paths store the committed source range and raise the generation before
 * they set ready, the flag renderRegionFromResult tests first. That method returns true when the
 * block is dealt with, even if nothing sounds, and false when this result cannot play it.
 */
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"

#include "zarnit_loudness/ara/ARACommittedSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <cmath>
#include <limits>

// The persistent result turned back into audio clips can play: rendered again from the source
// on the task thread, or taken over from a clip that was just frozen, and played for a clip on
// the audio thread while the clip's own audio is not ready.

struct LoudnessARAAudioModification::LoadJob
{
    // Filled on the calling thread before the task starts, so the job works from fixed copies of
    // the record and range. The pointers are not owned: the processor, the source and the
    // dependencies must outlive the task.
    LoudnessAudioProcessor* processor = nullptr;
    LoudnessARAAudioSource* source = nullptr;
    ARATargetArchiveRecord record;
    juce::Range<int64_t> range;
    std::vector<LoudnessARATarget*> dependencies;
};

bool LoudnessARAAudioModification::startLoading (LoudnessAudioProcessor* processor)
{
    auto* source = getLoudnessAudioSource();
    if (processor == nullptr || source == nullptr || ! source->isSampleAccessEnabled() || ready.load()
        || deferUpdateWhileLoading (PENDING_REFRESH_PLAYBACK))
        return false;
    // The lock is only tried, so a job already at work makes the call return false instead of
    // blocking the caller. On success the lock goes to startTaskThread together with the job.
    std::unique_lock<std::mutex> lock;
    tryLockRender (lock);
    if (! lock.owns_lock() || editorTaskRunning.load())
        return false;
    if (audioFile.getState() != AUDIO_FILE_STATE_EMPTY)
        LoudnessARATarget::discardLoadedAudio();

    auto job = std::make_shared<LoadJob>();
    job->record = getPersistentResult();
    job->range = getPersistentSourceRange();
    // The length must fit in 32 bits; an empty range or a record without valid parameters gives
    // nothing to render.
    if (! job->record.holdsResult() || ! job->record.state.parameters.isValid() || job->range.isEmpty()
        || job->range.getLength() > std::numeric_limits<int32_t>::max())
        return false;
    job->processor = processor;
    job->source = source;
    job->dependencies = getDependencyTargets();
    startTaskThread (lock, processor, job->dependencies, [this, job] { return runPersistentLoad (*job); });
    return true;
}

bool LoudnessARAAudioModification::runPersistentLoad (const LoadJob& job)
{
    ARACommittedSourceReader sourceReader (*job.source, job.dependencies);
    // The stored range may reach past the present end of the source. With a range of 1000 to 5000
    // and 4000 source samples, min(4000, 3000) gives 3000; a start beyond the end gives 0 instead
    // of a negative length.
    const auto length = std::min<int64_t> (job.range.getLength(),
                                           std::max<int64_t> (sourceReader.lengthInSamples - job.range.getStart(), 0));
    juce::AudioSubsectionReader reader (&sourceReader, job.range.getStart(), length, false);
    auto& state = getPlaybackState (job.processor, nullptr);
    const auto result = loadPersistentTarget (state, reader, job.record.analysis, job.record.state.stage);
    if (result.ok)
    {
        if (isCommitCurrent())
            audioFile.clearARARender();
        setCommittedSourceRange (job.range);
        bumpGeneration();
        reloadNeeded = false;
    }
    // A failed load also lowers ready, so clips get no audio from a partly written file.
    ready = result.ok;
    if (result.ok)
        prepareLoadedTargetPlaybackStates();
    return result.ok;
}

bool LoudnessARAAudioModification::adoptPlaybackRegionRender (LoudnessARAPlaybackRegion& clip)
{
    // A clip's render can stand in for this result only if the record is started without committed
    // parameters of its own, and the clip's render is current with no task still changing it.
    const auto record = getPersistentResult();
    if (getCurrentProcessor() == nullptr || record.state.stage != ARA_TARGET_STAGE_STARTED
        || record.state.committedParameters.isValid() || clip.isEditorTaskThreadRunning() || ! clip.isCommitCurrent())
        return false;
    LoudnessARATarget* clipSource = nullptr;
    juce::Range<int64_t> clipRange;
    const auto range = getPersistentSourceRange();
    auto* source = getLoudnessAudioSource();
    // The copy is sample for sample, so source, range, length and rate must all agree. A clip over
    // 0 to 48000 is refused for a result over 0 to 47999.
    if (! clip.getCommittedSourceRange (clipSource, clipRange) || clipSource != source || clipRange != range
        || (int64_t) clip.getAudioFile().lengthInSamples != range.getLength()
        || clip.getAudioFile().sampleRate != source->getSampleRate())
        return false;
    auto& state = getPlaybackState (getCurrentProcessor(), nullptr);
    {
        // The copy and the engine's preparation are long: they run under the render mutex, which
        // the audio thread only tries (its clips play the source meanwhile), never under the
        // engine mutex it waits for.
        std::unique_lock<std::mutex> render (taskMutex, std::try_to_lock);
        if (! render.owns_lock())
            return false;
        if (! audioFile.copyARARenderFrom (state, clip.getAudioFile()))
        {
            // The engine mutex is taken while the render mutex is held. The source's renderBlock
            // locks them the other way round, but only tries the render mutex, so the two cannot
            // block each other.
            const std::scoped_lock engineLock (unloadMutex);
            LoudnessARATarget::discardLoadedAudio();
            return false;
        }
    }
    commitCurrentParameters();
    setCommittedSourceRange (range);
    bumpGeneration();
    reloadNeeded = false;
    ready = true;
    prepareLoadedTargetPlaybackStates();
    return true;
}

bool LoudnessARAAudioModification::renderRegionFromResult (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                                           const juce::AudioPlayHead::PositionInfo& positionInfo,
                                                           LoudnessARAPlaybackRegion& clip)
{
    auto* source = getLoudnessAudioSource();
    if (! ready.load() || clip.getAudioModification() != this || source == nullptr)
        return false;
    const auto range = getPlaybackBlockRange (processor, buffer.getNumSamples(), &positionInfo);
    if (! (range.fileRate > 0.0))
        return false;
    juce::Range<int64_t> active;
    {
        const std::scoped_lock lock (activeRangeMutex);
        // Copied under its mutex and used from the copy, so the lock is not held while the block
        // renders.
        active = activeRange;
    }
    if (active.isEmpty())
        return false;

    const auto spans = getARAClipSpans (clip, range.targetRate);
    const auto s = spans.modification.getStart(), e = spans.modification.getEnd();
    if (s >= e)
        return false;
    const auto a = spans.clip.getStart(), b = spans.clip.getEnd();
    if (a == b)
        return true;
    // Only clips that differ from the file by the sample rate alone are played here; a stretched
    // clip is left to the caller.
    if (! isARAClipUnstretched (spans, range.targetRate, range.fileRate))
        return false;
    const juce::Range<int64_t> block { range.start, range.end };
    const auto overlap = block.getIntersectionWith (spans.clip);
    if (overlap.isEmpty())
        return true;

    // Sample 0 of the loaded audio is the start of the active range, so the clip's source position
    // is taken relative to it.
    auto sourceOffset = s - active.getStart();
    auto playbackOffset = overlap.getStart() - a;
    auto first = overlap.getStart();
    if (sourceOffset < 0)
    {
        // The clip starts before the loaded range: its first loaded sample plays that much later.
        const auto gap = std::ceil ((double) (b - a) / (double) (e - s) * (double) -sourceOffset);
        // With a clip starting 6000 source samples before the range and 200000 clip samples over
        // 100000 source samples, the gap is 12000. A block that begins 11800 samples into the clip
        // gets -200, so output starts 200 samples later at offset 0.
        playbackOffset -= (int64_t) juce::jlimit (0.0, (double) (b - a), gap);
        sourceOffset = 0;
        if (playbackOffset < 0)
        {
            // What the block plays before that sample has no loaded result: it stays silent.
            first -= playbackOffset;
            playbackOffset = 0;
            if (first >= overlap.getEnd())
                return true;
        }
    }
    // Playback uses the state kept for this clip, whereas the load and the copy work with the one
    // requested without a clip.
    auto* state = findRenderPlaybackState (processor, &clip, true);
    if (state == nullptr)
        return false;
    return renderPlaybackBlock (buffer, renderScratch, *state, (int) (first - block.getStart()),
                                (int) (overlap.getEnd() - block.getStart()), playbackOffset, range.targetRate, range.fileRate,
                                sourceOffset + scaleSampleCount (playbackOffset, range.targetRate, range.fileRate));
}
