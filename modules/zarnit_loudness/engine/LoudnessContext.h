#pragma once

#include "zarnit_common/dsp/PluginRunningExtremum.h"
#include "zarnit_common/params/PluginPriorityMutex.h"
#include "zarnit_loudness/engine/LoudnessBlockSettings.h"
#include "zarnit_loudness/engine/leveler/LearnContext.h"
#include "zarnit_loudness/engine/leveler/LoudnessChannelState.h"
#include "zarnit_loudness/engine/leveler/LoudnessLimiterLookahead.h"
#include "zarnit_loudness/engine/leveler/LoudnessMonitorStage.h"
#include "zarnit_loudness/engine/leveler/LoudnessRampProcessor.h"
#include "zarnit_loudness/engine/LoudnessSampleFifo.h"
#include "zarnit_loudness/metering/DetectorEqSettings.h"
#include "zarnit_loudness/metering/DetectorEqSmoother.h"
#include "zarnit_loudness/metering/DetectorEqState.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"
#include "zarnit_loudness/metering/LoudnessWindowedHistograms.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LoudnessHistory;
class LoudnessParams;

// Counters the engine bumps to ask every processing context for a reset; a context applies
// each reset whose stamp differs from the engine's at its next synchronisation.
struct LoudnessResetStamps
{
    uint64_t configuration = 0;
    uint64_t learnReset = 0;
    uint64_t levelerReset = 0;
    uint64_t historyReset = 0;
    uint64_t scheduledTargetReset = 0;

    bool operator== (const LoudnessResetStamps&) const = default;
};

// What a context takes from its engine while it is built and reset: the parameters, the
// engine's prepared maximum block length and channel layout, its answer to jumpOnReset, and the
// loudness history with its lock (both null when there is no history to bind).
struct LoudnessContextEngine
{
    const LoudnessParams& params;
    int maxBlockSize = 0;
    bool jumpOnReset = true;
    std::optional<juce::AudioChannelSet> channelLayout;
    LoudnessHistory* history = nullptr;
    PluginPriorityMutex* historyLock = nullptr;
};

// The detector-EQ smoothing of the meters and the detector monitor of the output stage.
struct LoudnessDetectorEqBlock
{
    DetectorEqSmoother smoother;
    int monitorChannels = 0;
    double monitorSampleRate = 0.0;
    int monitorBlockSize = 0;
    DetectorEqState monitorEq;
    LoudnessMonitorStage monitor;
    // A delayed copy of the detector input for the monitor.
    LoudnessSampleFifo<float> monitorFifo;
    LoudnessSampleFifo<double> monitorFifoDouble;
};

// Everything the leveler needs to process one stream. The engine owns one behind its context
// lock and is the master of its configuration; file analysis, optimisation passes and the
// self-tests keep further contexts and bring them in line through sync(). Every operation runs
// under the lock that guards the context; building and resetting allocate, the per-block
// pipeline does not.
class LoudnessContext
{
public:
    // The five meters in the order they are (re)built and adopted.
    enum MeterSlot
    {
        detectorMeterSlot,
        mainMeterSlot,
        outputMeterSlot,
        guardMainMeterSlot,
        guardDetectorMeterSlot,
        meterSlotCount
    };
    using MeterSet = std::array<std::unique_ptr<LoudnessMeter>, meterSlotCount>;

    bool jumpPending = false;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t delaySamples = 0;   // look-ahead delay of the main signal
    int32_t latencySamples = 0; // the output starts this many samples late
    int32_t extraLatency = 0;   // added to the reported latency
    int32_t mainFill = 0;
    int32_t recordIndex = 0;
    int32_t historyIndex = 0;
    uint64_t subBlockCount = 0;
    int32_t timelineBlock = -1; // -1 for a live stream, else the file timeline block being rendered
    uint64_t streamPosition = 0;
    int64_t seenConfigGeneration = 0; // the engine's configuration generation at the last re-window
    LoudnessResetStamps stamps;
    int32_t mainMeterLag = 0;

    LoudnessSampleFifo<float> mainFifo, detectorFifo, outputFifo;
    LoudnessSampleFifo<double> mainFifoDouble, detectorFifoDouble, outputFifoDouble;

    std::vector<LoudnessChannelState> channels;
    LoudnessTimeline currentRecords;

    std::unique_ptr<LoudnessMeter> mainMeter;     // the main input, while a sidechain drives the detector
    std::unique_ptr<LoudnessMeter> detectorMeter;
    std::unique_ptr<LoudnessMeter> outputMeter;
    std::unique_ptr<LoudnessMeter> guardMainMeter;
    std::unique_ptr<LoudnessMeter> guardDetectorMeter;

    std::vector<float> lookaheadScratch;
    // The amplitudes of the latest gain ramp, for the next channel of the sub-block.
    LoudnessGainRampCache rampCache;
    LoudnessLimiterRecord limiter;
    PluginRunningExtremum limiterWindow;
    LoudnessRampProcessor rampProcessor;

    LoudnessTimeline blockRecords;
    LoudnessTimeline guardRecords;
    LearnContext learnContext;
    LoudnessWindowedHistogramSets windowedHistograms;
    LoudnessDetectorEqBlock detectorEq;

    LoudnessContext();
    ~LoudnessContext();
    LoudnessContext (const LoudnessContext&) = delete;
    LoudnessContext& operator= (const LoudnessContext&) = delete;

    std::unique_ptr<LoudnessMeter>& meter (MeterSlot slot) noexcept;
    const LoudnessMeter* meter (MeterSlot slot) const noexcept { return const_cast<LoudnessContext*> (this)->meter (slot).get(); }

    // Brings this context in line with the engine's own (`master`): applies each reset whose
    // stamp differs, rebuilds on a new configuration stamp, then takes the master's stamps.
    // Nothing when this is the master. Takes the history lock for the rebuild.
    void sync (const LoudnessContext& master, const LoudnessContextEngine& engine);

    // Recreates channel states and sizes; a meter given in `adopt` replaces the present one,
    // others are created when missing and prepared when their format changed (reset as well
    // with adaptiveStartup on).
    void rebuild (const LoudnessContextEngine& engine, MeterSet adopt = {});

    // Sizes the FIFOs for sub-blocks of blockSize samples (0: the main FIFO's current one) and
    // pre-fills the output and monitor FIFOs with latencySamples of silence.
    void prepareBuffers (const LoudnessContextEngine& engine, int blockSize = 0);

    // Prepares the detector-EQ monitor (a block size below 1 takes maxBlockSize, else
    // engineBlockSize) and resets the smoother; nothing without a rate or channels.
    void prepareMonitor (int channelCount, double sampleRate, int blockSize, int maxBlockSize, int engineBlockSize);

    // Forgets what was learned and every channel's scheduled target; also the published copy
    // of the learn context when given (the engine's own context).
    void resetLearnState (LearnContext* published = nullptr);
    // Trend records, guard holds and scheduled targets; with a history also its guard
    // histograms, under historyLock.
    void resetLeveler (LoudnessHistory* history = nullptr, PluginPriorityMutex* historyLock = nullptr);
    void clearScheduledTargets() noexcept;

    // The engine's resets: each resets this (master) context and bumps the stamp that makes the
    // other contexts follow.
    void resetLearnStatistics (LearnContext* published);
    void resetScheduledTargets() noexcept;
    void resetLevelerState (bool alsoHistory, LoudnessHistory* history, PluginPriorityMutex* historyLock);

    // One block of range learning from the history's learn histograms (the caller holds the
    // history lock); writes the learned display ranges through the parameters.
    void updateLearning (LoudnessParams& params, LoudnessHistory& history, bool learnSource, bool learnTarget,
                         bool parameterBatchActive, LearnContext* published);
    // The same with the parameter values it reads taken beforehand (the block's settings).
    void updateLearning (LoudnessParams& params, LoudnessHistory& history, const LoudnessBlockSettings& settings,
                         bool learnSource, bool learnTarget, bool parameterBatchActive, LearnContext* published);

    // One smoothing step of the detector-EQ settings towards the parameters (`target` receives
    // them); returns the smoothed settings.
    const DetectorEqSettings& updateDetectorEqSettings (DetectorEqSettings& target, const LoudnessParams& params);

    // LoudnessMeter::prepare with the engine's rate, block size, gain-correction flag and layout.
    static void prepareMeter (LoudnessMeter& meter, int channelCount, int loudnessType, const LoudnessContextEngine& engine);
    // Contour, windows (scaled by ratio), adaptive settings and detector EQ of a meter.
    static void configureMeterWindows (LoudnessMeter& meter, const DetectorEqSettings& settings, float ratio,
                                       const LoudnessParams& params);
    static DetectorEqSettings makeDetectorEqSettings (const LoudnessParams& params);

#if ZARNIT_ARA_BUILD
    // A side context's measurement made like the main one (engine/ara/LoudnessEngineARA.cpp):
    // fresh windows and histograms of the main sets' type and window lengths for channelCount
    // channels, the histograms then holding what the checkpoints of the main sets hold.
    static void adoptMeasurementState (const LoudnessWindowedHistogramSets& main, LoudnessWindowedHistogramSets& side,
                                       int channelCount, Loudness* engine, const LoudnessHistogramCheckpoint& guardCheckpoint,
                                       const LoudnessHistogramCheckpoint& learnCheckpoint);
#endif

    // How the pipeline writes the history for a block: 0 none, 1 analysing while playing,
    // 2 optimised while playing, 3 test mode.
    static int getHistoryUpdateMode (int blockIndex, bool renderActive, int optimizationState, int playbackState,
                                     bool testMode) noexcept;
};
