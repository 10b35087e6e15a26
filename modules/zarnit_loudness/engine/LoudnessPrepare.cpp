/*
 * Brings the engine into a state that fits the host's sample rate, block size and channel counts,
 * and starts meters and history afresh when that format changes. A preparation checks the format,
 * rebuilds the master context under its lock if needed, then passes through reconfigure, which
 * resizes the buffers and tells listeners once the lock is released. Configuration stamps on the
 * master tell other contexts that they must rebuild as well. Where locks nest, the context mutex
 * comes first, then the timeline and history locks, then the snapshot lock.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "zarnit_common/platform/PluginCommandLine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Empties the file timeline for a channel layout. Host blocks append to it on the audio thread
// only in the product's test mode and while played audio is analysed: only then does it get the
// room to grow without reallocating there. Otherwise it holds nothing until a file analysis
// sizes it for the file, off the audio thread.
void prepareFileTimeline (LoudnessTimeline& timeline, int channels, bool hostBlocksAppend)
{
    if (hostBlocksAppend)
        timeline.resize (channels);
    else if (! timeline.initialize (channels, 0))
        timeline.clear();
}
} // namespace

LoudnessContextEngine Loudness::makeContextEngine()
{
    // History and its lock go in by address, so a context built from this works on the engine's
    // one history and not on a copy.
    return LoudnessContextEngine { *this, maxBlockSize, jumpOnReset(), getChannelSet(), &history, &historyLock };
}

void Loudness::resizeRangeTables (int channels)
{
    // A negative count would turn into a huge size in the cast. The three tables share one length,
    // so a channel index valid in one is valid in the others.
    const auto size = (size_t) std::max (channels, 0);
    measuredRanges.resize (size);
    distributionBounds.resize (size);
    distributionShape.resize (size);
}

// Meters come from two sources: a slot filled in adopt replaces the context's meter, while a slot
// left empty there keeps the existing meter, prepared again in place. The caller must hold the
// lock that guards ctx.
void Loudness::rebuildContext (LoudnessContext& ctx, LoudnessContext::MeterSet adopt)
{
    const auto engine = makeContextEngine();
    // Every rebuild starts the meters afresh (preparing a meter clears its states), so that a
    // stream fed again from its start measures exactly as the first time.
    for (int slot = 0; slot < LoudnessContext::meterSlotCount; ++slot)
        if (auto& meter = ctx.meter ((LoudnessContext::MeterSlot) slot); meter != nullptr && adopt[(size_t) slot] == nullptr)
            LoudnessContext::prepareMeter (*meter, ctx.numInputs, getLoudnessType(), engine);
    // Has to follow the loop, which still looks at adopt; after the move its slots can no longer
    // be tested.
    ctx.rebuild (engine, std::move (adopt));
    // The range tables and the published learn state belong to the engine and follow the master
    // context; rebuilding another context must leave them alone.
    if (&ctx == &context.getUnlocked())
    {
        resizeRangeTables (ctx.numInputs);
        ctx.resetLearnState (&publishedLearnContext);
    }
}

// Brings a secondary context up to the master by comparing stamps: equal stamps cost nothing, a
// differing configuration stamp adds a full rebuild to the sync. No lock is taken here, so the
// caller must already guard both contexts.
void Loudness::syncContext (LoudnessContext& ctx)
{
    LoudnessContext& master = context.getUnlocked();
    if (&ctx == &master || ctx.stamps == master.stamps)
        return;
    // Decided before the sync, which may change the stamps being compared.
    const bool rebuild = ctx.stamps.configuration != master.stamps.configuration;
    ctx.sync (master, makeContextEngine());
    if (rebuild)
    {
        // The stamps left by the sync are put back after the rebuild, so whatever the rebuild does
        // to them cannot make the next comparison with the master come out differently.
        const LoudnessResetStamps stamps = ctx.stamps;
        rebuildContext (ctx);
        ctx.stamps = stamps;
    }
}

// Tells whether a repeated prepare may leave the stream running. One missing meter, or one without
// a sample rate, is enough to say no.
bool Loudness::isPreparedFor (const LoudnessContext& ctx, double sampleRate, int newMaxBlockSize, int numInputs,
                              int numOutputs) const
{
    for (int slot = 0; slot < LoudnessContext::meterSlotCount; ++slot)
        if (const auto* meter = ctx.meter ((LoudnessContext::MeterSlot) slot); meter == nullptr || meter->sampleRate <= 0.0)
            return false;
    return newMaxBlockSize == maxBlockSize && numInputs == ctx.numInputs && numOutputs == ctx.numOutputs
           && (float) std::max (sampleRate, 1.0) == getSampleRate() && getBlocksize() == ctx.mainFifo.getDefaultCount();
}

int64_t Loudness::estimateEngineBytes (double sampleRate, int channels) noexcept
{
    // Measured at stereo 48, 96 and 192 kHz with the default settings (the engine benchmark).
    constexpr double bytesPerChannelHertz = 520.0, bytesPerChannel = 36.0e6, fixedBytes = 10.0e6;
    // Stereo at 48 kHz: 2 * (48000 * 520 + 36e6) + 10e6 = 131.92e6 bytes, which checkFormat would
    // print as 125 MB.
    const double bytes = (double) std::max (channels, 0) * (sampleRate * bytesPerChannelHertz + bytesPerChannel) + fixedBytes;
    // The limit is tested while the value is still a double, because converting one beyond the
    // int64_t range is undefined. NaN fails the test as well and counts as the largest size.
    return bytes < 9.0e18 ? (int64_t) bytes : INT64_MAX;
}

juce::Result Loudness::checkFormat (double sampleRate, int channels)
{
    // Negated so that a NaN rate is refused too.
    if (! (sampleRate >= minSampleRate && sampleRate <= maxSampleRate))
        return juce::Result::fail ("a sample rate of " + juce::String (sampleRate) + " Hz cannot be measured (the range is "
                                   + juce::String (minSampleRate) + " to " + juce::String (maxSampleRate) + " Hz)");
    if (const auto bytes = estimateEngineBytes (sampleRate, channels); bytes > maxEngineBytes)
        return juce::Result::fail (juce::String (channels) + " channels at " + juce::String (sampleRate) + " Hz would need about "
                                   + juce::String (bytes >> 20) + " MB, more than the " + juce::String (maxEngineBytes >> 20)
                                   + " MB allowed");
    return juce::Result::ok();
}

bool Loudness::prepare (double sampleRate, int newMaxBlockSize, int numInputs, int numOutputs)
{
    // The wider side decides the memory estimate. A refusal returns before any state is touched,
    // so the previous format stays usable.
    if (const auto format = checkFormat (sampleRate, std::max (numInputs, numOutputs)); format.failed())
    {
        juce::Logger::writeToLog ("Loudness: " + format.getErrorMessage() + "; nothing changed.");
        return false;
    }
    if (getOptimizationState() == OPTIMIZATION_OPTIMIZING)
        waitForOptimization();
    {
        auto access = context.lock();
        // Hosts prepare again on every start of playback. When nothing about the format changed
        // the stream goes on: meters, integrated readings and learning keep what they hold. A
        // rebuild (forced or with another format) still starts every meter afresh.
        const bool sameFormat = isPreparedFor (*access, sampleRate, newMaxBlockSize, numInputs, numOutputs);
        // Set after isPreparedFor, which compares with the old value, and before rebuildContext,
        // which passes the new one on to the meters.
        maxBlockSize = newMaxBlockSize;
        if (! sameFormat)
        {
            // Needed even though reconfigure can rebuild too: if the host's maximum block size is
            // all that changed, reconfigure sees no difference and skips its own rebuild.
            rebuildContext (*access);
            access->detectorEq.monitorEq.prepare (numOutputs, sampleRate, std::max (newMaxBlockSize, 1));
            // Makes contexts that compare stamps with the master rebuild at their next
            // syncContext.
            ++access->stamps.configuration;
        }
    }
    // Called after the block above has released the context, because reconfigure locks it again.
    reconfigure (numInputs, numOutputs, sampleRate, false);
    // The history has the lengths the parameters give once the preparation returns, also when the
    // format stays (no rebuild); from here on a change made while audio runs goes to its thread.
    historyLengthWorker.installNow();
    historyLengthWorker.start();
    return true;
}

void Loudness::reconfigure (int numInputs, int numOutputs, double sampleRate, bool force)
{
    // A state load re-applies the host's rate: one too high for prepare stays refused here (a rate
    // below the meters' range is stored as it is, at least 1 Hz, and sizes next to nothing).
    if (const auto format = checkFormat (std::max (sampleRate, minSampleRate), std::max (numInputs, numOutputs)); format.failed())
    {
        juce::Logger::writeToLog ("Loudness: " + format.getErrorMessage() + "; nothing changed.");
        return;
    }
    setAppliedBpm (getBpm());
    int latency = 0;
    bool rebuilt = false;
    {
        std::unique_lock<std::mutex> lock (context.getMutex());
        rebuilt = reconfigureLocked (lock, numInputs, numOutputs, sampleRate, force, latency);
    }
    // Listeners are called with the context unlocked, so they may call back into methods that lock
    // it, such as getLatencySamples. The latency is announced after a rebuild; processingPrepared
    // goes out either way.
    if (rebuilt)
        broadcast ([latency] (LoudnessListener& l) { l.latencyChanged (latency); });
    broadcast ([=] (LoudnessListener& l) { l.processingPrepared (numInputs, numOutputs, sampleRate, force); });
}

// Applies changed settings to the current format. The channel counts are copied under the lock and
// the lock is dropped before reconfigure takes it. Without force, a rebuild happens if the block
// size or the lookahead and attack budget has moved.
void Loudness::requestReconfigure (bool force)
{
    int inputs = 0, outputs = 0;
    {
        auto access = context.lock();
        inputs = access->numInputs;
        outputs = access->numOutputs;
    }
    reconfigure (inputs, outputs, getSampleRate(), force);
}

// Entered and left with the lock held, but a rebuild releases it for a moment in between, so the
// context may have processed a block since the values at the top were read. Returns whether it
// rebuilt; latency receives the value to report to the host.
bool Loudness::reconfigureLocked (std::unique_lock<std::mutex>& lock, int numInputs, int numOutputs,
                                  double sampleRate, bool force, int& latency)
{
    LoudnessContext& ctx = context.getUnlocked();
    // Read before setSampleRate overwrites it; otherwise a new rate would go unnoticed below.
    const float previousRate = getSampleRate();
    const float rate = (float) std::max (sampleRate, 1.0);
    setSampleRate (rate);
    const int blockSize = getBlocksize();
    const int budget = (int) getLookaheadBudget() + getAttackBudgetSamples();

    const bool rebuild = force || blockSize != ctx.mainFifo.getDefaultCount() || numInputs != ctx.numInputs
                         || numOutputs != ctx.numOutputs || rate != previousRate || budget != builtBudget;
    if (rebuild)
    {
        passThrough.exchange (true);
        // A block waiting for the lock runs now, with pass-through.
        lock.unlock();
        lock.lock();
        waitForOptimization();

        ctx.detectorEq.monitorEq.prepare (numOutputs, rate, blockSize);
        {
            // scoped_lock takes both without a fixed order between them, so it cannot deadlock
            // with another thread that holds one and wants the other.
            const std::scoped_lock locks (timelineLock, historyLock);
            if (budget != 0)
            {
                // The budget plus one block, rounded up to whole blocks. With blocks of 4800 and a
                // budget of 1000: (5800 + 4799) / 4800 = 2 blocks, so 9600 samples; a budget of
                // 4801 needs 3 blocks, 14400.
                const int delay = ((budget + blockSize) + blockSize - 1) / blockSize * blockSize;
                ctx.delaySamples = delay;
                ctx.latencySamples = delay;
            }
            else
            {
                ctx.delaySamples = 0;
                // Without a budget nothing is delayed on purpose, yet collecting a full sub-block
                // still costs one block of latency.
                ctx.latencySamples = blockSize;
            }
            builtBudget = budget;
            ctx.extraLatency = 0;
            ctx.mainFill = 0;
            ctx.mainMeterLag = 0;
            ctx.streamPosition = 0;
            ctx.numInputs = numInputs;
            ctx.numOutputs = numOutputs;
            // Copies of the counts that can be read without the context lock, as rebuildMeters
            // does.
            preparedInputs.store (numInputs);
            preparedOutputs.store (numOutputs);
            ctx.learnContext.resize (numInputs);
            // 4800 samples at 48000 Hz give 0.1 s. This divides by the rate as passed in, not the
            // clamped one, hence the guard against zero.
            ctx.learnContext.trendStatistics.blockSeconds = sampleRate > 0.0 ? (float) (blockSize / sampleRate) : 0.0f;
            ctx.prepareBuffers (makeContextEngine(), blockSize);
            {
                // Taken last, inside the timeline and history locks; code needing these together
                // must keep that order.
                const std::scoped_lock snapshot (snapshotLock);
                snapshots.setChannelCount (numInputs);
            }
            prepareFileTimeline (timeline, numInputs, isTestMode() || getOptimizationState() == OPTIMIZATION_ANALYZING);
            if (! ctx.currentRecords.initialize (numInputs, numInputs > 0 ? 1 : 0))
                ctx.currentRecords.clear();
            history.prepare (true, true);
            history.prepareWindowedSets (ctx.windowedHistograms);
            // The history is tied to the histograms inside the master context, which must
            // therefore outlive the binding.
            history.setBoundSets (&ctx.windowedHistograms);
        }
        // Follows the channel counts set above, since the meters are prepared for ctx.numInputs,
        // and runs with the history locks released because the context is given historyLock for
        // its own use.
        rebuildContext (ctx);
        ++ctx.stamps.configuration;
        if (themeColourTarget != nullptr)
            themeColourTarget->setThemeColours (*this);
        // Normal processing resumes once buffers, history and meters agree on the new format.
        passThrough.store (false);
    }
    clearParamContextAfterStartup();
    // With delay compensation off the host is told 0, although the context keeps its real latency.
    latency = getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION) ? ctx.latencySamples + ctx.extraLatency : 0;
    return rebuild;
}

int Loudness::getLatencySamples()
{
    auto access = context.lock();
    return getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION) ? access->latencySamples + access->extraLatency : 0;
}

// The delay the processing really has, whatever the delay compensation parameter tells the host.
int Loudness::getProcessingLatencySamples()
{
    auto access = context.lock();
    return access->latencySamples + access->extraLatency;
}

void Loudness::setChannelSet (std::optional<juce::AudioChannelSet> set)
{
    // The same layout again changes nothing the meters weigh: they keep measuring.
    bool changed;
    {
        // Released before the context is locked, so the two are not held together here. The new
        // set is stored first because the rebuild below reads it through makeContextEngine.
        const std::scoped_lock lock (channelSetMutex);
        changed = set != channelSet;
        channelSet = set;
    }
    {
        auto access = context.lock();
        // Before the first preparation there is nothing to rebuild: the set is just stored and
        // picked up by a later rebuild.
        if (changed && getSampleRate() > 0.0f && access->numInputs > 0)
        {
            rebuildContext (*access);
            const int prepared = maxBlockSize.load();
            // Falls back to the engine's sub-block size while no host block size is known, and to
            // 1 if that is not positive either.
            const int block = prepared >= 1 ? prepared : std::max (getBlocksize(), 1);
            access->detectorEq.monitorEq.prepare (access->numOutputs, getSampleRate(), block);
            ++access->stamps.configuration;
        }
    }
    broadcast ([set] (LoudnessListener& l) { l.channelSetChanged (set); });
}

// An empty string means that no name is known: no layout set, an index outside it, or a channel of
// unknown type.
juce::String Loudness::getChannelName (int index) const
{
    const auto set = getChannelSet();
    if (! set.has_value() || index < 0 || index >= set->size())
        return {};
    const auto type = set->getTypeOfChannel (index);
    if (type == juce::AudioChannelSet::unknown)
        return {};
    return juce::AudioChannelSet::getChannelTypeName (type);
}

void Loudness::rebuildMeters()
{
    LoudnessContext::MeterSet meters;
    const auto engine = makeContextEngine();
    const int channels = preparedInputs.load();
    // The meters are created and prepared before the context is locked, which keeps this work out
    // of the time a block has to wait. With all slots filled, rebuildContext prepares none of the
    // old meters.
    for (auto& meter : meters)
    {
        meter = std::make_unique<LoudnessMeter>();
        LoudnessContext::prepareMeter (*meter, channels, getLoudnessType(), engine);
    }
    {
        auto access = context.lock();
        rebuildContext (*access, std::move (meters));
    }
    prepareHistoryLocked (history, historyLock, true, true);
    // -infinity stands for no level measured yet.
    gainChangeDb.store (-std::numeric_limits<float>::infinity());
    outputPeakDb.store (-std::numeric_limits<float>::infinity());
    gainReductionMeter.reset();
    setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 0.0f);
}

void Loudness::channelFeedStart (ContextHolder& holder)
{
    // Two contexts are locked master first. When the holder is the master itself, this lock stays
    // open, because the next one takes the same mutex and locking it twice on one thread is
    // undefined.
    std::unique_lock<std::mutex> own (context.getMutex(), std::defer_lock);
    if (&holder != &context)
        own.lock();
    const std::scoped_lock guarded (holder.getMutex());
    LoudnessContext& ctx = holder.getUnlocked();
    const auto engine = makeContextEngine();
    // Settings come over from the master first, so that the rebuild and the buffers below use its
    // current format.
    ctx.sync (context.getUnlocked(), engine);
    rebuildContext (ctx);
    ctx.mainMeterLag = 0;
    ctx.streamPosition = 0;
    ctx.prepareBuffers (engine, getBlocksize());
    const std::scoped_lock lock (historyLock);
    history.prepareWindowedSets (ctx.windowedHistograms);
    // A secondary context gets its own windowed sets, but the history stays bound to those of the
    // master.
    if (&holder == &context)
        history.setBoundSets (&ctx.windowedHistograms);
}

// The lock covers fetching the pointer, not its use. The context keeps ownership, so a pointer
// must not be held across rebuildMeters, which replaces the meters.
LoudnessMeter* Loudness::getOutputMeter()
{
    auto access = context.lock();
    return access->outputMeter.get();
}

// Ownership is as for getOutputMeter: fetch it again after the meters have been replaced.
LoudnessMeter* Loudness::getDetectorMeter()
{
    auto access = context.lock();
    return access->detectorMeter.get();
}
