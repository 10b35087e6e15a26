/*
 * Runs the life cycle and control side of the leveling engine: construction and teardown, listener
 * notification, playback and optimisation states, parameter batches and resets, and the queries
 * that meters, drawing code and the history put to it. Parameter values are read from the store
 * the engine inherits. Live measurements sit in the context, the timeline and the history, each
 * behind its own lock. State changes go through setters that swap an atomic and then broadcast. A
 * reset opens a batch, announces itself, winds down the optimisation, writes the values and
 * announces the end.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "zarnit_loudness/engine/leveler/LoudnessLookaheadEvaluator.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
    // Start value of the published decibel results, so they are not finite until a value is stored
    // in them.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Linked types have one meter for all channels. Type 10 lies between them but is measured per
    // channel, hence the gap.
    bool isLinkedType (int type) { return (type >= 5 && type <= 9) || type == 11; }
}

// LoudnessParams comes before the preset lists among the bases, so it is already built when both
// lists receive the reference to it.
Loudness::Loudness()
    : LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS> (static_cast<LoudnessParams&> (*this)),
      LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES> (static_cast<LoudnessParams&> (*this)),
      constructedAt (std::chrono::steady_clock::now()),
      gainChangeDb (minusInfinity),
      displayedLimiterCeiling (minusInfinity),
      outputPeakDb (minusInfinity),
      outputPeakHoldDb (minusInfinity)
{
    // The engine is not a listener of its store yet, so the defaults reach nobody.
    resetParams (true, true, 1, nullptr);
    {
        auto access = context.lock();
        ++access->stamps.configuration;
    }
    {
        // The history is bound to the live context's own histograms. The context is declared
        // before the history and therefore outlives it.
        const std::scoped_lock lock (historyLock);
        history.setBoundSets (&context.getUnlocked().windowedHistograms);
    }
    synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
    // Registered last, so the values merged by the synchronise call do not set off the engine's
    // own parameter reactions either.
    PluginParams::addListener (this);
}

std::unique_lock<PluginPriorityMutex> Loudness::lockHistoryAfterWaitingBlocks()
{
    // Bounded: the block may wait for the timeline lock held by a thread that in turn waits for
    // this one.
    const auto end = std::chrono::steady_clock::now() + giveWayLimit;
    // Yields while a block is counted as waiting. When the limit of 500 microseconds is reached
    // the lock is taken regardless, so the caller is delayed but never refused.
    while (processWaitingForLocks.load() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    return std::unique_lock<PluginPriorityMutex> (historyLock);
}

// Members are declared after the bases, so history and context are built with the bases
// available; the history is handed the engine in its own constructor call below.
Loudness::~Loudness()
{
    // Before anything the history change reads (the parameters, the history) starts to go.
    historyLengthWorker.stop();
    // The optimisation task may still be notifying listeners after it has set its final
    // state, so wait for the task itself rather than for the state.
    std::future<void> task;
    {
        const std::scoped_lock lock (timelineLock);
        // Only the move happens under the lock. Waiting while holding it would stall everyone who
        // needs the timeline, possibly the task itself.
        task = std::move (optimizationTask);
    }
    // The future is invalid when no task was started or its result was already collected, and
    // waiting on an invalid future is undefined.
    if (task.valid())
        task.wait();
    setOptimizationState (OPTIMIZATION_ANALYZED);
    PluginParams::removeListener (this);
    saveIfChanged();
}

//==============================================================================
void Loudness::addListener (LoudnessListener* listener)
{
    listenerLock.lock();
    listeners.push_back (listener);
    listenerLock.unlock();
}

// The exclusive lock keeps the list from changing while a broadcast walks it under the shared
// lock.
void Loudness::removeListener (LoudnessListener* listener)
{
    listenerLock.lock();
    listeners.remove (listener);
    listenerLock.unlock();
}

int Loudness::countListenerEntries (const LoudnessListener* listener) const
{
    const PluginSharedLock::SharedScope lock (listenerLock);
    return (int) std::count (listeners.begin(), listeners.end(), listener);
}

void Loudness::notifyParametersChanged()
{
    // Callbacks run on the calling thread, and the listener lock stays held shared until the last
    // one has returned.
    broadcast ([] (LoudnessListener& l) { l.parametersChanged(); });
}

void Loudness::notifyStateChanged()
{
    broadcast ([] (LoudnessListener& l) { l.stateChanged(); });
}

//==============================================================================
void Loudness::setPlaybackState (int state)
{
    // The exchange stores the new state and fetches the previous one in a single step, so no other
    // thread's change can slip in between. Setting the state already held notifies nobody.
    const int old = playbackState.exchange (state);
    const int now = playbackState.load();
    if (now != old)
        broadcast ([old, now] (LoudnessListener& l) { l.playbackStateChanged (old, now); });
}

void Loudness::setOptimizationState (int state)
{
    const int old = optimizationState.exchange (state);
    const int now = optimizationState.load();
    if (now != old)
        broadcast ([old, now] (LoudnessListener& l) { l.optimizationStateChanged (old, now); });
}

// Returns at once unless the state is OPTIMIZING. Otherwise it takes the future out under
// timelineLock, releases the lock and blocks until the task ends. An exception stored by the task
// is rethrown here and skips the state change at the end.
void Loudness::waitForOptimization()
{
    if (getOptimizationState() != OPTIMIZATION_OPTIMIZING)
        return;
    std::future<void> task;
    {
        const std::scoped_lock lock (timelineLock);
        task = std::move (optimizationTask);
    }
    // Raises std::future_error when the state claims a task that does not exist.
    task.get();
    setOptimizationState (OPTIMIZATION_ANALYZED);
}

void Loudness::finishOptimization()
{
    waitForOptimization();
    // Covers the states in which the wait returned at once. After a real wait the state is already
    // set, so listeners are not told twice.
    setOptimizationState (OPTIMIZATION_ANALYZED);
}

// Brings the engine back to IDLE from whatever stage it reached. Each branch first moves the state
// to ANALYZED, which then lets the clearing below run. The comparisons depend on the numeric order
// of the states.
void Loudness::cancelOptimization()
{
    measurementRecords[0].reset();
    const int state = getOptimizationState();
    if (state >= OPTIMIZATION_OPTIMIZED)
        finishOptimization();
    else if (state == OPTIMIZATION_OPTIMIZING)
        waitForOptimization();
    else if (state == OPTIMIZATION_ANALYZING)
        setOptimizationState (OPTIMIZATION_ANALYZED);

    // Without an analysis there is nothing to clear: the timeline and histograms stay as they are,
    // and only the first measurement record has been reset.
    if (getOptimizationState() < OPTIMIZATION_ANALYZED)
        return;
    {
        // Both locks are held together, so no holder of either one sees the timeline emptied while
        // the histograms still describe it.
        const std::scoped_lock lock (timelineLock, historyLock);
        timeline.clear();
        for (LoudnessHistograms* set : { &history.getLoudnessHistograms(), &history.getDeltaHistograms() })
            for (int type : loudnessTypeOrder)
                set->clear (type, MEASUREMENT_TYPE_NORMAL);
        history.clearHistograms();
    }
    // Set after the locks are released, because the setter calls listeners and these must not run
    // under an engine mutex.
    setOptimizationState (OPTIMIZATION_IDLE);
}

//==============================================================================
void Loudness::beginParameterBatch()
{
    // fetch_add returns the depth before the call, so only the outermost begin sees 0 and waits.
    // The context mutex is not recursive, so a caller that already holds it must not open the
    // outermost batch.
    if (parameterBatchDepth.fetch_add (1) == 0)
    {
        // Lets a block in progress finish before the batch's writes begin.
        std::scoped_lock wait (context.getMutex());
    }
}

void Loudness::endParameterBatch()
{
    // With depth 1 the subtraction returns 1 and leaves 0. An unmatched end at depth 0 returns 0
    // and leaves -1, which the store puts back to 0.
    if (parameterBatchDepth.fetch_sub (1) <= 0)
        parameterBatchDepth.store (0);
}

void Loudness::resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags)
{
    resetParameters (resetMain, resetBlockSize, flags, nullptr);
}

void Loudness::resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags, PluginParamKeepPredicate keep)
{
    // The batch is closed by a destructor, so it also ends when something below throws. Both
    // notifications are sent while it is still open.
    beginParameterBatch();
    struct End
    {
        Loudness& engine;
        ~End() { engine.endParameterBatch(); }
    } end { *this };

    const bool notifyFlags = flags != 0;
    broadcast ([=] (LoudnessListener& l) { l.parametersWillReset (resetMain, resetBlockSize, notifyFlags); });
    // Must come before the reset, so that an optimisation task has ended before the parameters it
    // may read are rewritten.
    cancelOptimization();
    resetParams (resetMain, resetBlockSize, flags, keep);
    if (resetMain)
    {
        clearParamContextAfterStartup();
        // The user's own visual range survives only if the predicate keeps the automatic-range
        // parameter. Without a predicate nothing is kept.
        if (keep == nullptr || ! keep (2, PLUGIN_PARAM_BOOL_RANGE_AUTO))
            manualVisualRange = false;
    }
    broadcast ([=] (LoudnessListener& l) { l.parametersDidReset (resetMain, resetBlockSize, notifyFlags); });
}

void Loudness::clearParamContextAfterStartup()
{
    // A reset 2 seconds after construction leaves the parameter context alone; from 3 seconds on
    // it is cleared.
    if (std::chrono::steady_clock::now() - constructedAt >= std::chrono::seconds (3))
        setParamContext (PARAM_CONTEXT_NONE, -1);
}

CorvalenFeature::ParameterValues Loudness::readLevelerParameterValues() const
{
    ParameterValues v;
    v.sidechainMode = getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    v.toleranceMode = getInt (PLUGIN_PARAM_INT_TOLERANCE_MODE);
    v.targetLoudness = getTargetLoudness();
    v.targetTolerance = getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    v.secondaryLoudness = getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS);
    v.secondaryTolerance = getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE);
    v.sidechainThreshold = getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD);
    v.sidechainKnee = getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE);
    v.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE);
    v.lowLevelThreshold = getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD);
    v.lowLevelKnee = getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE);
    v.guardMode = getInt (PLUGIN_PARAM_INT_GUARD_MODE);
    v.tailPercentile = getFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE);
    v.transientPercentile = getFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE);
    v.guardWindowMs = getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS);
    v.tailSuppressionDb = getFloat (PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB);
    v.compensationMode = getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE);
    v.compensationLearn = getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN);
    v.compensationGainDeltaDb = getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
    v.loudnessType = getLoudnessType();
    return v;
}

void Loudness::updateFromParams()
{
    updateFromValues (readLevelerParameterValues());
}

bool Loudness::readLevelerCurve (LevelerStaticCurve& curve)
{
    // Refreshed before the lock is tried, so the configuration is current even when the result is
    // false and only the learned range is old.
    curve.config = makeTargetConfig (readLevelerParameterValues());
    const std::unique_lock<std::mutex> lock (context.getMutex(), std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    curve.learned = context.getUnlocked().learnContext.trendStatistics.getLearnedRange (0);
    return true;
}

bool Loudness::readLearnedSourceWindows (LevelerLearnedRange* windows, int channelCount, LevelerLearnedRange& overall)
{
    const std::unique_lock<std::mutex> lock (context.getMutex(), std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    const auto& statistics = context.getUnlocked().learnContext.trendStatistics;
    for (int channel = 0; channel < channelCount; ++channel)
        windows[channel] = statistics.getLearnedRange (channel);
    // Index -1 asks for the window over all channels.
    overall = statistics.getLearnedRange (-1);
    return true;
}

//==============================================================================
int Loudness::getMeterChannelCount (int loudnessType) const
{
    if (isLinkedType (loudnessType))
        return 1;
    // Zero until the first reconfiguration, so loops over the channels then do nothing.
    return preparedInputs.load();
}

void Loudness::getSourceRangeFromHistograms (float& low, float& high, float fraction, int, int loudnessType,
                                             int channel)
{
    const int type = loudnessType == LOUDNESS_TYPE_ANY ? getLoudnessType() : loudnessType;
    // The range starts inverted and each channel can only widen it. A fraction of 0.05 asks for
    // the 5 and 95 percent points. With no channels the caller gets 0 and -70 back, recognisable
    // by low being above high.
    low = 0.0f;
    high = -70.0f;
    const int count = channel >= 0 ? 1 : getMeterChannelCount (type);
    for (int i = 0; i < count; ++i)
        widenSourceRange (low, high, fraction, 1.0f - fraction, type, channel >= 0 ? channel : i);
}

void Loudness::widenSourceRange (float& low, float& high, float lowFraction, float highFraction, int loudnessType,
                                 int channel)
{
    // Locked per channel rather than around the caller's loop, so a waiting block can get in
    // between two channels.
    const std::scoped_lock lock (historyLock);
    history.getLoudnessHistograms().getPercentileRange (channel, loudnessType, MEASUREMENT_TYPE_SOURCE, low, high,
                                                        lowFraction, highFraction);
}

float Loudness::getEffectiveCompensationGainDeltaDb()
{
    if (getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN))
        return getGlobalCorrectionLearnState().appliedGainDeltaDb;
    return getCompensationGainDeltaDb();
}

float Loudness::compressLoudness (float detectorLoudness, float mainLoudness, const void*, float currentGain, int)
{
    // The refresh must come first, because the calculation reads the target configuration from the
    // process state it updates.
    updateFromParams();
    return context.getUnlocked().learnContext.getCompressedLoudness (detectorLoudness, mainLoudness, currentGain,
                                                                      getProcessState().targetConfig, 0);
}

void Loudness::applyThresholdLink()
{
    if (getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK))
        setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD));
}

bool Loudness::isNormalOutput() const
{
    // Learning counts as a special output except in the engines of ARA targets, which stay normal
    // while they learn.
    if (getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE) != 0
        || (getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN) && ! isARATarget()))
        return false;
    const int mode = getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    // Sidechain modes 1 to 5 are the special ones; 0 and anything from 6 up count as normal.
    return mode < 1 || mode > 5;
}

void Loudness::updateDistributionRanges (int loudnessType)
{
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        // Ranges that come from a preset take precedence, so measured ones must not overwrite
        // them.
        if (settings.values.loadPresetRanges || loadedPresetForcesLoadPresetRanges)
            return;
    }
    const int state = getOptimizationState();
    if (state != OPTIMIZATION_ANALYZED && state != OPTIMIZATION_OPTIMIZING)
        return;

    for (int type : loudnessTypeOrder)
    {
        if (loudnessType != LOUDNESS_TYPE_ANY && type != loudnessType)
            continue;
        // Inverted start values: with no channel to read they fail the check below and the type is
        // skipped. Channels measuring -30 to -12 and -26 to -8 merge into -30 to -8.
        float low = 20.0f, high = -70.0f;
        const int channels = std::min (getMeterChannelCount (type), (int) measuredRanges.size());
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& range = measuredRanges[(size_t) ch].ranges[(size_t) type];
            low = std::min (low, range.low);
            high = std::max (high, range.high);
        }
        // A silent analysis measures no finite range: keep the previous distribution rather
        // than writing an inverted one.
        if (! (high >= low))
            continue;
        for (auto& record : distributionBounds)
            record.ranges[(size_t) type] = { low, high };
        // The same range as centre and width: -30 to -8 becomes -19 and 22.
        for (auto& record : distributionShape)
            record.ranges[(size_t) type] = { (low + high) * 0.5f, high - low };
    }
}

LoudnessDistributionSettings Loudness::getDistributionSettings() const
{
    LoudnessDistributionSettings settings;
    settings.distributionType = getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE);
    settings.distributionSkew = getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW);
    settings.targetLoudness = getTargetLoudness();
    settings.targetTolerance = getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    settings.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE);
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
    {
        // Every type gets an entry, taken from the parameter pair of its own scale, so the fit can
        // index by type without knowing about scales.
        const bool dbfs = isDbfsLoudnessType (type);
        settings.sourceMin[(size_t) type] = getFloat (dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
        settings.sourceMax[(size_t) type] = getFloat (dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
    }
    return settings;
}

//==============================================================================
int Loudness::getLookaheadBlockCount() const
{
    return Corvalen::getLookaheadBlockCount (getLookaheadBudget(), getAttackBudgetSamples(), getBlocksize());
}

int Loudness::getLookaheadBlocks (float windowMs) const
{
    return Corvalen::getLookaheadBlocks (getSampleRate(), getBlocksize(), getLookaheadBudget(), windowMs,
                                         getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT));
}

//==============================================================================
int Loudness::historyBlockSize() const { return getBlocksize(); }
double Loudness::historySampleRate() const { return getSampleRate(); }
// The history asks for the count on each call, so a reconfiguration reaches it without a separate
// notice.
int Loudness::historyChannelCount() const { return preparedInputs.load(); }
int Loudness::historyLengthSamples() const { return getHistoryLengthSamples(); }
// The guard set's window is the guard window itself, whether a guard is on or not.
float Loudness::guardWindowMs() const { return getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS); }
int Loudness::activeLoudnessType() const { return getLoudnessType(); }
bool Loudness::histogramHold() const { return getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD); }
// Both conditions are needed: with the sidechain off the companion stays off even if its display
// is switched on.
bool Loudness::companionWanted() const { return isSidechainEnabled() && getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION); }
// The history holds its queued updates while an export renders.
bool Loudness::renderActive() const { return exportRendering.load(); }
// Within a block every history entry carries the time the block started.
double Loudness::timeMs() const { return std::isnan (blockTimeMs) ? getTimeMs() : blockTimeMs; }
