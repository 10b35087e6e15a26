/*
 * Levels one sub-block of audio. It first turns the scanned loudness of each measured type into
 * target records, then takes each channel from target gain through guard, low-level handling,
 * range, limiter and dither to the gain kernel, and finally meters the output and updates
 * learning. The gain reached is kept in the channel state, where the next sub-block starts. In
 * low-latency mode with lookahead, scheduleNextTarget predicts that next target ahead of time, and
 * the following call uses it unless a discontinuity or jump intervenes.
 */
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/LoudnessPipelineSupport.h"

#include "zarnit_common/dsp/PluginSampleLoops.h"
#include "zarnit_loudness/engine/leveler/CorvalenLevelerTarget.h"
#include "zarnit_loudness/engine/leveler/LoudnessGuardHistogramView.h"
#include "zarnit_loudness/engine/leveler/LoudnessLevelerStepMath.h"
#include "zarnit_loudness/engine/leveler/LoudnessLevelerTiming.h"
#include "zarnit_loudness/engine/leveler/LoudnessLookaheadScan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // Stands for "no loudness" here; the finite checks below turn it into a zero gain, an idle
    // guard or a cleared schedule.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Must match the numbering of the loudness types, as must the offset of 5 used when the
    // limiter picks its type.
    bool isLinkedType (int type) { return (type >= 5 && type <= 9) || type == 11; }

    // The user's range: finite gains are clamped, others become 0.
    float clampToRange (float gain, float lowest, float highest)
    {
        // The 0 is returned without clamping, so it can lie outside a range such as 1 to 6 dB.
        if (! std::isfinite (gain))
            return 0.0f;
        // If the bounds are crossed, the lower one wins.
        return std::max (lowest, std::min (highest, gain));
    }

    // The gains of one channel's step, from the curve to what the kernel moves towards.
    struct StepGains
    {
        // The gain without the guard's influence; it gives the expected output loudness.
        float curve = 0.0f;
        // The gain the guard started from; recorded in the history beside the guarded one.
        float base = 0.0f;
        float guarded = 0.0f;
        // Equal to guarded except where a later step works on the local copy of it, which leaves
        // this field as it was.
        float target = 0.0f;
        LoudnessGuardResult guard;
        bool lowLevelActive = false;

        void setAll (float gain) { curve = base = guarded = target = gain; }
    };
}

// Chooses where a scan reads. With a timeline block set, it reads the timeline at that block and
// ignores the records passed in; otherwise it reads those records at the context's history index.
LoudnessScanDescriptor Loudness::liveScan (const LoudnessContext& ctx, const LoudnessTimeline& records) const
{
    if (ctx.timelineBlock >= 0)
        return { &timeline, ctx.timelineBlock, timeline.getBlockCount(), ctx.timelineBlock, false };
    return { &records, ctx.historyIndex, records.getBlockCount(), (long long) ctx.subBlockCount, true };
}

float Loudness::scanLookahead (const LoudnessContext& ctx, int loudnessType, int channel, int blocks,
                               bool secondColumn, std::vector<float>& scratch) const
{
    return Corvalen::scanLookahead (liveScan (ctx, ctx.blockRecords), blockSettings.lookaheadMode, loudnessType, channel,
                                    blocks, secondColumn, scratch);
}

float Loudness::scanGuardLookahead (const LoudnessContext& ctx, int loudnessType, int channel, bool secondColumn,
                                    std::vector<float>& scratch) const
{
    const auto& s = blockSettings;
    // Minus infinity makes evaluateGuard clear the hold, so without a fast window the guard does
    // not engage.
    if (loudnessType != s.loudnessType || s.fastGuardWindowMs <= 0.0f)
        return minusInfinity;
    const bool file = ctx.timelineBlock >= 0;
    // A timeline scan takes the second column whatever the caller asked for.
    return Corvalen::scanLookahead (liveScan (ctx, ctx.guardRecords), s.lookaheadMode, loudnessType, channel,
                                    s.guardLookaheadBlocks, secondColumn || file, scratch);
}

// Turns one channel's detector and main loudness into a target record for one type. levelSubBlock
// calls it for each type and channel before it processes audio, as the channel loop reads its
// targets from these records.
void Loudness::computeLevelerTarget (LoudnessContext& ctx, int channel, int loudnessType, float detectorLoudness,
                                     float mainLoudness, bool discontinuity, bool bypassed)
{
    const int count = std::max (ctx.currentRecords.getChannelCount (loudnessType), 1);
    // Folds the channel onto those the type has; the minimum of 1 keeps the modulo valid for a
    // type without channels.
    const int k = channel % count;
    if (k >= (int) ctx.channels.size())
        return;
    // Nothing measured (every type the detector meter leaves out): the curve has no input, and
    // its step is the empty one, without asking the curve.
    const bool unmeasured = detectorLoudness == minusInfinity && mainLoudness == minusInfinity;
    const auto step = unmeasured ? Corvalen::LevelerTargetStep {}
                                 : Corvalen::computeLevelerTarget (ctx.learnContext.trendStatistics.getLearnedRange (k),
                                                                   getProcessState().targetConfig, detectorLoudness,
                                                                   mainLoudness, ctx.channels[(size_t) k].gainDeltaDb,
                                                                   bypassed);
    // Jumps are applied for the selected type only, since the other types fill records but do not
    // steer the gain.
    if (loudnessType == blockSettings.loudnessType)
        Corvalen::applyLevelerJump (ctx.channels.data(), (int) ctx.channels.size(), k, isLinkedType (loudnessType), step,
                                    { jumpOnDiscontinuity(), ctx.jumpPending, discontinuity });
    ctx.channels[(size_t) k].typeLoudness[(size_t) loudnessType] = detectorLoudness;
    // Source and target are provisional: the end of levelSubBlock overwrites both with the gain
    // that was really reached.
    auto& record = ctx.currentRecords.getEntry (0, loudnessType, channel);
    record[MEASUREMENT_TYPE_SOURCE] = detectorLoudness;
    record[MEASUREMENT_TYPE_NORMAL] = minusInfinity;
    record[MEASUREMENT_TYPE_TARGET] = step.targetLoudness;
    record[MEASUREMENT_TYPE_OUTPUT] = minusInfinity;
}

// Runs three stages whose order matters: targets first, then the channels, then records and
// learning that need the channels' final gains and the output meter. Each channel appends
// blockSize samples to the output FIFO, whether or not enough input is waiting.
template <typename Sample>
void Loudness::levelSubBlock (LoudnessContext& ctx, const ChannelStepArgs& args)
{
    using Fifos = LoudnessFifos<Sample>;
    auto& mainFifo = Fifos::main (ctx);
    auto& outputFifo = Fifos::output (ctx);
    const int n = args.blockSize;
    const int T = args.loudnessType;
    const bool bypass = args.bypass;
    const auto& settings = blockSettings;
    const double sampleRate = settings.sampleRate;
    const auto& state = getProcessState();
    // One buffer serves the scans and predictions in turn, so nothing in it may be relied on after
    // the next of these calls.
    std::vector<float>& scratch = ctx.lookaheadScratch;

    // A. Preparation: the targets of every measured type.
    const float wet = settings.wet;
    const bool vibe = settings.vibeCheck && ! bypass;
    const int lookaheadMode = settings.lookaheadMode;
    const int v = settings.lookaheadBlocks;
    for (int t : loudnessTypeOrder)
        for (int c = 0; c < ctx.currentRecords.getChannelCount (t); ++c)
        {
            float d = minusInfinity, m = minusInfinity;
            if (meterMeasures (ctx.detectorMeter.get(), t))
            {
                d = scanLookahead (ctx, t, c, v, false, scratch);
                // Without a sidechain the main and detector loudness are the same, which saves the
                // second scan.
                m = args.sidechainActive ? scanLookahead (ctx, t, c, v, true, scratch) : d;
            }
            computeLevelerTarget (ctx, c, t, d, m, args.mainDiscontinuity, bypass);
        }
    // Cleared only after the loops, so that each channel of the selected type has seen the same
    // flag.
    ctx.jumpPending = false;
    bool anyChannel = false;
    bool lowLevelAnywhere = false;
    if (args.gainReduction != nullptr)
        args.gainReduction->runningMaximumDb = 0.0f;

    const auto& guardConfig = state.guardConfig;
    const bool guardActive = guardConfig.windowMs > 0.0f && (guardConfig.tailEnabled || guardConfig.transientEnabled);
    const int sidechainMode = settings.sidechainMode;
    const bool lowLatency = settings.lowLatency;
    const float rangeLow = settings.rangeLow;
    const float rangeHigh = settings.rangeHigh;
    const int limiterMode = settings.limiterMode;
    const int ballisticsType = settings.ballisticsType;
    const float ditherStep = settings.ditherStep;
    const int responseMode = settings.responseMode;
    const int lowLevelType = settings.lowLevelType;
    const Sample outputGain = loudnessDbToGain<Sample> (settings.outputGainDb);
    const int typeChannels = std::max (ctx.currentRecords.getChannelCount (T), 1);

    // The ballistics every channel starts from in this sub-block.
    LoudnessBallistics baseBallistics = settings.baseBallistics;
    // A vibe check keeps the base times, even when automatic timing is on.
    if (! vibe && settings.automaticTiming)
    {
        baseBallistics.attackSamples = settings.automaticAttackSamples;
        baseBallistics.releaseSamples = settings.automaticReleaseSamples;
    }
    // A channel needs an input, an output and a state, so 2 inputs, 1 output and 8 states process
    // one channel.
    const int channels = std::min ({ args.numInputs, args.numOutputs, (int) ctx.channels.size() });
    float lastGain = 0.0f, vibePhase = 0.0f;

    // B. Each channel.
    for (int ch = 0; ch < channels; ++ch)
    {
        anyChannel = true;
        // Channels share a measurement when the type has fewer of them: with one measured channel,
        // both sides of a stereo signal read record 0.
        const int k = ch % typeChannels;
        LoudnessChannelState& st = ctx.channels[(size_t) ch];
        const auto& record = ctx.currentRecords.getEntry (0, T, k);
        const float source = record[MEASUREMENT_TYPE_SOURCE];
        const float targetLoudness = record[MEASUREMENT_TYPE_TARGET];
        float g = st.gainDeltaDb;
        const float startGain = g;
        // Until the FIFO holds its default count, silence replaces the input. The kernel and
        // meters still run, which keeps the channels equally long.
        const Sample* dry = mainFifo.available (ch) >= mainFifo.getDefaultCount() ? mainFifo.getReadPointer (ch) : nullptr;
        const Sample* input = dry != nullptr ? dry : Fifos::silence (*this);
        Sample* out = outputFifo.append (ch, n);

        // Gains.
        StepGains gains;
        float y = source;
        float guardLoudness = minusInfinity;
        // The vibe check swings between fixed targets, skipping curve, guard and low-level
        // handling. The range below still applies: with an upper limit of 3 dB, +6 becomes 3.
        if (vibe)
            gains.setAll (st.vibeDirection ? -6.0f : 6.0f);
        else
        {
            // Bypass and a missing target both aim at 0 dB; the kernel still runs, so the gain
            // moves there by the ballistics.
            const bool zero = ! std::isfinite (targetLoudness) || bypass;
            float f = minusInfinity;
            bool scheduled = false;
            if (! zero)
            {
                // The schedule was made at the end of the previous sub-block and holds only while
                // the signal continues; after a discontinuity or pending jump the target is
                // computed from the live scans.
                const bool useSchedule = lowLatency && lookaheadMode != 0 && st.scheduledTargetValid
                                         && ! args.mainDiscontinuity && ! st.pendingJump;
                if (guardActive)
                {
                    // Sidechain mode 3 judges the guard by the first column, as if there were no
                    // sidechain.
                    const bool s = args.sidechainActive && sidechainMode != 3;
                    f = scanGuardLookahead (ctx, T, k, s, scratch);
                    guardLoudness = f;
                    if (std::isfinite (f) && history.getBoundSets() != nullptr)
                        history.getBoundSets()->guard.addValue (history.getGuardHistoryCount(), ch, T, f);
                }
                float x = source;
                if (args.sidechainActive)
                {
                    x = scanLookahead (ctx, T, k, v, false, scratch);
                    y = scanLookahead (ctx, T, k, v, true, scratch);
                }
                // Computed even when a scheduled target replaces the other gains, because the
                // curve is still needed for the expected output loudness.
                gains.setAll (ctx.learnContext.computeTargetGainDeltaDb (x, y, g, state.targetConfig, k));

                if (useSchedule)
                {
                    gains.guard = st.scheduledTarget;
                    gains.base = st.scheduledTarget.baseTargetGainDeltaDb;
                    gains.guarded = gains.target = st.scheduledTarget.guardedTargetGainDeltaDb;
                    // The guard was already stepped when the schedule was made, so its hold is
                    // taken over here instead of evaluating the guard again.
                    st.guardHold = st.scheduledGuardState;
                    scheduled = true;
                }
                else if (guardActive && history.getGuardHistograms() != nullptr)
                {
                    // Takes ch rather than k, as the hold belongs to the output channel; the
                    // histogram view maps linked types to channel 0 itself.
                    gains.guard = Corvalen::evaluateGuard (guardConfig, T, *history.getGuardHistograms(), st.guardHold,
                                                           ch, gains.curve, g, f);
                    gains.base = gains.guard.baseTargetGainDeltaDb;
                    gains.guarded = gains.target = gains.guard.guardedTargetGainDeltaDb;
                }
            }
            else
                gains.setAll (0.0f);

            if (! bypass)
            {
                // Low-level handling also runs when the target is missing, starting from 0 dB.
                // Only the call for the curve reports whether it was active.
                const auto learned = ctx.learnContext.trendStatistics.getLearnedRange (k);
                gains.curve = Corvalen::applyLowLevelTargetGainDeltaDb (learned, gains.curve, y, g,
                                                                        state.targetConfig.secondary,
                                                                        state.lowLevelConfig, true, &gains.lowLevelActive);
                // A scheduled gain already went through low-level handling in scheduleNextTarget
                // and must not get it twice.
                if (! scheduled)
                {
                    gains.base = Corvalen::applyLowLevelTargetGainDeltaDb (learned, gains.base, y, g,
                                                                           state.targetConfig.secondary,
                                                                           state.lowLevelConfig, true);
                    gains.guarded = gains.target = Corvalen::applyLowLevelTargetGainDeltaDb (
                        learned, gains.guarded, y, g, state.targetConfig.secondary, state.lowLevelConfig, true);
                }
            }
        }

        // Range.
        gains.curve = clampToRange (gains.curve, rangeLow, rangeHigh);
        gains.base = clampToRange (gains.base, rangeLow, rangeHigh);
        gains.guarded = clampToRange (gains.guarded, rangeLow, rangeHigh);
        gains.target = clampToRange (gains.target, rangeLow, rangeHigh);
        // The limiter and dither work with this copy, while the history and expected loudness use
        // the values in gains.
        float target = gains.target;

        // The reference must be taken before the limiter and dither run, since the reduction is
        // measured as the distance from it.
        if (args.gainReduction != nullptr)
        {
            args.gainReduction->ensureChannels (ch + 1);
            args.gainReduction->channel = ch;
            args.gainReduction->referenceGainDb = target;
            args.gainReduction->limiterActive = false;
        }

        // Limiter.
        LoudnessLimiterRecord& limiter = ctx.limiter;
        // Neutral values for a resting limiter: no offset on the gain and no bound on its rate.
        limiter.gain = 0.0f;
        limiter.offset = 0.0f;
        limiter.maximumGainRate = std::numeric_limits<float>::infinity();
        if (! bypass && limiterMode != 0)
        {
            if (args.gainReduction != nullptr)
                args.gainReduction->limiterActive = true;
            int limiterType = limiterMode == 2 ? LOUDNESS_TYPE_PEAK : LOUDNESS_TYPE_TRUE_PEAK;
            int limiterChannel = ch;
            if (isLinkedType (T))
            {
                // Moves from a per-channel peak type to its linked counterpart, which has a single
                // channel, so one limiter measurement serves the linked channels.
                limiterType += 5;
                limiterChannel = 0;
            }
            const int lookahead = settings.limiterLookaheadSamples;
            const float ceiling = settings.limiterCeiling;
            if (args.publish)
                displayedLimiterCeiling.store (ceiling, std::memory_order_relaxed);
            limiter.gain = g;
            limiter.threshold = settings.limiterThreshold;
            limiter.ceiling = ceiling;
            Corvalen::prepareLimiterScan (limiter, liveScan (ctx, ctx.blockRecords), limiterType, limiterChannel,
                                          lookahead, 0, n, args.sidechainActive, target);
        }
        else if (args.publish)
            displayedLimiterCeiling.store (minusInfinity, std::memory_order_relaxed);
        // The offset shifts the gain the kernel starts from, so the limiter acts at once instead
        // of waiting for the ballistics.
        g += limiter.offset;

        // Gain dither: whole steps of q dB with a triangular offset drawn once per sub-block.
        if (Corvalen::isDitheredBallistics (ballisticsType) && ! bypass && std::isfinite (target) && std::isfinite (g)
            && ditherStep > 0.0f)
        {
            // The dither state lives with the measured channel k. With a linked type, channel 0
            // draws the offset and channel 1 reuses it, so both round the same way and the stereo
            // image holds.
            LoudnessChannelState& ds = ctx.channels[(size_t) k];
            // Zero marks a state that has not been seeded yet.
            if (ds.ditherState == 0)
                ds.ditherState = Corvalen::seedDitherState (k);
            if (ds.ditherBlock != ctx.subBlockCount)
            {
                ds.ditherBlock = ctx.subBlockCount;
                ds.ditherOffset = Corvalen::drawDitherOffset (ds.ditherState, ditherStep);
            }
            target = Corvalen::quantiseTargetGain (target, g, ds.ditherOffset, ditherStep);
        }

        // Leaves out guard, limiter and dither: it is the source loudness plus the range-limited
        // curve gain.
        st.expectedOutputLoudness = source + gains.curve;

        // Timing: the low-level gate adjusts both times per channel.
        LoudnessBallistics ballistics = baseBallistics;
        if (! vibe && ! bypass && lowLevelType == 3)
        {
            const float attack = ballistics.attackSamples;
            const float release = ballistics.releaseSamples;
            const int releaseSideMode = settings.gateReleaseMode;
            const int attackSideMode = settings.gateAttackMode;
            // In response mode 0 a side in mode 0 starts from the opposite time. With both sides
            // in mode 0, an attack of 100 samples and a release of 1000, the new attack is derived
            // from 1000 and the new release from 100.
            const float gateAttack = responseMode == 0 && releaseSideMode == 0 ? release : attack;
            const float gateRelease = responseMode == 0 && attackSideMode == 0 ? attack : release;
            const float threshold = settings.lowLevelThreshold;
            const LoudnessGateSide releaseSide { releaseSideMode, settings.gateReleaseMs, settings.gateReleaseHoldMs };
            const LoudnessGateSide attackSide { attackSideMode, settings.gateAttackMs, settings.gateAttackHoldMs };
            ballistics.attackSamples = Corvalen::applyGateTiming (st.gate, releaseSide, sampleRate, source, threshold,
                                                                  gateAttack, false, n);
            ballistics.releaseSamples = Corvalen::applyGateTiming (st.gate, attackSide, sampleRate, source, threshold,
                                                                   gateRelease, true, n);
        }

        // Gain kernel: the delayed main signal times the moving gain.
        const float rate = Corvalen::applyGainBallistics (st.kernel, input, out, n, g, target, limiter.maximumGainRate,
                                                          (double) ctx.streamPosition, ballistics, &ctx.rampCache);
        if (args.publish)
        {
            gainRampRate.store (rate, std::memory_order_relaxed);
            // Smooths half the remaining distance to the target. With c = 0.1, 4 dB left and an
            // old value of 1, the result is 0.2 + 0.9 = 1.1. The separate load and store rely on a
            // single publishing writer.
            const float c = gainSpreadCoefficient;
            gainSpread.store (0.5f * (target - g) * c + (1.0f - c) * gainSpread.load (std::memory_order_relaxed),
                              std::memory_order_relaxed);
        }

        // Gain reduction; a gain that ran away restarts the channel from 0 dB.
        float reduction = 0.0f;
        if (args.gainReduction != nullptr)
            reduction = Corvalen::updateGainReduction (*args.gainReduction, ch, target, g, limiter.offset);
        // Must come before the gain is stored in the channel state, or the next sub-block would
        // start from NaN or infinity and never recover. The reading is zeroed with it, as it came
        // from the same gain.
        if (! std::isfinite (g))
        {
            g = 0.0f;
            if (args.gainReduction != nullptr)
            {
                args.gainReduction->ensureChannels (ch + 1);
                args.gainReduction->values[(size_t) ch] = 0.0f;
            }
            if (args.publish)
                setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 0.0f);
        }
        else
        {
            if (args.gainReduction != nullptr)
                args.gainReduction->runningMaximumDb = std::max (reduction, args.gainReduction->runningMaximumDb);
            // The published parameter is the applied gain g, whereas the meter keeps the limiter's
            // share.
            if (args.publish)
                setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, g);
        }

        // Output type.
        if (args.outputType == 2)
        {
            PluginSampleLoops::subtract (input, out, n);
        }
        else if (args.outputType == 0 && ! bypass)
        {
            const Sample w = (Sample) wet;
            const Sample d = Sample (1) - w;
            PluginSampleLoops::mix (input, out, d, w, outputGain, n);
        }

        // Peak and meter come after the output type, so they measure the signal that is really
        // sent on, including mix and output gain.
        const Sample peak = PluginSampleLoops::peak (out, n, Sample (0));
        if (history.isRecording())
            pushPeak (ch, (float) peak);
        feedMeter (ctx.outputMeter.get(), ch, out, n);

        lowLevelAnywhere = lowLevelAnywhere || gains.lowLevelActive;
        if (history.isRecording())
            history.pushRollingValue (ch, { g, gains.base, gains.guarded, gains.guard.tailGuardActive,
                                            gains.guard.transientGuardActive, gains.lowLevelActive,
                                            gains.guard.percentile, gains.guard.percentileValid });
        st.gainDeltaDb = g;
        lastGain = g;
        if (vibe && std::isfinite (g))
        {
            // Measured from the gain before this sub-block, while the direction is updated from
            // the gain just reached.
            vibePhase = target - startGain;
            st.vibeDirection = Corvalen::updateVibeDirection (st.vibeDirection, g, target);
        }
        // Outside low-latency lookahead the schedule is dropped, so a stale target cannot come
        // back when the mode is switched on again.
        if (lowLatency && ! vibe && lookaheadMode != 0)
            scheduleNextTarget (ctx, args, ch, k, source, targetLoudness, g, guardLoudness, v);
        else
            st.clearScheduledTarget();
    }

    // C. After the channels.
    if (args.publish)
    {
        // The shown gain is that of the last channel processed.
        gainChangeDb.store (anyChannel ? lastGain : 0.0f, std::memory_order_relaxed);
        vibeCheckPhase.store (vibe ? vibePhase : 0.0f, std::memory_order_relaxed);
        if (! anyChannel)
            setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 0.0f);
    }
    // A vibe check moves the gain artificially, so nothing is learned from it. The source and
    // target learning flags also need the publishing context.
    if (! vibe)
        ctx.updateLearning (*this, history, settings, args.publish && settings.learnSource,
                            args.publish && settings.learnTarget, isParameterBatchActive(),
                            args.ownContext ? &publishedLearnContext : nullptr);

    // Replaces the provisional records with what happened: a source of -23 and a gain of 3 dB give
    // a target of -20. A NaN gain counts as 0, and an infinite one leaves the source unchanged.
    for (int t : loudnessTypeOrder)
        for (int c = 0; c < ctx.currentRecords.getChannelCount (t); ++c)
        {
            auto& current = ctx.currentRecords.getEntry (0, t, c);
            const auto& block = ctx.blockRecords.getEntry (ctx.historyIndex, t, c);
            const float src = block[args.sidechainActive ? MEASUREMENT_TYPE_NORMAL : MEASUREMENT_TYPE_SOURCE];
            float gain = c < (int) ctx.channels.size() ? ctx.channels[(size_t) c].gainDeltaDb : 0.0f;
            if (std::isnan (gain))
                gain = 0.0f;
            current[MEASUREMENT_TYPE_SOURCE] = src;
            current[MEASUREMENT_TYPE_TARGET] = std::isinf (gain) ? src : src + gain;
            // The output meter was fed only for the processed channels, so others keep minus
            // infinity.
            if (meterMeasures (ctx.detectorMeter.get(), t) && c < channels)
                current[MEASUREMENT_TYPE_OUTPUT] = readMeter (ctx.outputMeter.get(), c, t);
        }

    // An ARA target learns only in a Commit's measuring pass: the pass that applies the measured
    // value and the live playback after it keep what the Commit learned.
    const bool learning = ! isARATarget() || getLevelerFeature().exportMeasuring;
    // Skipped while low-level handling shaped a channel, as its gain would distort the measured
    // compensation.
    if (learning && settings.compensationLearn && ! lowLevelAnywhere && ctx.outputMeter != nullptr)
    {
        const float d = measureCompensationGainDeltaDb (*ctx.outputMeter, args.numOutputs);
        auto& learnState = getGlobalCorrectionLearnState();
        // Ignores changes below 0.01 dB: with 1.5 in use, 1.505 is dropped and 1.52 is adopted.
        // This spares the schedules from being cleared for tiny drifts.
        if (std::isfinite (d) && std::abs (d - learnState.liveGainDeltaDb) >= 0.01f)
        {
            learnState.liveGainDeltaDb = d;
            getProcessState().targetConfig.globalCorrectionGainDeltaDb = d;
            getProcessState().globalCorrectionConfig.gainDeltaDb = d;
            // The scheduled targets were computed with the old correction, so they must not be
            // used after it changes.
            ctx.clearScheduledTargets();
        }
    }
}

// Predicts the loudness ahead from its recent trend and stores the gain and guard state for the
// next sub-block. It runs after the kernel because the prediction starts from the gain just
// applied. Each early return leaves the schedule invalid, so the next sub-block computes its
// target live.
void Loudness::scheduleNextTarget (LoudnessContext& ctx, const ChannelStepArgs& args, int ch, int k, float source,
                                   float targetLoudness, float appliedGain, float guardLoudness, int lookaheadBlocks)
{
    LoudnessChannelState& st = ctx.channels[(size_t) ch];
    LearnContext& learn = ctx.learnContext;
    if (args.mainDiscontinuity || st.pendingJump)
    {
        // A trend from before a break would predict a signal that is no longer there.
        learn.resetChannel (ch);
        st.clearScheduledTarget();
        return;
    }

    const auto& settings = blockSettings;
    const int T = args.loudnessType;
    const int mode = settings.lookaheadMode;
    std::vector<float>& scratch = ctx.lookaheadScratch;
    float pD = source, pM = source;
    if (args.sidechainActive)
    {
        pD = scanLookahead (ctx, T, k, lookaheadBlocks, false, scratch);
        // In sidechain mode 3 the main prediction follows the detector.
        pM = settings.sidechainMode == 3 ? pD : scanLookahead (ctx, T, k, lookaheadBlocks, true, scratch);
    }
    if (args.bypass || ! std::isfinite (targetLoudness) || ! std::isfinite (pM))
    {
        // Only a missing main loudness discards the trend; bypass or a missing target merely drops
        // the schedule.
        if (! std::isfinite (pM))
            learn.resetChannel (ch);
        st.clearScheduledTarget();
        return;
    }

    auto& statistics = learn.trendStatistics;
    const float window = settings.loudnessWindowMs;
    // Both trends take in the current values before any prediction is made. The window is passed
    // in seconds, so 3000 ms becomes 3.
    statistics.update (statistics.sourceRecords, pM, window * 0.001f, ch);
    statistics.update (statistics.detectorRecords, pD, window * 0.001f, ch);
    // Builds a function from horizon to predicted loudness for one set of records. It holds
    // references, so it may be used only while this call runs.
    const auto predictor = [&] (const std::vector<LoudnessTrendRecord>& records)
    {
        return [&records, &statistics, ch, mode] (int horizon)
        {
            return statistics.predict (records, ch, std::max (horizon, 1), mode, Corvalen::lookaheadBandFactor,
                                       Corvalen::lookaheadChangeLimitDb);
        };
    };
    const int virtualBlocks = settings.virtualLookaheadBlocks;
    const float p = Corvalen::predictLookahead (mode, virtualBlocks, pM, predictor (statistics.sourceRecords), scratch);
    const auto& state = getProcessState();
    const auto& guardConfig = state.guardConfig;
    const bool guardActive = guardConfig.windowMs > 0.0f && (guardConfig.tailEnabled || guardConfig.transientEnabled);
    const float fastWindow = settings.fastGuardWindowMs;
    // The guard's own lookahead is extended along the source trend, starting from the guard
    // loudness that the live step scanned.
    const float f = guardActive ? Corvalen::predictGuardLookahead (true, fastWindow, mode, settings.virtualGuardLookaheadBlocks,
                                                                    guardLoudness, predictor (statistics.sourceRecords), scratch)
                                : minusInfinity;
    // The guard steps this copy. The live hold changes only if the next sub-block really takes the
    // schedule.
    st.scheduledGuardState = st.guardHold;
    if (! std::isfinite (p))
    {
        st.scheduledTarget = {};
        st.scheduledGuardState = {};
        st.scheduledTargetValid = false;
        return;
    }

    if (args.sidechainActive && std::isfinite (pD))
    {
        const auto detectorPrediction = predictor (statistics.detectorRecords);
        const auto values = [&] (int j)
        {
            // Index 0 means one block ahead, hence j + 1. Where the trend gives no prediction, the
            // current detector loudness fills in.
            const float predicted = detectorPrediction (j + 1);
            return std::isfinite (predicted) ? predicted : pD;
        };
        float first = 0.0f, second = 0.0f;
        Corvalen::evaluateLookaheadMode (mode, virtualBlocks, values, scratch, first, second);
        // pD may change only now, because the function above reads it by reference as its
        // fallback.
        pD = selectByLookaheadMode (first, second);
    }
    else if (! args.sidechainActive)
        pD = p;

    // Judges the predicted loudness against the gain just applied, as the live step will start
    // from that gain.
    const float t = learn.computeTargetGainDeltaDb (pD, p, appliedGain, state.targetConfig, k);
    LoudnessGuardResult record;
    record.baseTargetGainDeltaDb = record.guardedTargetGainDeltaDb = t;
    if (guardActive && history.getGuardHistograms() != nullptr)
        record = Corvalen::evaluateGuard (guardConfig, T, *history.getGuardHistograms(), st.scheduledGuardState, ch, t,
                                          appliedGain, f);
    const auto learned = learn.trendStatistics.getLearnedRange (k);
    const float rangeLow = settings.rangeLow;
    const float rangeHigh = settings.rangeHigh;
    // Low-level handling comes before the range, as in the live path. The live path clamps these
    // gains again, which changes nothing while the range stays the same.
    for (float* gain : { &record.baseTargetGainDeltaDb, &record.guardedTargetGainDeltaDb })
        *gain = clampToRange (Corvalen::applyLowLevelTargetGainDeltaDb (learned, *gain, p, appliedGain,
                                                                        state.targetConfig.secondary,
                                                                        state.lowLevelConfig, false),
                              rangeLow, rangeHigh);
    st.scheduledTarget = record;
    st.scheduledTargetValid = true;
}

// The template is defined in a source file, so other units can link only to the sample types
// instantiated here.
template void Loudness::levelSubBlock<float> (LoudnessContext&, const ChannelStepArgs&);
template void Loudness::levelSubBlock<double> (LoudnessContext&, const ChannelStepArgs&);
