/*
 * Holds the state one processing stream carries from block to block: meters, FIFOs, limiter
 * window, per-channel leveler state, records and learning. A context follows a master through
 * reset stamps: the public resets act at once and raise a counter, and sync compares the counters
 * and repeats the resets that differ, or rebuilds everything when the configuration stamp differs.
 * In a full rebuild the channel counts and delays are copied first, because the buffers, meters
 * and records are sized from them. Learning moves the range parameters towards what the history's
 * histograms hold, and the last functions turn parameters into detector EQ settings, meter windows
 * and a history update mode.
 */
#include "zarnit_loudness/engine/LoudnessContext.h"

#include "zarnit_loudness/engine/leveler/LoudnessLookaheadEvaluator.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/engine/leveler/LoudnessRangeLearning.h"
#include "zarnit_loudness/metering/LoudnessHistory.h"

#include <algorithm>

namespace
{
    // getHistoryUpdateMode tests the first with == and the second with >=, so states 3 and 4 match
    // neither.
    constexpr int optimizationAnalysing = 2;
    constexpr int optimizationOptimised = 5;

    // The look-ahead horizon in blocks, from which rebuild sizes the limiter window, the records
    // and the scratch buffer.
    int lookaheadBlockCount (const LoudnessParams& params)
    {
        return Corvalen::getLookaheadBlockCount (params.getLookaheadBudget(), params.getAttackBudgetSamples(),
                                                 params.getBlocksize());
    }

    // Samples of a window of `ms` at `rate`, truncated.
    int windowSamples (float ms, double rate)
    {
        // Computed in double before the cut: 25 ms at 44100 Hz is 1102.5 and becomes 1102.
        return static_cast<int> (static_cast<double> (ms) / 1000.0 * rate);
    }
}

LoudnessContext::LoudnessContext() = default;
LoudnessContext::~LoudnessContext() = default;

// Returns the owning pointer by reference, so rebuild can move a meter into the slot or create one
// there. The detector slot and the count value both leave the switch and end at detectorMeter, so
// some pointer is returned for every input.
std::unique_ptr<LoudnessMeter>& LoudnessContext::meter (MeterSlot slot) noexcept
{
    switch (slot)
    {
        case mainMeterSlot: return mainMeter;
        case outputMeterSlot: return outputMeter;
        case guardMainMeterSlot: return guardMainMeter;
        case guardDetectorMeterSlot: return guardDetectorMeter;
        case detectorMeterSlot:
        case meterSlotCount: break;
    }
    return detectorMeter;
}

// Brings this context in line with the master. With an equal configuration only the resets whose
// counters differ are repeated, which keeps buffers and meters; a different configuration rebuilds
// all of it. The internal reset functions are used here because the counting ones would raise this
// context's own stamps.
void LoudnessContext::sync (const LoudnessContext& master, const LoudnessContextEngine& engine)
{
    // Equal stamps mean nothing has been reset since the last sync, so the usual call ends here.
    if (&master == this || stamps == master.stamps)
        return;

    const LoudnessResetStamps& wanted = master.stamps;
    if (stamps.configuration == wanted.configuration)
    {
        if (stamps.learnReset != wanted.learnReset)
            resetLearnState();
        if (stamps.historyReset != wanted.historyReset)
            windowedHistograms.guard.clear();
        // A leveler reset clears the scheduled targets as well.
        if (stamps.levelerReset != wanted.levelerReset)
            resetLeveler();
        else if (stamps.scheduledTargetReset != wanted.scheduledTargetReset)
            clearScheduledTargets();
    }
    else
    {
        // The shape is copied before anything is prepared: prepareBuffers reads the channel
        // counts, delaySamples and latencySamples, and rebuild reads numInputs.
        const LoudnessParams& params = engine.params;
        numInputs = master.numInputs;
        numOutputs = master.numOutputs;
        delaySamples = master.delaySamples;
        latencySamples = master.latencySamples;
        extraLatency = master.extraLatency;
        // The FIFOs are prepared anew below, so the fill level and meter lag of the old stream no
        // longer apply.
        mainFill = 0;
        mainMeterLag = 0;

        const int blockSize = params.getBlocksize();
        const double rate = params.getSampleRate();
        prepareMonitor (numOutputs, rate, blockSize, engine.maxBlockSize, blockSize);
        learnContext.resize (numInputs);
        // Duration of one sub-block: 480 samples at 48000 Hz give 0.01 s. Without a rate it is 0,
        // which avoids the division.
        learnContext.trendStatistics.blockSeconds = rate > 0.0 ? static_cast<float> (blockSize / rate) : 0.0f;
        prepareBuffers (engine, blockSize);
        // Room for a single block, or none without inputs. If initialize reports failure the
        // records are emptied rather than left half set up.
        if (! currentRecords.initialize (numInputs, numInputs > 0 ? 1 : 0))
            currentRecords.clear();
        // The history is touched only when its lock came along too, and the lock is held just for
        // this call.
        if (engine.history != nullptr && engine.historyLock != nullptr)
        {
            const std::scoped_lock lock (*engine.historyLock);
            engine.history->prepareWindowedSets (windowedHistograms);
        }
        rebuild (engine);
    }
    // Taken over last and as a whole, so counters for resets that the rebuild already covered do
    // not trigger again on the next sync.
    stamps = wanted;
}

// Restarts meters, channels, limiter, records and learning for the current numInputs and
// parameters. The caller may hand over prepared meters in adopt; those are moved in, slots without
// one keep their present meter, and empty slots get a new one. The FIFOs are not touched here:
// prepareBuffers does that.
void LoudnessContext::rebuild (const LoudnessContextEngine& engine, MeterSet adopt)
{
    const LoudnessParams& params = engine.params;
    seenConfigGeneration = 0;

    const int loudnessType = params.getLoudnessType();
    const bool adaptiveStartup = params.getAdaptiveStartup();
    for (int slot = 0; slot < meterSlotCount; ++slot)
    {
        auto& present = meter (static_cast<MeterSlot> (slot));
        auto& given = adopt[static_cast<size_t> (slot)];
        if (given != nullptr)
            present = std::move (given);
        else if (present == nullptr)
            present = std::make_unique<LoudnessMeter>();

        // A meter that already measures this format keeps its readings.
        LoudnessMeter& m = *present;
        // Prepared again if channel count, rate, block size or layout differ. The last test also
        // catches a meter without a rate when the parameters have none either, where the
        // comparison alone would find them equal.
        if (static_cast<int> (m.channels.size()) != numInputs || m.sampleRate != params.getSampleRate()
            || m.blockSize != params.getBlocksize() || m.layout != engine.channelLayout || m.sampleRate <= 0.0)
            prepareMeter (m, numInputs, loudnessType, engine);
        // With adaptive startup even a meter kept for its matching format loses its readings.
        if (adaptiveStartup)
            m.reset();
    }

    jumpPending = engine.jumpOnReset;
    // Every channel starts from a default state, whatever it held before. The clamp keeps a
    // negative count from turning into a huge size_t.
    channels.assign (static_cast<size_t> (std::max (numInputs, 0)), LoudnessChannelState {});

    const int horizon = lookaheadBlockCount (params);
    // A rebuild for the same shape (a playback jump restarts the stream) empties the window in
    // the storage it has: it may run on the audio thread.
    if (limiterWindow.windows.size() == 1)
        limiterWindow.reset (horizon + 2);
    else
        limiterWindow.prepareMax (horizon + 2, 1);
    // The limiter starts from zero gain and offset, and an infinite rate puts no bound on how fast
    // the gain may move until another value is set.
    limiter.gain = 0.0f;
    limiter.offset = 0.0f;
    limiter.maximumGainRate = std::numeric_limits<float>::infinity();

    // The records hold one entry per block of the horizon: sized here as the first block would
    // size them, so that neither a reserve nor the first block's reallocation is needed.
    for (LoudnessTimeline* records : { &blockRecords, &guardRecords })
        if (! records->initialize (numInputs, std::max (horizon, 1)))
            records->clear();

    // The scratch must hold the longer of the real and virtual horizons: with a horizon of 8 and
    // 10 virtual blocks, 12 entries are reserved. Clearing first keeps the storage already there.
    const int virtualBlocks = params.getVirtualLookaheadBlocks (params.getLoudnessWindowMs (LOUDNESS_TYPE_ANY, true));
    lookaheadScratch.clear();
    lookaheadScratch.reserve (static_cast<size_t> (std::max ({ horizon, 1, virtualBlocks + 2 })));

    // Comes after channels.assign, since it also walks the channels to clear their scheduled
    // targets.
    resetLearnState();
}

// Sizes the FIFOs and fills the output side with the latency's worth of silence. Float and double
// versions get the same sizes and the same silence. Needs the channel counts, delaySamples and
// latencySamples to be set already.
void LoudnessContext::prepareBuffers (const LoudnessContextEngine& engine, int blockSize)
{
    // Sub-block size: the argument if positive, else the main FIFO's default count, else the
    // parameter.
    int b = blockSize > 0 ? blockSize : mainFifo.getDefaultCount();
    if (b < 1)
        b = engine.params.getBlocksize();
    // Largest host block, or the sub-block size when the host gave none, but at least 1.
    const int p = std::max (engine.maxBlockSize > 0 ? engine.maxBlockSize : b, 1);
    const int latency = std::max (latencySamples, 0);

    // The detector rows fill as the main rows do: a stream restarted at a new position holds
    // as much of both before the first sub-block is taken.
    mainFifo.prepare (numInputs, b, p + std::max (b, delaySamples));
    mainFifoDouble.prepare (numInputs, b, p + std::max (b, delaySamples));
    detectorFifo.prepare (numInputs, b, p + std::max (b, delaySamples));
    detectorFifoDouble.prepare (numInputs, b, p + std::max (b, delaySamples));
    // The capacity includes the latency because that much silence is written below before any
    // audio. With a host block of 1024, sub-blocks of 512 and a latency of 2048 this makes 3584
    // samples.
    outputFifo.prepare (numOutputs, b, p + b + latency);
    outputFifoDouble.prepare (numOutputs, b, p + b + latency);
    detectorEq.monitorFifo.prepare (numInputs, b, p + b + latency);
    detectorEq.monitorFifoDouble.prepare (numInputs, b, p + b + latency);

    recordIndex = 0;
    historyIndex = 0;
    subBlockCount = 0;

    // Silence without a stream position, so that output and monitor start exactly
    // latencySamples late.
    for (int row = 0; row < outputFifo.getRowCount(); ++row)
    {
        outputFifo.write (row, nullptr, -1, latency, 0.0f, 1.0f);
        outputFifoDouble.write (row, nullptr, -1, latency, 0.0, 1.0);
    }
    // The monitor rows get the same delay as the output rows, so the two stay aligned.
    for (int row = 0; row < detectorEq.monitorFifo.getRowCount(); ++row)
    {
        detectorEq.monitorFifo.write (row, nullptr, -1, latency, 0.0f, 1.0f);
        detectorEq.monitorFifoDouble.write (row, nullptr, -1, latency, 0.0, 1.0);
    }
}

// Sets up the monitor's EQ, stage and smoother. A missing block size falls back to maxBlockSize,
// then to engineBlockSize, and is never below 1. Without a rate or channels it returns before
// changing anything, so an earlier setup stays in place.
void LoudnessContext::prepareMonitor (int channelCount, double sampleRate, int blockSize, int maxBlockSize,
                                      int engineBlockSize)
{
    if (blockSize < 1)
        blockSize = maxBlockSize > 0 ? maxBlockSize : engineBlockSize;
    blockSize = std::max (blockSize, 1);
    if (sampleRate <= 0.0 || channelCount <= 0)
        return;

    detectorEq.monitorChannels = channelCount;
    detectorEq.monitorSampleRate = sampleRate;
    detectorEq.monitorBlockSize = blockSize;
    detectorEq.monitorEq.prepare (channelCount, sampleRate, blockSize);
    // Replaced by a fresh stage before prepare, so nothing from the earlier stream carries over.
    detectorEq.monitor = LoudnessMonitorStage {};
    detectorEq.monitor.prepare (sampleRate, blockSize);
    // updateDetectorEqSettings uses this same smoother, so its smoothing starts over as well.
    detectorEq.smoother.reset();
}

void LoudnessContext::clearScheduledTargets() noexcept
{
    for (auto& channel : channels)
        channel.clearScheduledTarget();
}

// Clears learning without counting it, which lets sync, rebuild and updateLearning use it.
// Scheduled targets go too, and the published copy is reset alongside when one is given.
void LoudnessContext::resetLearnState (LearnContext* published)
{
    learnContext.reset();
    clearScheduledTargets();
    if (published != nullptr)
        published->reset();
}

// Clears trends, guard holds and scheduled targets without counting it. The shared histograms are
// cleared only when both history and lock are passed; sync passes neither and so leaves them
// alone.
void LoudnessContext::resetLeveler (LoudnessHistory* history, PluginPriorityMutex* historyLock)
{
    learnContext.trendStatistics.resetTrends();
    for (auto& channel : channels)
    {
        channel.guardHold = {};
        channel.scheduledGuardState = {};
    }
    if (history != nullptr && historyLock != nullptr)
    {
        const std::scoped_lock lock (*historyLock);
        history->clearHistograms();
    }
    clearScheduledTargets();
}

// The counting form: it resets this context now, and the raised stamp makes a context that syncs
// from this one repeat the reset.
void LoudnessContext::resetLearnStatistics (LearnContext* published)
{
    resetLearnState (published);
    ++stamps.learnReset;
}

void LoudnessContext::resetScheduledTargets() noexcept
{
    clearScheduledTargets();
    ++stamps.scheduledTargetReset;
}

// The history is passed on only if it is to be cleared too. The two counters are separate, so a
// following context clears its guard histograms only when historyReset has moved.
void LoudnessContext::resetLevelerState (bool alsoHistory, LoudnessHistory* history, PluginPriorityMutex* historyLock)
{
    resetLeveler (alsoHistory ? history : nullptr, historyLock);
    ++stamps.levelerReset;
    if (alsoHistory)
        ++stamps.historyReset;
}

// For callers without block settings: fills just the fields that the other overload reads and
// leaves the rest at their defaults. The batch check is done here, hence the false passed on.
void LoudnessContext::updateLearning (LoudnessParams& params, LoudnessHistory& history, bool learnSource,
                                      bool learnTarget, bool parameterBatchActive, LearnContext* published)
{
    if (parameterBatchActive)
        return;
    LoudnessBlockSettings settings;
    settings.toleranceMode = params.getInt (PLUGIN_PARAM_INT_TOLERANCE_MODE);
    settings.loudnessType = params.getLoudnessType();
    settings.learnTiming = { params.getBlocksize(), params.getSampleRate(), params.getAttackSamples(),
                             params.getReleaseSamples(), params.getHistoryLengthSamples() };
    updateLearning (params, history, settings, learnSource, learnTarget, false, published);
}

// One learning step. The first step after a reset drops old data; each step then moves the source
// and target ends towards the learned span and updates the tolerance ranges. While a parameter
// batch is active it does nothing, not even a reset.
void LoudnessContext::updateLearning (LoudnessParams& params, LoudnessHistory& history, const LoudnessBlockSettings& settings,
                                      bool learnSource, bool learnTarget, bool parameterBatchActive, LearnContext* published)
{
    if (parameterBatchActive)
        return;
    const int toleranceMode = settings.toleranceMode;
    const bool learnTolerance = toleranceMode == 1 || toleranceMode == 2;
    // With nothing to learn the state is reset on each call, so switching learning on later starts
    // afresh.
    if (! learnSource && ! learnTarget && ! learnTolerance)
    {
        resetLearnState (published);
        return;
    }

    LoudnessHistograms* histograms = history.getLearnHistograms();
    const int loudnessType = settings.loudnessType;
    if (! learnContext.learned)
    {
        // Learning starts from the present: what the learn histograms hold was heard before.
        if ((learnSource || learnTarget) && history.getBoundSets() != nullptr)
            history.getBoundSets()->learn.clear();
        resetLearnState (published);
    }

    if (histograms != nullptr)
    {
        const LoudnessLearnTiming& timing = settings.learnTiming;
        float lower = 0.0f, upper = 0.0f;
        // If no span can be given, the function returns false and the range parameters stay as
        // they are.
        if ((learnSource || learnTarget) && Corvalen::getLearnedDisplaySpan (*histograms, loudnessType, timing, lower, upper))
        {
            // The range ends exist once in LUFS and once in dBFS; the loudness type decides which
            // pair is read.
            const bool dbfs = params.isDbfsLoudnessType (loudnessType);
            // Reads both ends before writing either, so whatever setMin does cannot change the
            // starting point for the maximum. The new values are steps from the present ones
            // towards the learned span.
            const auto learnEnds = [&] (int minIndex, int maxIndex, int minDbfs, int maxDbfs, auto setMin, auto setMax) {
                const float min = params.getFloat (dbfs ? minDbfs : minIndex);
                const float max = params.getFloat (dbfs ? maxDbfs : maxIndex);
                (params.*setMin) (Corvalen::approachLearnedValue (min, lower, timing), loudnessType);
                (params.*setMax) (Corvalen::approachLearnedValue (max, upper, timing), loudnessType);
            };
            // Source and target move towards the same lower and upper, since both are learned from
            // one set of histograms.
            if (learnSource)
                learnEnds (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS,
                           PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS,
                           &LoudnessParams::setSourceMin, &LoudnessParams::setSourceMax);
            if (learnTarget)
                learnEnds (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS,
                           PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS,
                           &LoudnessParams::setTargetMin, &LoudnessParams::setTargetMax);
        }
        // The tolerance result goes into trendStatistics, not into parameters.
        if (learnTolerance)
            Corvalen::learnToleranceRanges (*histograms, loudnessType, timing, learnContext.trendStatistics);
    }
    // Set even when histograms is null, so the next call does not clear the learn histograms again
    // while the flag stands.
    learnContext.learned = true;
}

DetectorEqSettings LoudnessContext::makeDetectorEqSettings (const LoudnessParams& params)
{
    DetectorEqSettings s;
    s.lowPassEnabled = params.getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED);
    s.midBandEnabled = params.getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED);
    s.highPassEnabled = params.getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED);
    s.lowPassFreq = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ);
    s.midBandFreq = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ);
    s.highPassFreq = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ);
    s.lowPassSlope = params.getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE);
    s.highPassSlope = params.getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE);
    s.midBandShape = params.getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE);
    s.midBandGain = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN);
    s.midBandQ = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q);
    s.trim = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM);
    // Percent to fraction: 25 becomes 0.25.
    s.mix = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX) * 0.01f;
    return s;
}

// Writes the unsmoothed settings to target and returns the smoother's result, so use the return
// value for filtering. The smoother keeps state between calls and gets subBlockCount along with
// the attack and release times.
const DetectorEqSettings& LoudnessContext::updateDetectorEqSettings (DetectorEqSettings& target,
                                                                   const LoudnessParams& params)
{
    target = makeDetectorEqSettings (params);
    const SmoothingTiming timing { params.getBlocksize(), params.getAttackSamples(), params.getReleaseSamples(),
                                   params.getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE) };
    return detectorEq.smoother.smoothTowards (target, timing, static_cast<uintptr_t> (subBlockCount),
                                              params.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
}

void LoudnessContext::prepareMeter (LoudnessMeter& meter, int channelCount, int loudnessType,
                                    const LoudnessContextEngine& engine)
{
    const LoudnessParams& params = engine.params;
    meter.prepare (channelCount, params.getSampleRate(), loudnessType, params.getBlocksize(),
                   params.getEnableGainCorrection(), engine.channelLayout);
}

// Sets the window lengths, adaptive options and detector EQ of one meter. The lengths come from
// the meter's own sample rate, so it must be prepared first.
void LoudnessContext::configureMeterWindows (LoudnessMeter& meter, const DetectorEqSettings& settings, float ratio,
                                             const LoudnessParams& params)
{
    const int contour = params.getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE);
    // The flag is only raised here, and only on a real change; an unchanged contour leaves it as
    // it was.
    if (contour != meter.contourType)
    {
        meter.contourType = contour;
        meter.contourTypeChanged = true;
    }

    // Used for timing modes not listed in the switch.
    float momentaryMs = 25.0f;
    switch (params.getInt (PLUGIN_PARAM_INT_TIMING_MODE))
    {
        case TIMING_MODE_FOCUS: momentaryMs = 100.0f; break;
        case TIMING_MODE_PRESENT:
        case TIMING_MODE_DEEP:
        case TIMING_MODE_TRADITIONAL: momentaryMs = 400.0f; break;
        default: break;
    }
    const double rate = meter.sampleRate;
    // The ratio scales all three windows alike: with 0.5 at 48000 Hz, 300 ms becomes 7200 samples
    // and 3000 ms becomes 72000.
    meter.rmsWindow = windowSamples (ratio * 300.0f, rate);
    meter.momentaryWindow = windowSamples (momentaryMs * ratio, rate);
    meter.shortTermWindow = windowSamples (ratio * 3000.0f, rate);
    // Called after all three windows are stored, so that it works from the new lengths.
    meter.updateWindowLengths();

    meter.adaptiveType = params.getInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE);
    meter.adaptiveEdges = params.getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES);
    meter.adaptiveThreshold = params.getFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
    meter.detectorEq.setSettings (settings);
}

// Picks a mode from 0 to 3; the order of the tests sets the priority. An active render gives 0
// whatever else holds, then optimization during playback, then test mode.
int LoudnessContext::getHistoryUpdateMode (int blockIndex, bool renderActive, int optimizationState,
                                           int playbackState, bool testMode) noexcept
{
    if (renderActive)
        return 0;
    // Of the playback states only 2 and 3 count as playing.
    const bool playing = playbackState == 2 || playbackState == 3;
    if (optimizationState == optimizationAnalysing && playing)
        return 1;
    if (optimizationState >= optimizationOptimised && playing)
        return 2;
    // Also reached with an optimization state when nothing plays: state 5, playback 0, test mode
    // and block 7 give 3, while block -1 gives 0.
    if (testMode && blockIndex != -1)
        return 3;
    return 0;
}
