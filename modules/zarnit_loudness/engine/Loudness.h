#pragma once

#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_common/params/PluginPlaybackState.h"
#include "zarnit_common/params/PluginSharedLock.h"
#include "zarnit_loudness/engine/leveler/CorvalenFeature.h"
#include "zarnit_loudness/engine/leveler/LearnContext.h"
#include "zarnit_loudness/engine/leveler/LevelerStaticCurve.h"
#include "zarnit_loudness/engine/LockedValue.h"
#include "zarnit_loudness/engine/LoudnessBlockSettings.h"
#include "zarnit_loudness/engine/LoudnessContext.h"
#include "zarnit_loudness/engine/leveler/LoudnessGainReduction.h"
#include "zarnit_loudness/engine/LoudnessListener.h"
#include "zarnit_loudness/engine/leveler/LoudnessLookaheadScan.h"
#include "zarnit_loudness/engine/analysis/LoudnessOptimizationState.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/engine/analysis/LoudnessSnapshots.h"
#include "zarnit_loudness/engine/LoudnessThemeColourTarget.h"
#include "zarnit_loudness/metering/LoudnessDistribution.h"
#include "zarnit_loudness/metering/LoudnessHistory.h"
#include "zarnit_loudness/metering/LoudnessHistoryLengthWorker.h"
#include "zarnit_loudness/metering/LoudnessMeasurementRecord.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"
#include "zarnit_loudness/presets/LoudnessPresets.h"
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

class LoudnessAudioProcessor;

// The leveling engine: owns the parameter store, the processing context of the live stream,
// the measurement histories, the snapshots and the listener list, and joins the process-wide
// settings. Builds and runs without any GUI module; an editor hands it a theme colour target.
//
// Locks: the context lock (the mutex of `context`), timelineLock, historyLock and snapshotLock,
// taken in that order when more than one is held. Listeners are notified only after every
// engine mutex has been released.
class Loudness : public PluginParamsListener,
                 public LoudnessGlobals,
                 public LoudnessParams,
                 public LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>,
                 public LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>,
                 public PluginPlaybackState,
                 public LoudnessOptimizationState,
                 public CorvalenFeature,
                 public LoudnessHistorySource
{
public:
    using ContextHolder = LockedValue<LoudnessContext>;

    Loudness();
    ~Loudness() override;

    // Whether the gain jumps instead of ramping after a context reset and after a discontinuity.
    virtual bool jumpOnReset() const { return true; }
    virtual bool jumpOnDiscontinuity() const { return false; }

    // Listeners (not owned). The same listener added twice is notified twice; remove drops all.
    void addListener (LoudnessListener* listener);
    void removeListener (LoudnessListener* listener);
    // How many entries of the list are this listener (0 when it does not listen).
    int countListenerEntries (const LoudnessListener* listener) const;
    void notifyParametersChanged();
    void notifyStateChanged();

    // States; listeners hear of every change of value (old, new).
    void setPlaybackState (int state) override;
    void setOptimizationState (int state) override;
    void cancelOptimization() override;
    void waitForOptimization() override;
    void finishOptimization() override;
    void startOptimization() override;

    // Waits, at most `bound`, until a history length change made by a parameter is installed
    // (readers see the old length until then); true when none is pending.
    bool settleHistoryLength (std::chrono::milliseconds bound) { return historyLengthWorker.waitUntilSettled (bound); }

    // An engine derived from this one calls this first in its destructor: the worker calls this
    // engine's history source through its virtual functions, which must not overlap the
    // destruction of a derived part.
    void stopHistoryLengthWorker() { historyLengthWorker.stop(); }

    // Whole-file analysis and percentile optimisation (LoudnessFileAnalysis.cpp,
    // LoudnessOptimization.cpp); the callback gets the progress in [0, 1] and returns false to
    // cancel. A thread count of 0 means one per hardware thread.
    bool analyzeFile (const juce::AudioBuffer<float>& file, std::function<bool (float)> progress, int workers = 0);
    bool startOptimizing (bool wait, bool parallel, std::function<bool (float)> progress, int threads = 0);
    // B + seconds x rate, rounded up to a multiple of B samples.
    static int roundUpToBlockMultiple (double seconds, double sampleRate, int blockSize);

    // Parameter batches: the outermost begin waits for a block in progress; an unmatched end
    // leaves the depth at 0. While a batch is open the leveler skips its learn-history update.
    void beginParameterBatch() override;
    void endParameterBatch() override;
    bool isParameterBatchActive() const noexcept { return parameterBatchDepth.load() > 0; }

    // Resets every parameter (keep returns true for the ones that keep their value), with the
    // will/did notifications around it.
    void resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags) override;
    void resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags, PluginParamKeepPredicate keep) override;

    CorvalenFeature& getLevelerFeature() noexcept { return *this; }
    // Refreshes the leveler feature's process state from the parameters.
    void updateFromParams();
    // The parameter values that refresh reads (lock-free reads; any thread).
    ParameterValues readLevelerParameterValues() const;
    // The leveler's static curve for drawing on any thread: its configuration from the
    // parameters, the live stream's learned range copied under the context lock when no block
    // holds it (else the curve keeps the range it had, so a frame never waits for the audio
    // thread). Writes nothing of the engine; false when the range could not be refreshed.
    bool readLevelerCurve (LevelerStaticCurve& curve);
    // The live stream's learned source windows as (centre, width): one per channel into
    // windows[0 .. channelCount - 1] (the all-channel window for a channel the learn state has no
    // entry for) and the all-channel one, copied under the context lock when no block holds it;
    // otherwise everything is left as it was and the result is false. Any thread; allocation-free.
    bool readLearnedSourceWindows (LevelerLearnedRange* windows, int channelCount, LevelerLearnedRange& overall);

    // Queries.
    int getMeterChannelCount (int loudnessType) const;
    void getSourceRangeFromHistograms (float& low, float& high, float fraction, int option, int loudnessType,
                                       int channel);
    // The live context's output and detector meters, looked up under the context lock (null
    // before the first preparation). A meter lives until the next rebuild of the context.
    LoudnessMeter* getOutputMeter();
    LoudnessMeter* getDetectorMeter();
    float getEffectiveCompensationGainDeltaDb();
    float compressLoudness (float detectorLoudness, float mainLoudness, const void* unused = nullptr,
                            float currentGain = 0.0f, int channel = 0);
    void applyThresholdLink();
    bool isNormalOutput() const;
    void updateDistributionRanges (int loudnessType);

    // Range presets of the control pages (kinds of LoudnessGlobals::RangePresetKind): apply an
    // entry to the parameters, and the 1-based index of the first entry that matches them (0:
    // none). Message thread.
    void applyRangePreset (const juce::var& entry, int kind);
    int findRangePresetIndex (int kind);

    // Snapshot menu operations (message thread). The choosers belong to the editor, which hands
    // the chosen file over. Export and import report a file that cannot be written or does not
    // fit the live histograms; import and copy switch the target type's snapshot on first.
    juce::Result exportSnapshotToFile (int measurementType, const juce::File& file);
    juce::Result importSnapshotFromFile (int measurementType, const juce::File& file);
    void copySnapshot (int fromMeasurementType, int toMeasurementType);
    bool manualVisualRange = false; // the visual range is the user's own
    // The parameters the target-distribution fit of an analysis reads.
    LoudnessDistributionSettings getDistributionSettings() const;

    // Preparation for a format (message or host prepare thread). The latency listeners hear
    // of is getLatencySamples(). The history has the lengths the parameters give when it returns.
    // False, with a logged reason and nothing changed, for a rate the meters cannot measure
    // (outside minSampleRate..maxSampleRate) or a layout whose buffers would exceed maxEngineBytes.
    bool prepare (double sampleRate, int maxBlockSize, int numInputs, int numOutputs);
    static constexpr double minSampleRate = 16.0, maxSampleRate = 2822400.0;
    static constexpr int64_t maxEngineBytes = int64_t { 2 } << 30;
    // What one engine holds for the layout, roughly: the meters' kept audio grows with channels x
    // rate, the histories and histograms with the channels.
    static int64_t estimateEngineBytes (double sampleRate, int channels) noexcept;
    static juce::Result checkFormat (double sampleRate, int channels);
    // The channel counts of the last reconfiguration; any thread.
    int getPreparedInputCount() const noexcept { return preparedInputs.load(); }
    int getPreparedOutputCount() const noexcept { return preparedOutputs.load(); }
    void reconfigure (int numInputs, int numOutputs, double sampleRate, bool force);
    void requestReconfigure (bool force);
    void setChannelSet (std::optional<juce::AudioChannelSet> set);
    // Any thread: the layout is copied under its own mutex, held only for the copy.
    std::optional<juce::AudioChannelSet> getChannelSet() const
    {
        const std::scoped_lock lock (channelSetMutex);
        return channelSet;
    }
    juce::String getChannelName (int index) const;
    void rebuildMeters();
    // Restarts a stream context (the engine's own or one of a file job or test) from its start.
    void channelFeedStart (ContextHolder& holder);
    // Reported latency: the processing latency (plus extra) with delayCompensation on, else 0.
    int getLatencySamples();
    // The processing latency itself, whatever delayCompensation says.
    int getProcessingLatencySamples();
    int getMaxBlockSize() const noexcept { return maxBlockSize.load(); }

    // One block of audio. mainOut may share its channels with mainIn. publish false advances
    // the context without moving any published value, parameter or counter. Never allocates in
    // steady state.
    void process (ContextHolder& holder, bool publish, int numInputs, int numOutputs,
                  const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>& detectorIn,
                  juce::AudioBuffer<float>& mainOut, int64_t position, bool bypass);
    void process (ContextHolder& holder, bool publish, int numInputs, int numOutputs,
                  const juce::AudioBuffer<double>& mainIn, const juce::AudioBuffer<double>& detectorIn,
                  juce::AudioBuffer<double>& mainOut, int64_t position, bool bypass);

    ContextHolder& getContextHolder() noexcept { return context; }

    // Published results of the latest publishing block (any thread; relaxed reads).
    float getGainChangeDb() const noexcept { return gainChangeDb.load (std::memory_order_relaxed); }
    float getLatestGainDeltaDb() const noexcept { return getGainChangeDb(); }
    float getDisplayedLimiterCeiling() const noexcept { return displayedLimiterCeiling.load (std::memory_order_relaxed); }
    float getGainRampRate() const noexcept { return gainRampRate.load (std::memory_order_relaxed); }
    float getGainSpread() const noexcept { return gainSpread.load (std::memory_order_relaxed); }
    float getOutputPeakDb() const noexcept { return outputPeakDb.load (std::memory_order_relaxed); }
    float getPeakLatestDb() const noexcept { return getOutputPeakDb(); }
    float getOutputPeakHoldDb() const noexcept { return outputPeakHoldDb.load (std::memory_order_relaxed); }
    uint64_t getProcessedSampleCount() const noexcept { return getProcessedSamples(); }
    // The gain spread under the name the editor's shader uniforms know it by.
    float getSmoothedHalfRange() const noexcept { return getGainSpread(); }
    // The vibe check's phase: how far the latest block's gain had to go to where the check
    // drives it, negative while the gain is driven down (the attack phase); 0 with the check off.
    float getVibeCheckPhase() const noexcept { return vibeCheckPhase.load (std::memory_order_relaxed); }
    // The live stream's buffering after its latest block: the look-ahead delay, the host block
    // and the samples waiting in the main buffer (each read on its own).
    struct BufferCounts
    {
        int delaySamples = 0, hostSamples = 0, waitingSamples = 0;
    };
    BufferCounts getBufferCounts() const noexcept
    {
        return { bufferDelaySamples.load (std::memory_order_relaxed), bufferHostSamples.load (std::memory_order_relaxed),
                 bufferWaitingSamples.load (std::memory_order_relaxed) };
    }

    // The sidechain input does not drive the gain: the gain is derived from the main input.
    bool derivesGainFromInput() const { return ! isSidechainEnabled(); }

    // The editor's (or standalone application's) look-and-feel manager; null without one.
    void setThemeColourTarget (LoudnessThemeColourTarget* target) noexcept { themeColourTarget = target; }
    LoudnessThemeColourTarget* getThemeColourTarget() const noexcept { return themeColourTarget; }

    // The engine's reactions to its own parameter changes (LoudnessEngineParameterChanges.cpp).
    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override;

    // LoudnessHistorySource
    int historyBlockSize() const override;
    double historySampleRate() const override;
    int historyChannelCount() const override;
    int historyLengthSamples() const override;
    float guardWindowMs() const override;
    int activeLoudnessType() const override;
    bool histogramHold() const override;
    bool companionWanted() const override;
    bool renderActive() const override;
    double timeMs() const override;

    // The 12-entry loudness-type order of every per-type loop.
    static constexpr int loudnessTypeOrder[12] = { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };

    // Horizon of the record rings: the look-ahead (plus attack) budget in whole blocks, plus one.
    int getLookaheadBlockCount() const;
    // Look-ahead blocks of a measurement window; 0 without a look-ahead budget.
    int getLookaheadBlocks (float windowMs) const;

    // Set only in the engines of ARA targets (their own and those of committed re-renders):
    // switching compensationLearn then neither changes isNormalOutput nor re-windows the
    // running measurements.
    void setARATarget (bool isTarget) noexcept { araTarget.store (isTarget); }
    bool isARATarget() const noexcept { return araTarget.load(); }

#if ZARNIT_ARA_BUILD
    // ARA build (engine/ara/LoudnessEngineARA.cpp). One target engine serves the target's
    // analysis, its renders and the live playback of several processors.

    // The processor whose parameters, editor and host parameters follow this engine (not owned;
    // null while none shows it). Any thread.
    LoudnessAudioProcessor* getProcessor() const noexcept { return processor.load(); }
    void setProcessor (LoudnessAudioProcessor* newProcessor) noexcept { processor.store (newProcessor); }

    // Takes (restores) a checkpoint of the four histogram sets a render may change: the
    // history's loudness and delta histograms and the guard and learn histograms of the running
    // measurement the history is bound to. Restoring puts back only what changed since, and
    // leaves a set alone that was rebuilt meanwhile (other channel count or generation). Under
    // the history lock; allocates.
    void checkpointHistograms();
    void restoreHistogramCheckpoint();

    // Readies a side context (a playback state's own) to level from samplePosition on: synced
    // with the main context, fresh running windows like the main ones holding the main
    // measurement's checkpoints, and, once an analysis exists, the windows filled with the
    // timeline values of the blocks before the position. Never for the main context. Takes
    // the context lock, the side context's lock, the timeline lock and the history lock, in
    // that order.
    void prepareSideContext (ContextHolder& side, int64_t samplePosition);
    // Brings a context in line with the main one under both context locks (nothing for the main
    // context itself).
    void applyStateLocked (ContextHolder& holder);
    // The same, then the context forgets what it learned (the main context also its published
    // copy).
    void resetContextLearnState (ContextHolder& holder);
    // The main context's lock when holder is a side context; an empty lock for the main
    // context, whose own lock the caller takes.
    std::unique_lock<std::mutex> lockContext (ContextHolder& holder);

    // Engine blocks in a sample count (nearest, halves away from zero); 0 for -1.
    int samplesToBlocks (int64_t samples) const noexcept;
    // Takes over another engine's state (or, without one, re-announces only values the ranges
    // clamp): every parameter keeps its own value and is announced where it differs from the
    // other's, latency parameters first; the non-parameter state, the playback and the
    // optimisation state are copied; one state change is announced. The attaching thread,
    // before this engine processes audio.
    void adoptEngineStateFrom (const Loudness* other);
    // An analysis exists (optimisation state above 2).
    bool isAnalyzed() const noexcept { return getOptimizationState() > OPTIMIZATION_ANALYZING; }
#endif

    // Flags the file jobs and the processor set.
    std::atomic<bool> passThrough { false };
    std::atomic<int32_t> parameterBatchDepth { 0 };
    std::atomic<bool> renderActivated { false }; // a file job drives the engine offline
    std::atomic<bool> editorOpen { true };
    std::atomic<bool> exportRendering { false }; // the history holds its queued updates
    // The input has ended (blocks past the end of a file): sub-blocks apply only the output gain.
    std::atomic<bool> endOfInput { false };
    std::atomic<int64_t> configGeneration { 1 };
    std::atomic<bool> fileAnalysisRunning { false }; // live blocks leave the file timeline alone
    // Host blocks waiting for the timeline and history locks. A file analysis takes those locks
    // thousands of times a second; it gives way while a block waits, which the mutex, being
    // unfair, would not do for it.
    std::atomic<int> processWaitingForLocks { 0 };
    // The history lock for a thread that takes it many times in a row (the editor's frames): a
    // block waiting for the locks goes first, for up to giveWayLimit. Without that, the woken
    // block finds the lock taken again and waits hold after hold.
    std::unique_lock<PluginPriorityMutex> lockHistoryAfterWaitingBlocks();
    static constexpr std::chrono::microseconds giveWayLimit { 500 };

    ContextHolder context; // the live stream; its mutex is the context lock
    std::mutex timelineLock;
    LoudnessTimeline timeline;
    PluginPriorityMutex historyLock;
    LoudnessHistory history { *this, this, nullptr };
    // Makes the parameter changes' history preparations; once the engine is prepared a new history
    // length is installed by its own thread a while after the change (settleHistoryLength waits
    // for it), and by the next prepare at the latest.
    LoudnessHistoryLengthWorker historyLengthWorker { history, historyLock };
    std::mutex snapshotLock;
    LoudnessSnapshots snapshots;
    LearnContext publishedLearnContext;
    LoudnessGainReductionMeter gainReductionMeter;
    LoudnessMeasurementRecord measurementRecords[2];
    // Lowers low and raises high to the Source histogram's percentile bounds at the two
    // fractions, under historyLock.
    void widenSourceRange (float& low, float& high, float lowFraction, float highFraction, int loudnessType, int channel);

private:
    template <typename> friend struct LoudnessFifos;
    friend class LoudnessFileAnalysis;
    friend class LoudnessOptimization;

    // What the pipeline hands the per-channel leveler step for one sub-block.
    struct ChannelStepArgs
    {
        int loudnessType = 0;
        int numInputs = 0;
        int numOutputs = 0;
        int blockSize = 0;
        int horizon = 1;
        int outputType = 0;
        bool sidechainActive = false;
        bool mainDiscontinuity = false;
        bool bypass = false;
        bool publish = false;
        bool ownContext = false;
        LoudnessGainReductionMeter* gainReduction = nullptr;
    };

    template <typename Sample>
    void processBlock (ContextHolder& holder, bool publish, int numInputs, int numOutputs,
                       const juce::AudioBuffer<Sample>& mainIn, const juce::AudioBuffer<Sample>& detectorIn,
                       juce::AudioBuffer<Sample>& mainOut, int64_t position, bool bypass);
    template <typename Sample>
    void levelSubBlock (LoudnessContext& ctx, const ChannelStepArgs& args);
    template <typename Sample>
    void gainOnlySubBlock (LoudnessContext& ctx, int numInputs, int numOutputs, int n, bool recording);
    // Low-latency timing: predicts the next sub-block's target from the trend records.
    void scheduleNextTarget (LoudnessContext& ctx, const ChannelStepArgs& args, int ch, int k, float source,
                             float targetLoudness, float appliedGain, float guardLoudness, int lookaheadBlocks);
    void computeLevelerTarget (LoudnessContext& ctx, int channel, int loudnessType, float detectorLoudness,
                               float mainLoudness, bool discontinuity, bool bypassed);
    // The record and history feed of one sub-block; levelled is false for a sub-block that only
    // had the output gain applied (past the end of the input).
    void feedHistory (LoudnessContext& ctx, int blockIndex, bool publish, bool playingOffline, bool deltaRaster,
                      int currentType, bool levelled);
    int getHistoryUpdateMode (int blockIndex) const;
    // An output block's peak (linear) into the history's peak-hold window of the channel.
    void pushPeak (int channel, float peak);

    LoudnessScanDescriptor liveScan (const LoudnessContext& ctx, const LoudnessTimeline& records) const;
    float scanLookahead (const LoudnessContext& ctx, int loudnessType, int channel, int blocks, bool secondColumn,
                         std::vector<float>& scratch) const;
    float scanGuardLookahead (const LoudnessContext& ctx, int loudnessType, int channel, bool secondColumn,
                              std::vector<float>& scratch) const;

    // The parameter values of the block that starts (LoudnessBlockSettings.cpp).
    LoudnessBlockSettings readBlockSettings() const;

    void syncContext (LoudnessContext& ctx);
    LoudnessContextEngine makeContextEngine();
    // The context's channel re-preparation with its meters, channel states and range tables.
    void rebuildContext (LoudnessContext& ctx, LoudnessContext::MeterSet adopt = {});
    void resizeRangeTables (int channels);
    // Whether the context already runs with exactly this format (meters prepared, same rate,
    // block sizes and channel counts). With the context lock held.
    bool isPreparedFor (const LoudnessContext& ctx, double sampleRate, int newMaxBlockSize, int numInputs, int numOutputs) const;
    // With the context lock held; returns whether a rebuild happened and the latency to announce.
    bool reconfigureLocked (std::unique_lock<std::mutex>& lock, int numInputs, int numOutputs, double sampleRate,
                            bool force, int& latency);
    void clearParamContextAfterStartup();

    template <typename Call>
    void broadcast (Call&& call);

    std::future<void> optimizationTask; // guarded by timelineLock
    mutable PluginSharedLock listenerLock;
    std::list<LoudnessListener*> listeners;
    LoudnessThemeColourTarget* themeColourTarget = nullptr;
    // Written by whichever thread prepares the engine (a target's task, the message thread) and
    // read by the editor's timer, so every access outside setChannelSet's own thread is guarded.
    mutable std::mutex channelSetMutex;
    std::optional<juce::AudioChannelSet> channelSet;
    std::atomic<int> preparedInputs { 0 }, preparedOutputs { 0 };
    // Written by prepare (the host's thread) and read by an ARA attach on the message thread.
    std::atomic<int> maxBlockSize { 0 };
    int builtBudget = -1; // look-ahead budget the live context was built for
    const std::chrono::steady_clock::time_point constructedAt;

    // Published results.
    std::atomic<float> gainChangeDb;
    std::atomic<float> displayedLimiterCeiling;
    std::atomic<float> gainRampRate { 0.0f };
    std::atomic<float> gainSpread { 0.0f };
    std::atomic<float> outputPeakDb;
    std::atomic<float> outputPeakHoldDb;
    std::atomic<float> vibeCheckPhase { 0.0f };
    std::atomic<int> bufferDelaySamples { 0 }, bufferHostSamples { 0 }, bufferWaitingSamples { 0 };
    const float gainSpreadCoefficient = 0.2f;
    // Per-call pointer lists of the output stage; grown only when the channel count grows.
    std::vector<const float*> outputPointers, monitorPointers;
    std::vector<const double*> outputPointersDouble, monitorPointersDouble;
    std::vector<float*> hostPointers;
    std::vector<double*> hostPointersDouble;
    std::vector<float> silence;
    std::vector<double> silenceDouble;
    std::vector<float> latestPeakDb; // newest sub-block peak per output channel
    // The clock read once per block for the history's time stamps (NaN outside a block).
    double blockTimeMs = std::numeric_limits<double>::quiet_NaN();
    // The settings of the block in progress; written and read under the context lock.
    LoudnessBlockSettings blockSettings;
    std::atomic<bool> araTarget { false };
#if ZARNIT_ARA_BUILD
    std::atomic<LoudnessAudioProcessor*> processor { nullptr };
    // loudness, delta, guard, learn; guarded by historyLock.
    std::array<LoudnessHistogramCheckpoint, 4> histogramCheckpoints;
    std::array<LoudnessHistograms*, 4> getCheckpointedSets();
#endif
};

template <typename Call>
void Loudness::broadcast (Call&& call)
{
    listenerLock.lockShared();
    struct Unlock
    {
        PluginSharedLock& lock;
        ~Unlock() { lock.unlockShared(); }
    } unlock { listenerLock };
    for (LoudnessListener* listener : listeners)
        call (*listener);
}
