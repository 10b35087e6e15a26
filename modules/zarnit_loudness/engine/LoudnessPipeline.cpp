/*
 * Runs one host block through the leveler in sub-blocks of a fixed size. The input goes into FIFOs
 * of the given context, and the detector FIFO paces a loop that meters each sub-block, levels the
 * main signal once it lies far enough behind the detector, and files the results in the history,
 * the histograms and the file timeline. Finished samples leave the output FIFO one host block at a
 * time. Locks are taken in the order engine context, side context, timeline, history, and the
 * settings made on the shared history for the block are put back at the end.
 */
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/LoudnessPipelineSupport.h"

#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/engine/leveler/LoudnessGuardHistogramView.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
    // The level of digital silence, and a neutral start for a maximum: std::max with it returns
    // the other value.
    constexpr float minusInfinityDb = -std::numeric_limits<float>::infinity();

    // Linked twin of an algorithm, for the learn statistics.
    int linkedTwinOf (int loudnessType)
    {
        // Folds types 0 to 4 and 5 to 9 onto the same five algorithms and everything from 10 up
        // onto 5. Types 2 and 7 both give 2 and so the twin 7, while 10 and 11 both give 11. A
        // negative type stays as it is and ends in the default.
        const int algorithm = loudnessType < 5 ? loudnessType : loudnessType < 10 ? loudnessType - 5 : 5;
        switch (algorithm)
        {
            case 0: return 5;
            case 1: return 6;
            case 2: return 7;
            case 3: return 8;
            case 4: return 9;
            case 5: return 11;
            default: return 5;
        }
    }

    template <typename Sample>
    void passInputThrough (int numInputs, int numOutputs, const juce::AudioBuffer<Sample>& in,
                           juce::AudioBuffer<Sample>& out)
    {
        const int length = std::min (in.getNumSamples(), out.getNumSamples());
        const int copied = std::min ({ numInputs, numOutputs, in.getNumChannels(), out.getNumChannels() });
        // Unmeasured, but a sample that is not finite still leaves as silence.
        for (int c = 0; c < copied; ++c)
        {
            const Sample* source = in.getReadPointer (c);
            Sample* target = out.getWritePointer (c);
            for (int i = 0; i < length; ++i)
                target[i] = LoudnessSampleFifo<Sample>::finiteOrSilence (source[i]);
        }
        // Asking for a write pointer drops JUCE's cleared mark, so the mark is still set here only
        // when no channel was copied and the buffer is silent already. With 1 input and 2 outputs
        // the loop above fills channel 0 and this one clears channel 1.
        if (! out.hasBeenCleared())
            for (int c = std::max (numInputs, 0); c < std::min (numOutputs, out.getNumChannels()); ++c)
                out.clear (c, 0, out.getNumSamples());
    }
}

int Loudness::getHistoryUpdateMode (int blockIndex) const
{
    return LoudnessContext::getHistoryUpdateMode (blockIndex, renderActivated.load(), getOptimizationState(),
                                                  getPlaybackState(), isTestMode());
}

void Loudness::process (ContextHolder& holder, bool publish, int numInputs, int numOutputs,
                        const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>& detectorIn,
                        juce::AudioBuffer<float>& mainOut, int64_t position, bool bypass)
{
    processBlock (holder, publish, numInputs, numOutputs, mainIn, detectorIn, mainOut, position, bypass);
}

void Loudness::process (ContextHolder& holder, bool publish, int numInputs, int numOutputs,
                        const juce::AudioBuffer<double>& mainIn, const juce::AudioBuffer<double>& detectorIn,
                        juce::AudioBuffer<double>& mainOut, int64_t position, bool bypass)
{
    processBlock (holder, publish, numInputs, numOutputs, mainIn, detectorIn, mainOut, position, bypass);
}

template <typename Sample>
void Loudness::processBlock (ContextHolder& holder, bool publish, int numInputs, int numOutputs,
                             const juce::AudioBuffer<Sample>& mainIn, const juce::AudioBuffer<Sample>& detectorIn,
                             juce::AudioBuffer<Sample>& mainOut, int64_t position, bool bypass)
{
    using Fifos = LoudnessFifos<Sample>;

    // A rebuild is under way on another thread: the block goes through untouched.
    if (passThrough.load())
    {
        // Returns before a lock is taken or a FIFO is filled, so the caller does not wait for the
        // rebuild and the block reaches neither the meters nor the history.
        passInputThrough (numInputs, numOutputs, mainIn, mainOut);
        return;
    }

    applyThresholdLink();
    // The block is what the input and the output both hold; a detector input shorter than that
    // is read as silence rather than past its end.
    const int hostLength = std::min (mainIn.getNumSamples(), mainOut.getNumSamples());
    const bool detectorUsable = detectorIn.getNumSamples() >= hostLength;
    const int n = getBlocksize();
    const int outputType = getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE);
    const int currentType = getLoudnessType();
    updateFromParams();
    bypass = bypass || outputType == 1 || getBool (PLUGIN_PARAM_BOOL_BYPASS);

    const bool ownContext = &holder == &context;
    // For the engine's own context both locks would name the same mutex, and locking it twice on
    // one thread would block, so this one then stays unlocked and holderLock does the work. A side
    // context needs both, because it is brought in line with the engine's context while neither
    // may change.
    std::unique_lock<std::mutex> engineLock (context.getMutex(), std::defer_lock);
    if (! ownContext)
        engineLock.lock();
    std::unique_lock<std::mutex> holderLock (holder.getMutex());
    LoudnessContext& ctx = holder.getUnlocked();

    // Has to come before meters or FIFOs are taken from the context, since a synchronisation can
    // rebuild them.
    syncContext (ctx);
    blockSettings = readBlockSettings();
    DetectorEqSettings requested;
    // The smoother moves one step per host block, not per sub-block. The copy keeps the settings
    // constant for the meters configured below and for the monitor at the end.
    const DetectorEqSettings eqSettings = ctx.updateDetectorEqSettings (requested, *this);

    const bool sidechainActive = isSidechainEnabled();
    const bool playingOffline = isPlayingOffline();
    const bool deltaRaster = isDeltaRasterType (getInt (PLUGIN_PARAM_INT_RASTER_TYPE));

    // Meter types: everything while analysing, else the leveler's type and the limiter's peak.
    const int meterType = getOptimizationState() == OPTIMIZATION_ANALYZING ? LOUDNESS_TYPE_ALL : currentType;
    const int limiterMode = getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    for (LoudnessMeter* meter : { ctx.mainMeter.get(), ctx.detectorMeter.get(), ctx.outputMeter.get() })
        if (meter != nullptr)
            meter->setLoudnessType (meterType, limiterMode);
    for (LoudnessMeter* meter : { ctx.guardMainMeter.get(), ctx.guardDetectorMeter.get() })
        if (meter != nullptr)
            meter->setLoudnessType (meterType, 0);
    const auto& correction = getProcessState().globalCorrectionConfig;
    // Bit t of flags stands for loudness type t, and feedHistory tests the detector meter's bits
    // the same way. Type 7 adds 1 << 7 = 128, and the OR leaves the types chosen above switched
    // on.
    if (ctx.outputMeter != nullptr && correction.learnEnabled
        && getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE) == COMPENSATION_MODE_INTEGRATED)
        ctx.outputMeter->flags |= 1u << (unsigned) correction.measurementLoudnessType;
    if (getBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE) || getBool (PLUGIN_PARAM_BOOL_LEARN_TARGET))
        for (LoudnessMeter* meter : { ctx.mainMeter.get(), ctx.detectorMeter.get(), ctx.outputMeter.get() })
            if (meter != nullptr)
                meter->flags |= 1u << (unsigned) linkedTwinOf (currentType);

    // Each context remembers the generation it last applied, so a side context that missed several
    // changes catches up with one pass here, and an unchanged configuration costs a single
    // comparison.
    const int64_t generation = configGeneration.load();
    if (ctx.seenConfigGeneration != generation)
    {
        ctx.seenConfigGeneration = generation;
        for (LoudnessMeter* meter : { ctx.detectorMeter.get(), ctx.mainMeter.get(), ctx.outputMeter.get() })
            if (meter != nullptr)
                LoudnessContext::configureMeterWindows (*meter, eqSettings, 1.0f, *this);
        if (ctx.outputMeter != nullptr)
            ctx.outputMeter->setRangeSource (getProcessState().globalCorrectionConfig.accumulatedMeasurementBasis);
        const float window = getLoudnessWindowMs (LOUDNESS_TYPE_ANY, true);
        const float fast = getLevelerFastGuardWindowMs();
        // Guard meters use the loudness windows shortened to the fast guard window: 100 ms against
        // 400 ms gives a ratio of 0.25. If either length is zero or negative the ratio stays 1,
        // which also avoids a division by zero.
        const float ratio = window > 0.0f && fast > 0.0f ? fast / window : 1.0f;
        for (LoudnessMeter* meter : { ctx.guardMainMeter.get(), ctx.guardDetectorMeter.get() })
            if (meter != nullptr)
                LoudnessContext::configureMeterWindows (*meter, eqSettings, ratio, *this);
    }

    // Applied while the FIFOs are filled, so the meters, the leveler and the monitor copy all get
    // the signal after the input gain.
    const Sample inputGain = loudnessDbToGain<Sample> (getFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN));

    // Buffering: channels beyond the prepared layout are not processed.
    auto& mainFifo = Fifos::main (ctx);
    auto& detectorFifo = Fifos::detector (ctx);
    auto& monitorFifo = Fifos::monitor (ctx);
    auto& outputFifo = Fifos::output (ctx);
    const int inputs = std::min ({ numInputs, mainFifo.getRowCount(), detectorFifo.getRowCount() });
    const int outputs = std::min ({ numOutputs, mainOut.getNumChannels(), outputFifo.getRowCount() });
    for (int c = 0; c < inputs; ++c)
    {
        // A channel the buffer lacks still gets a write of hostLength samples, with a null source
        // and a fill value of zero. Leaving the write out would let the rows drift apart, and the
        // loop below tests row 0 alone to decide whether a sub-block is ready.
        const Sample* mainSource = c < mainIn.getNumChannels() ? mainIn.getReadPointer (c) : nullptr;
        const Sample* detectorSource = detectorUsable && c < detectorIn.getNumChannels() ? detectorIn.getReadPointer (c)
                                                                                         : nullptr;
        mainFifo.write (c, mainSource, position, hostLength, Sample (0), inputGain);
        detectorFifo.write (c, detectorSource, position, hostLength, Sample (0), inputGain);
        if (c < monitorFifo.getRowCount())
            monitorFifo.write (c, detectorSource, position, hostLength, Sample (0), inputGain);
        ctx.mainFill = mainFifo.getRowCount() > 0 ? mainFifo.available (0) : 0;
    }
    if (publish)
    {
        // Relaxed stores are enough because no other data is handed over through these three. A
        // reader may therefore see one figure from this block beside another from the block
        // before.
        bufferDelaySamples.store (ctx.delaySamples, std::memory_order_relaxed);
        bufferHostSamples.store (hostLength, std::memory_order_relaxed);
        bufferWaitingSamples.store (ctx.mainFill, std::memory_order_relaxed);
    }

    // The counter is above zero only while a block waits for these two locks. Code that needs both
    // must take them in this same order, or two threads could each hold one and wait for the
    // other.
    processWaitingForLocks.fetch_add (1);
    std::unique_lock<std::mutex> timelineGuard (timelineLock);
    std::unique_lock<PluginPriorityMutex> historyGuard (historyLock);
    processWaitingForLocks.fetch_sub (1);
    // Without publish the history does not record: the gain-only path pushes no peaks and the time
    // base stands still.
    history.setRecording (publish);
    blockTimeMs = getTimeMs();
    history.holdClock();
    // The history is shared between contexts, so it follows a side context's histograms for this
    // block only. The matching call at the end of the method gives it the engine's own again.
    if (! ownContext)
        history.syncWindowLength (&ctx.windowedHistograms);

    ChannelStepArgs args;
    args.loudnessType = currentType;
    args.numInputs = inputs;
    args.numOutputs = outputs;
    args.blockSize = n > 0 ? n : detectorFifo.getDefaultCount();
    // At least 1, because the ring indices are advanced modulo the horizon.
    args.horizon = std::max (getLookaheadBlockCount(), 1);
    args.outputType = outputType;
    args.sidechainActive = sidechainActive;
    args.bypass = bypass;
    args.publish = publish;
    args.ownContext = ownContext;
    args.gainReduction = publish ? &gainReductionMeter : nullptr;
    const int step = args.blockSize;

    for (LoudnessTimeline* records : { &ctx.blockRecords, &ctx.guardRecords })
        if (records->getBlockCount() != args.horizon && ! records->initialize (inputs, args.horizon))
            records->clear();
    // A horizon that shrank can leave an index beyond the ring: index 7 with a new horizon of 4
    // starts again at 0.
    if (ctx.recordIndex >= args.horizon)
        ctx.recordIndex = 0;
    if (ctx.historyIndex >= args.horizon)
        ctx.historyIndex = 0;
    // Grows but does not shrink, so memory is allocated only for a step longer than the buffer so
    // far. Both sample types are sized together, which is why testing one is enough.
    if (silence.size() < (size_t) step)
    {
        silence.assign ((size_t) step, 0.0f);
        silenceDouble.assign ((size_t) step, 0.0);
    }
    if (latestPeakDb.size() < (size_t) outputs)
        latestPeakDb.resize ((size_t) outputs, minusInfinityDb);

    const auto& guardConfig = getProcessState().guardConfig;
    const bool guardActive = guardConfig.windowMs > 0.0f && (guardConfig.tailEnabled || guardConfig.transientEnabled);
    bool discontinuityHandled = false;

    // The guard meters measure the signals of the main meters: they take the weighting of the
    // main meters' states whenever those filtered the same samples from the same filter memory.
    const auto linkGuardMeters = [&ctx] (bool link)
    {
        if (ctx.guardDetectorMeter != nullptr)
            ctx.guardDetectorMeter->followWeightingOf (link ? ctx.detectorMeter.get() : nullptr);
        if (ctx.guardMainMeter != nullptr)
            ctx.guardMainMeter->followWeightingOf (link ? ctx.mainMeter.get() : nullptr);
    };
    linkGuardMeters (true);

    // With a step of 256 and 100 samples left from the last call, a host block of 512 makes 612
    // available: two passes run and 100 samples wait for the next call. A step of zero has to be
    // kept out, since it would consume nothing and never end the loop.
    while (step > 0 && detectorFifo.getRowCount() > 0 && detectorFifo.available (0) >= step)
    {
        // Detector discontinuity: every row is tested so that each row's expectation advances.
        bool discontinuity = false;
        for (int c = 0; c < inputs; ++c)
            discontinuity = detectorFifo.hasDiscontinuity (c, step) || discontinuity;
        // Clears once per call: a second break later in the same host block does not throw away
        // what was gathered since the first.
        if (discontinuity && ! discontinuityHandled)
        {
            history.clearEntries();
            ctx.resetLearnState (ownContext ? &publishedLearnContext : nullptr);
            discontinuityHandled = true;
        }

        // Detector metering.
        for (int c = 0; c < inputs; ++c)
        {
            const Sample* detectorBlock = detectorFifo.available (c) >= step ? detectorFifo.getReadPointer (c) : nullptr;
            if (sidechainActive)
            {
                const Sample* mainBlock = mainFifo.available (c) >= ctx.mainMeterLag + step
                                              ? mainFifo.getReadPointer (c) + ctx.mainMeterLag
                                              : nullptr;
                feedMeter (ctx.mainMeter.get(), c, mainBlock, step);
                if (guardActive)
                    feedMeter (ctx.guardMainMeter.get(), c, mainBlock, step);
            }
            feedMeter (ctx.detectorMeter.get(), c, detectorBlock, step);
            if (guardActive)
                feedMeter (ctx.guardDetectorMeter.get(), c, detectorBlock, step);
            detectorFifo.consume (c, step);
        }
        // The main FIFO holds its samples back for the look-ahead, so the sub-block that matches
        // the detector's lies at an offset from the read position. With a delay of 1024 and a step
        // of 256 the lag runs 0, 256, 512, 768 and stays there, which is where the newest
        // sub-block begins once 1024 samples are waiting. A delay no longer than one step keeps it
        // at 0.
        ctx.mainMeterLag = std::min (ctx.mainMeterLag + step, std::max (0, ctx.delaySamples - step));

        // Detector records of this sub-block.
        for (int t : loudnessTypeOrder)
            for (int c = 0; c < ctx.blockRecords.getChannelCount (t); ++c)
            {
                auto& entry = ctx.blockRecords.getEntry (ctx.recordIndex, t, c);
                entry[MEASUREMENT_TYPE_SOURCE] = readMeter (ctx.detectorMeter.get(), c, t);
                if (sidechainActive)
                    entry[MEASUREMENT_TYPE_NORMAL] = readMeter (ctx.mainMeter.get(), c, t);
            }
        if (guardActive)
            for (int c = 0; c < ctx.guardRecords.getChannelCount (currentType); ++c)
            {
                auto& entry = ctx.guardRecords.getEntry (ctx.recordIndex, currentType, c);
                entry[MEASUREMENT_TYPE_SOURCE] = readMeter (ctx.guardDetectorMeter.get(), c, currentType);
                if (sidechainActive)
                    entry[MEASUREMENT_TYPE_NORMAL] = readMeter (ctx.guardMainMeter.get(), c, currentType);
            }

        // The main signal is ready once it lies the look-ahead delay behind the detector. The
        // backlog is measured against what the detector still holds, so a host block longer
        // than the sub-block does not shorten the look-ahead of the first blocks.
        const int mainBacklog = (mainFifo.getRowCount() > 0 ? mainFifo.available (0) : 0) - detectorFifo.available (0);
        if (mainBacklog < (ctx.delaySamples > 0 ? ctx.delaySamples : step))
        {
            for (int c = 0; c < inputs && c < (int) ctx.channels.size(); ++c)
                ctx.channels[(size_t) c].pendingJump = true;
        }
        else
        {
            bool mainDiscontinuity = false;
            for (int c = 0; c < inputs; ++c)
                mainDiscontinuity = mainFifo.hasDiscontinuity (c, step) || mainDiscontinuity;
            int blockIndex = 0;
            const int64_t mainPosition = mainFifo.getReadStreamPosition (0);
            // Rounds to the nearest sub-block of the timeline: with a step of 256, position 1024
            // gives block 4 and position 1100 gives 4.3, so block 4 as well. A negative position
            // leaves block 0.
            if (mainPosition >= 0)
                blockIndex = (int) std::lround ((float) mainPosition / (float) step);
            ctx.timelineBlock = -1;

            // Once the end of the input is flagged, the main samples still waiting go out with the
            // output gain alone.
            const bool levelled = ! endOfInput.load();
            if (levelled)
            {
                args.mainDiscontinuity = mainDiscontinuity;
                levelSubBlock<Sample> (ctx, args);
            }
            else
                gainOnlySubBlock<Sample> (ctx, inputs, outputs, step, history.isRecording());
            for (int c = 0; c < mainFifo.getRowCount(); ++c)
                mainFifo.consume (c, 0);

            feedHistory (ctx, blockIndex, publish, playingOffline, deltaRaster, currentType, levelled);
            ctx.historyIndex = (ctx.historyIndex + 1) % args.horizon;
            ++ctx.subBlockCount;
            // Moves on after feedHistory, so that the entries of this sub-block are filed before
            // the next time step begins.
            if (history.isRecording())
                history.advanceTimeBase();
        }

        // Advances with every detector sub-block, whereas historyIndex moves only when a main
        // sub-block went out. Passes held back at the start therefore open a gap between the two
        // rings: three of them leave historyIndex three places behind, modulo the horizon.
        ctx.recordIndex = (ctx.recordIndex + 1) % args.horizon;
        ctx.streamPosition += (uint64_t) step;
        if (publish && n > 0)
            addProcessedSamples ((uint64_t) n);
    }

    // A link must not outlive the call, because a rebuild between two blocks can replace the main
    // meters and would leave the guard meters pointing at deleted ones.
    linkGuardMeters (false);

    // Output: one host block of finished samples, or silence while none is buffered.
    const int needed = hostLength > 0 ? hostLength : outputFifo.getDefaultCount();
    // All or nothing: with 300 finished samples and a host block of 512 the host gets silence, and
    // the 300 stay in the FIFO for a later call.
    if (outputFifo.getRowCount() == 0 || outputFifo.available (0) < needed)
    {
        mainOut.clear();
        if (publish)
        {
            outputPeakDb.store (minusInfinityDb, std::memory_order_relaxed);
            outputPeakHoldDb.store (minusInfinityDb, std::memory_order_relaxed);
            publishedLearnContext = ctx.learnContext;
        }
    }
    else
    {
        const int m = std::min (inputs, outputs);
        auto& outputList = Fifos::pointers (*this);
        auto& monitorList = Fifos::monitorPointers (*this);
        auto& hostList = Fifos::hostPointers (*this);
        outputList.resize ((size_t) m);
        monitorList.resize ((size_t) m);
        hostList.resize ((size_t) m);
        for (int c = 0; c < m; ++c)
        {
            outputList[(size_t) c] = outputFifo.available (c) >= hostLength ? outputFifo.getReadPointer (c) : nullptr;
            hostList[(size_t) c] = mainOut.getWritePointer (c);
        }
        // Row 0 decides for the whole FIFO. If it is too short, the monitor gets the output
        // pointers in place of the detector copy, and the monitor FIFO is not consumed further
        // down either.
        const bool monitorReady = monitorFifo.getRowCount() > 0 && monitorFifo.available (0) >= hostLength;
        if (monitorReady)
            for (int c = 0; c < m; ++c)
                monitorList[(size_t) c] = c < monitorFifo.getRowCount() && monitorFifo.available (c) >= hostLength
                                              ? monitorFifo.getReadPointer (c)
                                              : nullptr;
        else
            monitorList = outputList;

        ctx.detectorEq.monitor.renderMonitor (ctx.detectorEq.monitorEq, hostList.data(), outputList.data(),
                                              monitorList.data(), m, hostLength,
                                              getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE), eqSettings);

        float latest = minusInfinityDb, held = minusInfinityDb;
        auto& peakHold = history.getPeakHold();
        for (int c = 0; c < m; ++c)
        {
            if (outputList[(size_t) c] == nullptr)
                continue;
            // Only after renderMonitor, which reads through pointers into this FIFO: samples given
            // up earlier could be overwritten while still needed.
            outputFifo.consume (c, hostLength);
            if (c < (int) peakHold.windows.size() && peakHold.windows[(size_t) c].count > 0)
            {
                latest = std::max (latest, latestPeakDb[(size_t) c]);
                held = std::max (held, peakHold.getMax (c));
            }
        }
        if (monitorReady)
            for (int c = 0; c < monitorFifo.getRowCount(); ++c)
                monitorFifo.consume (c, hostLength);
        if (publish)
        {
            outputPeakDb.store (latest, std::memory_order_relaxed);
            outputPeakHoldDb.store (held, std::memory_order_relaxed);
            publishedLearnContext = ctx.learnContext;
        }
    }

    // Puts the shared history back while its lock is still held, so the next thread to take the
    // lock finds recording on, the clock released and the engine's histograms in use. No return
    // lies between the set-up and here, and one added there would have to do the same.
    history.setRecording (true);
    blockTimeMs = std::numeric_limits<double>::quiet_NaN();
    history.releaseClock();
    if (! ownContext)
        history.syncWindowLength (&context.getUnlocked().windowedHistograms);
}

template <typename Sample>
void Loudness::gainOnlySubBlock (LoudnessContext& ctx, int numInputs, int numOutputs, int n, bool recording)
{
    using Fifos = LoudnessFifos<Sample>;
    auto& mainFifo = Fifos::main (ctx);
    auto& outputFifo = Fifos::output (ctx);
    const Sample gain = loudnessDbToGain<Sample> (getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN));
    for (int c = 0; c < std::min (numInputs, numOutputs); ++c)
    {
        // A row with fewer than n samples is not read at all. It still appends n zeros to the
        // output, which keeps the output rows equally long.
        const Sample* dry = mainFifo.available (c) >= n ? mainFifo.getReadPointer (c) : nullptr;
        Sample* out = outputFifo.append (c, n);
        Sample peak = 0;
        for (int i = 0; i < n; ++i)
        {
            out[i] = dry != nullptr ? gain * dry[i] : Sample (0);
            // Taken after the gain, so the peak shown is that of the signal sent out.
            peak = std::max (peak, std::abs (out[i]));
        }
        if (recording)
            pushPeak (c, (float) peak);
    }
}

void Loudness::pushPeak (int channel, float peak)
{
    // A peak of 0.5 gives about -6.02 dB. Zero and NaN both fail the test and count as silence, so
    // the logarithm sees positive values only.
    const float db = peak > 0.0f ? 20.0f * std::log10 (peak) : minusInfinityDb;
    auto& peakHold = history.getPeakHold();
    if (channel < (int) peakHold.windows.size())
        peakHold.pushMax (db, channel);
    // Keeps the last sub-block's peak apart from the held one: processBlock publishes the two
    // separately. A channel beyond either array is skipped for that array alone.
    if (channel < (int) latestPeakDb.size())
        latestPeakDb[(size_t) channel] = db;
}

void Loudness::feedHistory (LoudnessContext& ctx, int blockIndex, bool publish, bool playingOffline,
                            bool deltaRaster, int currentType, bool levelled)
{
    // Mode 1 puts the measurement into the file timeline and its histograms and holds back the
    // ordinary history entries; the other modes write those entries, and modes 2 and 3 write to
    // the timeline as well.
    const int mode = getHistoryUpdateMode (blockIndex);
    const bool live = mode != 1;
    LoudnessMeter* detector = ctx.detectorMeter.get();
    for (int t : loudnessTypeOrder)
    {
        const bool measured = detector != nullptr && ((detector->flags >> (unsigned) t) & 1u) != 0;
        for (int ch = 0; ch < ctx.currentRecords.getChannelCount (t); ++ch)
        {
            const LoudnessTimelineEntry r = ctx.currentRecords.getEntry (0, t, ch);
            const float source = r[MEASUREMENT_TYPE_SOURCE];
            if (! deltaRaster && live)
            {
                const float companion = ch < (int) ctx.channels.size() ? ctx.channels[(size_t) ch].typeLoudness[(size_t) t]
                                                                       : minusInfinityDb;
                history.addEntry (ch, t, MEASUREMENT_TYPE_SOURCE, source, playingOffline, companion);
                history.addEntry (ch, t, MEASUREMENT_TYPE_TARGET, r[MEASUREMENT_TYPE_TARGET], playingOffline, minusInfinityDb);
            }
            if (measured)
            {
                if (t == currentType && live && history.getBoundSets() != nullptr)
                    history.getBoundSets()->learn.addValue (history.getHistoryCount(), ch, t, source);
                // The delta raster stores distances from the source instead of levels: source -20,
                // target -16 and output -17 are filed as 4 and 3. This branch does not depend on
                // the mode, so it runs in mode 1 too.
                if (deltaRaster)
                    history.addGuardEntry (ch, t, r[MEASUREMENT_TYPE_TARGET] - source, r[MEASUREMENT_TYPE_OUTPUT] - source,
                                           playingOffline);
                else if (live)
                {
                    history.addEntry (ch, t, MEASUREMENT_TYPE_OUTPUT, r[MEASUREMENT_TYPE_OUTPUT], playingOffline, minusInfinityDb);
                    history.addEntry (ch, t, MEASUREMENT_TYPE_NORMAL, source, playingOffline, minusInfinityDb);
                }
            }

            // A file analysis owns the file timeline while it runs: host blocks stay out of it.
            if (mode == 1 && blockIndex != -1 && ! fileAnalysisRunning.load())
            {
                auto& e = timeline.getEntry (blockIndex, t, ch);
                if (! std::isinf (source))
                {
                    auto& histograms = history.getLoudnessHistograms();
                    // A block played again must not count twice, so its earlier value comes out
                    // before the new one goes in: measured at -20 and then at -18, it leaves only
                    // the -18. An earlier value of minus infinity was never entered and needs no
                    // removal.
                    if (! std::isinf (e[MEASUREMENT_TYPE_SOURCE]))
                        histograms.removeValue (ch, t, MEASUREMENT_TYPE_SOURCE, e[MEASUREMENT_TYPE_SOURCE]);
                    histograms.addValue (ch, t, MEASUREMENT_TYPE_SOURCE, source);
                }
                // Follows the histogram update, which still needs the old source. Target and
                // output are blanked because no levelling result belongs to the new measurement
                // yet; mode 2 fills them in.
                e[MEASUREMENT_TYPE_SOURCE] = source;
                e[MEASUREMENT_TYPE_TARGET] = minusInfinityDb;
                e[MEASUREMENT_TYPE_OUTPUT] = minusInfinityDb;
            }
            else if (mode == 2 && publish && measured && blockIndex != -1 && blockIndex < timeline.getBlockCount())
            {
                // Replaces only the levelling results and leaves the analysed source alone. Blocks
                // beyond the end of the timeline are dropped here instead of extending it.
                auto& e = timeline.getEntry (blockIndex, t, ch);
                e[MEASUREMENT_TYPE_TARGET] = r[MEASUREMENT_TYPE_TARGET];
                e[MEASUREMENT_TYPE_OUTPUT] = r[MEASUREMENT_TYPE_OUTPUT];
            }
            // The test stream keeps every levelled block's record in the file timeline, grown to
            // hold the block. A block that only had the output gain applied measured nothing (the
            // records still hold the block levelled before it), so it records nothing either.
            else if (mode == 3 && levelled)
            {
                auto& slot = timeline.getEntry (blockIndex, t, ch);
                // The order has to match the measurement type indices, since the array can be
                // copied straight over the slot. The slot's normal value is passed through
                // unchanged.
                const float values[4] = { source, slot[MEASUREMENT_TYPE_NORMAL], r[MEASUREMENT_TYPE_TARGET],
                                          r[MEASUREMENT_TYPE_OUTPUT] };
                if (LoudnessHistograms* guard = history.getGuardHistograms())
                    Corvalen::updateGuardHistograms (*guard, slot, ch, t, values);
                else
                    std::copy (std::begin (values), std::end (values), std::begin (slot.values));
            }
        }
    }
}

// The template body is visible only here, so these lines provide both sample types for callers in
// other translation units to link against.
template void Loudness::processBlock<float> (ContextHolder&, bool, int, int, const juce::AudioBuffer<float>&,
                                             const juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, int64_t, bool);
template void Loudness::processBlock<double> (ContextHolder&, bool, int, int, const juce::AudioBuffer<double>&,
                                              const juce::AudioBuffer<double>&, juce::AudioBuffer<double>&, int64_t, bool);
