// The engine's additions of the ARA build (declared in Loudness.h and LoudnessContext.h).
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Positions in histogramCheckpoints. They must keep the order of the array that
// getCheckpointedSets returns, because checkpoints are stored and restored by that index.
enum CheckpointedSet
{
    loudnessSet,
    deltaSet,
    guardSet,
    learnSet
};

// The checkpoint's copies into a set of the same shape (entries whose histogram is missing or
// has another bucket count are left out).
void copyCheckpointInto (LoudnessHistograms& histograms, const LoudnessHistogramCheckpoint& checkpoint)
{
    // With another channel count nothing is copied and the set keeps what it held.
    if (checkpoint.channelCount != histograms.getChannelCount())
        return;
    for (const auto& entry : checkpoint.entries)
    {
        auto* histogram = histograms.findHistogram (entry.channel, entry.loudnessType, entry.measurementType);
        if (histogram != nullptr && histogram->counts.size() == entry.histogram.counts.size())
            *histogram = entry.histogram;
    }
}

// Gives a side set the main set's bound type and window length, then fills it from the checkpoint
// rather than from the main set's present counts. Binding has to come before the copy, since the
// copy only overwrites histograms it finds in the side set and creates none.
void adoptSet (const LoudnessWindowedHistograms& main, LoudnessWindowedHistograms& side, int channelCount, Loudness* engine,
               const LoudnessHistogramCheckpoint& checkpoint)
{
    side.bind (channelCount, engine, main.getBoundType(), main.getWindowLength(), true, true);
    side.setWindowLength (main.getWindowLength());
    copyCheckpointInto (side.getHistograms(), checkpoint);
}
} // namespace

// Only the guard and learn sets are carried over. The caller holds the locks, as none are taken
// here.
void LoudnessContext::adoptMeasurementState (const LoudnessWindowedHistogramSets& main, LoudnessWindowedHistogramSets& side,
                                             int channelCount, Loudness* engine,
                                             const LoudnessHistogramCheckpoint& guardCheckpoint,
                                             const LoudnessHistogramCheckpoint& learnCheckpoint)
{
    adoptSet (main.guard, side.guard, channelCount, engine, guardCheckpoint);
    adoptSet (main.learn, side.learn, channelCount, engine, learnCheckpoint);
}

// The order matches CheckpointedSet. The guard and learn entries can be null, so callers test the
// pointers before use. Both callers here hold historyLock while they use them.
std::array<LoudnessHistograms*, 4> Loudness::getCheckpointedSets()
{
    return { &history.getLoudnessHistograms(), &history.getDeltaHistograms(), history.getGuardHistograms(),
             history.getLearnHistograms() };
}

void Loudness::checkpointHistograms()
{
    const std::scoped_lock lock (historyLock);
    const auto sets = getCheckpointedSets();
    // A set that is null now is skipped, which leaves its earlier checkpoint in place.
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i] != nullptr)
            sets[i]->takeCheckpoint (histogramCheckpoints[i]);
}

void Loudness::restoreHistogramCheckpoint()
{
    const std::scoped_lock lock (historyLock);
    const auto sets = getCheckpointedSets();
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i] != nullptr)
            sets[i]->restoreCheckpoint (histogramCheckpoints[i]);
}

// Locks the main context ahead of a side context. For the main holder it returns an empty lock,
// because the caller locks that same mutex next and a std::mutex must not be locked twice by one
// thread. The result has to be kept in a named variable, or the mutex is released at once.
std::unique_lock<std::mutex> Loudness::lockContext (ContextHolder& holder)
{
    if (&holder == &context)
        return {};
    return std::unique_lock<std::mutex> (context.getMutex());
}

void Loudness::applyStateLocked (ContextHolder& holder)
{
    // The main lock comes first and the holder's own second. Keeping this order in all functions
    // that take both prevents two threads from each waiting for the other.
    const auto mainLock = lockContext (holder);
    const std::scoped_lock lock (holder.getMutex());
    syncContext (holder.getUnlocked());
}

void Loudness::resetContextLearnState (ContextHolder& holder)
{
    const auto mainLock = lockContext (holder);
    const std::scoped_lock lock (holder.getMutex());
    syncContext (holder.getUnlocked());
    // Only the main context is given the published learn context; a side context passes null and
    // so leaves it out of the reset.
    holder.getUnlocked().resetLearnState (&holder == &context ? &publishedLearnContext : nullptr);
}

// Brings a side context to the state it would have at samplePosition: synced parameters,
// checkpointed guard and learn histograms, and windows refilled from the timeline. Locks are taken
// in the order main context, side context, timeline, history, and are held to the end.
void Loudness::prepareSideContext (ContextHolder& side, int64_t samplePosition)
{
    if (&side == &context)
        return;
    const auto mainLock = lockContext (side);
    const std::scoped_lock sideLock (side.getMutex());
    LoudnessContext& ctx = side.getUnlocked();
    syncContext (ctx);
    const std::scoped_lock timelineGuard (timelineLock);
    const std::scoped_lock historyGuard (historyLock);

    LoudnessContext& main = context.getUnlocked();
    LoudnessContext::adoptMeasurementState (main.windowedHistograms, ctx.windowedHistograms, std::max (0, historyChannelCount()),
                                            this, histogramCheckpoints[guardSet], histogramCheckpoints[learnSet]);

    // A stream that played up to the position would hold the blocks before it in its windows.
    if (isAnalyzed())
    {
        const int type = getLoudnessType();
        // The end block is exclusive and kept inside the timeline, so a position past the material
        // uses its last blocks and a negative one uses none.
        const int end = std::clamp (samplesToBlocks (samplePosition), 0, timeline.getBlockCount());
        for (auto* set : { &ctx.windowedHistograms.guard, &ctx.windowedHistograms.learn })
        {
            auto& windows = set->getWindows();
            const int channels = std::min (windows.getChannelCount(), timeline.getChannelCount (type));
            // Blocks are pushed oldest first, as playback would deliver them. With end 100 and a
            // window of 30 these are blocks 70 to 99; with end 10 they are blocks 0 to 9.
            for (int block = std::max (0, end - set->getWindowLength()); block < end; ++block)
                for (int channel = 0; channel < channels; ++channel)
                    windows.push (channel, timeline.getEntry (block, type, channel)[MEASUREMENT_TYPE_NORMAL]);
        }
    }
    // Leaves the history on the main context's sets, not on the side sets just prepared.
    history.setBoundSets (&main.windowedHistograms);
}

int Loudness::samplesToBlocks (int64_t samples) const noexcept
{
    // A position of -1 maps to block 0 instead of being rounded.
    if (samples == -1)
        return 0;
    // Rounds to the nearest block, not down: with 512 samples per block, 1280 samples are 2.5
    // blocks and give 3. The lower bound of 1 prevents a division by zero while no block size is
    // set.
    const double blocks = std::round ((float) samples / (float) std::max (1, getBlocksize()));
    // Saturating: a float the size of INT_MAX is already above it.
    return (int) std::clamp (blocks, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

void Loudness::adoptEngineStateFrom (const Loudness* other)
{
    // Differences are reported before anything is copied, while the two engines still differ.
    // Without another engine this one is compared with itself.
    notifyDifferencesFrom (other != nullptr ? *other : *this, 0);
    if (other != nullptr)
    {
        LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::matchedIndex = other->LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::matchedIndex;
        LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::presetMatchHint = other->LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::presetMatchHint;
        loadedPresetForcesLoadPresetRanges = other->loadedPresetForcesLoadPresetRanges;
        LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::matchedIndex = other->LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::matchedIndex;
        LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::presetMatchHint = other->LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::presetMatchHint;
        channelSet = other->channelSet;
        measurementRecords[0] = other->measurementRecords[0];
        measurementRecords[1] = other->measurementRecords[1];
        manualVisualRange = other->manualVisualRange;
        setPlaybackState (other->getPlaybackState());
        setOptimizationState (other->getOptimizationState());
        // Played audio is being analysed: host blocks now append to the empty file timeline,
        // which needs the room that preparing it in this state would have given.
        const std::scoped_lock timelineGuard (timelineLock);
        // The state tested here is the one adopted just above. A timeline that already has blocks
        // is left alone, and the channel count is passed back unchanged.
        if (getOptimizationState() == OPTIMIZATION_ANALYZING && timeline.getBlockCount() == 0)
            timeline.resize (timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY));
    }
    // Runs after the timeline lock has gone out of scope, so listeners are not called while it is
    // held.
    notifyStateChanged();
}

#endif
