/*
 * Loads a track's stored result from its mixed clips and plays the track on the audio thread. A
 * refresh leads to startLoading, which checks record and clips on the calling thread and hands a
 * job to the task thread, where a reader mixes the clips into one timeline. Rendering then chooses
 * between the loaded result, silence, and the sum of the clips. The task mutex is just tried
 * there, while the unload mutex guards the loaded audio and the clip buffer.
 */
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_loudness/ara/ARARegionSequenceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAClipSpans.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>
#include <limits>
#include <shared_mutex>

// A frozen track: its stored result loaded again from the mixed clips on the task thread, and
// played in one piece over the clips the renderer plays; the track's clips one by one while it
// has no result.

namespace
{
// Playback samples of the clips that belong to the track, at the rate; the count of those clips.
juce::Range<int64_t> getPlaybackHull (const std::vector<PluginARAPlaybackRegion*>& clips, const PluginARARegionSequence* track,
                                      double rate, int& count)
{
    // Gaps between clips belong to the hull: at 48000 Hz, clips at 1 to 2 s and 5 to 6 s give
    // 48000 to 288000. The first span is taken as it is, since a union with the empty range would
    // stretch the hull back to sample 0.
    juce::Range<int64_t> hull;
    count = 0;
    for (auto* clip : clips)
    {
        if (clip == nullptr || clip->getRegionSequence() != track)
            continue;
        // Counted before the span is checked, so a clip too short for a sample still counts when
        // the renderer's clips are compared with the track's.
        ++count;
        const auto span = getARASampleSpan (clip->getStartInPlaybackTime(), clip->getEndInPlaybackTime(), rate);
        if (! span.isEmpty())
            hull = hull.isEmpty() ? span : hull.getUnionWith (span);
    }
    return hull;
}

// The parts the state mixes: every clip (no key) when the renderer plays the whole track, else
// the renderer's clips of the track. Replaced only when that changes, as the set allocates.
void enableRendererClips (std::set<int64_t>& keys, const std::vector<PluginARAPlaybackRegion*>& regions,
                          const PluginARARegionSequence* track, bool wholeTrack)
{
    size_t wanted = 0;
    bool same = true;
    if (! wholeTrack)
        for (auto* clip : regions)
            if (clip != nullptr && clip->getRegionSequence() == track)
            {
                ++wanted;
                same = same && keys.count (ARARegionSequenceReader::getPartKey (clip)) != 0;
            }
    // Equal sizes rule out leftover keys: with A, B and C held and A and B wanted, both are found,
    // but 3 is not 2 and the set is rebuilt. For the whole track wanted stays 0, so an empty set
    // is kept.
    if (same && keys.size() == wanted)
        return;
    keys.clear();
    if (! wholeTrack)
        for (auto* clip : regions)
            if (clip != nullptr && clip->getRegionSequence() == track)
                keys.insert (ARARegionSequenceReader::getPartKey (clip));
}
} // namespace

// What the task thread needs, copied when the load starts, so that later changes to the stored
// record don't reach a running job.
struct LoudnessARARegionSequence::LoadJob
{
    LoudnessAudioProcessor* processor = nullptr;
    ARAArchiveEntry record;
    RegionSegments segments;
};

// ---- Sources ----------------------------------------------------------------------------------------

LoudnessARARegionSequence::RegionSegments LoudnessARARegionSequence::collectRegionSegments (double rate) const
{
    RegionSegments segments;
    double firstSourceRate = 0.0;
    for (auto* region : getPlaybackRegions())
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        auto* source = clip != nullptr ? clip->getLoudnessAudioSource() : nullptr;
        // One clip without a source gives up the whole track, as a mix without it would not be the
        // track's.
        if (source == nullptr)
            return {};
        if (segments.clips.empty())
            firstSourceRate = source->getSampleRate();
        segments.clips.push_back (region);
        segments.channelCount = std::max<int> (segments.channelCount, source->getChannelCount());
    }
    // The first positive rate wins: the caller's, the target's, then the first clip's source. With
    // 0, 0 and 44100 the clips are read at 44100.
    segments.sampleRate = rate > 0.0 ? rate : getARATargetSampleRate();
    if (! (segments.sampleRate > 0.0))
        segments.sampleRate = firstSourceRate;
    // A track without clips ends here too, because its channel count is still 0.
    if (! (segments.sampleRate > 0.0) || segments.channelCount < 1)
        return {};
    return segments;
}

bool LoudnessARARegionSequence::hasSampleAccess() const
{
    const auto& clips = getPlaybackRegions();
    // The test for clips is needed because all_of is true for an empty list.
    return ! clips.empty() && std::all_of (clips.begin(), clips.end(), [] (const PluginARAPlaybackRegion* clip) {
        const auto* modification = clip->getAudioModification();
        const auto* source = modification != nullptr ? modification->getAudioSource() : nullptr;
        return source != nullptr && source->isSampleAccessEnabled();
    });
}

bool LoudnessARARegionSequence::getSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const
{
    LoudnessARATarget* common = nullptr;
    juce::Range<int64_t> hull;
    for (auto* region : getPlaybackRegions())
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        LoudnessARATarget* clipSource = nullptr;
        juce::Range<int64_t> span;
        // A clip that has no source range is passed over and doesn't fail the track.
        if (clip == nullptr || ! clip->computeSourceRange (clipSource, span))
            continue;
        if (common != nullptr && clipSource != common)
            return false;
        common = clipSource;
        // Spans 1000 to 3000 and 8000 to 9000 give 1000 to 9000, including source audio that no
        // clip plays.
        hull = hull.isEmpty() ? span : hull.getUnionWith (span);
    }
    if (common == nullptr || hull.isEmpty())
        return false;
    // The outputs are written on success alone; after a false return the caller's values are
    // unchanged.
    source = common;
    range = hull;
    return true;
}

// ---- Loading ----------------------------------------------------------------------------------------

void LoudnessARARegionSequence::refreshPlayback()
{
    auto* processor = getCurrentProcessor();
    if (processor != nullptr && hasSampleAccess() && hasPersistentRecord())
        startLoading (processor);
}

bool LoudnessARARegionSequence::startLoading (LoudnessAudioProcessor* processor)
{
    // The deferral is tested last, so a refresh is left pending just for a track that could
    // otherwise load.
    if (processor == nullptr || ! hasSampleAccess() || ready.load() || deferUpdateWhileLoading (PENDING_REFRESH_PLAYBACK))
        return false;
    std::unique_lock<std::mutex> lock;
    tryLockRender (lock);
    // Checked again under the lock, because a task may have started or finished between the first
    // test and getting it.
    if (! lock.owns_lock() || editorTaskRunning.load() || ready.load() || ! hasSampleAccess())
        return false;
    // The qualified call skips this class's override, which would also stop the task; the render
    // lock is already held here.
    if (audioFile.getState() != AUDIO_FILE_STATE_EMPTY)
        LoudnessARATarget::discardLoadedAudio();

    // Shared so that the task's lambda keeps the job alive after this method returns.
    auto job = std::make_shared<LoadJob>();
    {
        const std::scoped_lock recordLock (recordMutex);
        job->record = storedRecord.copy();
    }
    // A score of -1 means that the clips have changed since the record was stored, so mixing them
    // would not give the stored result.
    if (! job->record.holdsResult() || ! job->record.targetState.parameters.isValid() || job->record.regions.empty()
        || matchScore (job->record) == -1)
        return false;
    job->segments = collectRegionSegments (0.0);
    if (job->segments.clips.empty())
        return false;
    {
        // Built here only to know the timeline's length; the job reads through one of its own.
        const ARARegionSequenceReader timeline (job->segments.sampleRate, job->segments.channelCount, job->segments.clips);
        // The length has to fit 32 bits, which at 48000 Hz is about 12.4 hours.
        if (timeline.lengthInSamples < 1 || timeline.lengthInSamples > std::numeric_limits<int32_t>::max())
            return false;
    }
    job->processor = processor;
    startTaskThread (lock, processor, getDependencyTargets(), [this, job] { return runLoadJob (*job); });
    return true;
}

bool LoudnessARARegionSequence::runLoadJob (const LoadJob& job)
{
    // The reader lives on the task thread's stack for the whole job, so no other thread shares it.
    ARARegionSequenceReader reader (job.segments.sampleRate, job.segments.channelCount, job.segments.clips);
    return runTrackLoadJob (job.processor, reader, job.record.targetState.stage);
}

// ---- Render -----------------------------------------------------------------------------------------

void LoudnessARARegionSequence::renderBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                             const juce::AudioPlayHead::PositionInfo& positionInfo,
                                             const std::vector<PluginARAPlaybackRegion*>* rendererRegions)
{
    const auto shared = beginRenderBlock (buffer, positionInfo);
    if (! shared.owns_lock())
        return;
    const auto& regions = rendererRegions != nullptr ? *rendererRegions : getPlaybackRegions();
    {
        // Order matters: the task mutex is tried first, then the unload mutex is taken. If the
        // task mutex is busy but no task runs and nothing is ready, the block falls through to the
        // clips below.
        std::unique_lock<std::mutex> render (taskMutex, std::try_to_lock);
        const std::scoped_lock engineLock (unloadMutex);
        if (render.owns_lock())
        {
            if (renderTrackBlock (processor, buffer, positionInfo, regions))
                return;
        }
        else if (editorTaskRunning.load() || ready.load())
        {
            // Silence while the track renders its result.
            buffer.clear();
            return;
        }
    }

    // The clips are added to the buffer, so it has to start from silence.
    buffer.clear();
    // A track with a stored result plays nothing else until the result is loaded.
    if (hasPersistentRecord())
        return;
    // Taken again because the scope above released it. Each clip locks its own mutexes inside, so
    // the order is track, then clip.
    const std::scoped_lock engineLock (unloadMutex);
    // The last argument keeps the memory when the block fits, which avoids allocating on the audio
    // thread; the contents are then undefined until cleared.
    clipBuffer.setSize (buffer.getNumChannels(), buffer.getNumSamples(), false, false, true);
    for (auto* region : regions)
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        // The renderer's list can hold clips of other tracks, which must not sound here.
        if (clip == nullptr || clip->getRegionSequence() != this)
            continue;
        // A clip can return without writing, for instance when the block lies outside it; without
        // clearing, the previous clip's samples would be added twice.
        clipBuffer.clear();
        clip->renderBlock (processor, clipBuffer, positionInfo);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.addFrom (channel, 0, clipBuffer, channel, 0, buffer.getNumSamples());
    }
}

bool LoudnessARARegionSequence::renderTrackBlock (LoudnessAudioProcessor* processor, juce::AudioBuffer<float>& buffer,
                                                  const juce::AudioPlayHead::PositionInfo& positionInfo,
                                                  const std::vector<PluginARAPlaybackRegion*>& regions)
{
    const auto range = getPlaybackBlockRange (processor, buffer.getNumSamples(), &positionInfo);
    if (processor == nullptr || ! (range.fileRate > 0.0))
        return false;
    int trackClips = 0, rendererClips = 0;
    const auto track = getPlaybackHull (getPlaybackRegions(), this, range.targetRate, trackClips);
    const auto rendered = getPlaybackHull (regions, this, range.targetRate, rendererClips);
    // A block of 47800 to 48312 against a track from 48000 to 288000, with a renderer hull of
    // 48000 to 96000, leaves 48000 to 48312: offsets 200 to 512 in the buffer.
    const auto interval = juce::Range<int64_t> (range.start, range.end).getIntersectionWith (track).getIntersectionWith (rendered);
    buffer.clear();
    // True with a cleared buffer: silence outside the clips is a valid result, and false would
    // make the caller mix the clips instead.
    if (track.isEmpty() || interval.isEmpty())
        return true;

    auto* state = findRenderPlaybackState (processor, nullptr, false);
    // Silence while another thread prepares the track's playback.
    if (state == nullptr)
        return true;
    enableRendererClips (state->enabledPartKeys, regions, this, rendererClips >= trackClips);
    // A renderer with some of the track's clips plays their shares of the track's result.
    state->partsMode = ! state->enabledPartKeys.empty();
    // Measured from the start of the track's hull and not the renderer's, because the result
    // covers the whole timeline. One second in, at 48000, a 44100 Hz file is read from sample
    // 44100.
    const auto readPosition = interval.getStart() - track.getStart();
    return renderPlaybackBlock (buffer, renderScratch, *state, (int) (interval.getStart() - range.start),
                                (int) (interval.getEnd() - range.start), readPosition, range.targetRate, range.fileRate,
                                scaleSampleCount (readPosition, range.targetRate, range.fileRate));
}
