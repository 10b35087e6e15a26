/*
 * Exercises the loudness context that each stream keeps beside the engine's master context. Most
 * tests put a context into a known state, run one operation and compare what was cleared, resized
 * or kept. Reset stamps drive the central path: sync compares the stream's stamps with the
 * master's, rebuilds on a moved configuration stamp, runs partial resets for the other stamps,
 * then takes the stamps over. Later tests cover meter windows, detector-EQ settings, monitor
 * preparation, history update modes, locking and learning. The contexts are built directly from a
 * parameter set, without a running engine.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/engine/LockedValue.h"
#include "zarnit_loudness/engine/LoudnessContext.h"
#include "zarnit_loudness/engine/leveler/LoudnessLookaheadEvaluator.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/metering/LoudnessHistory.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <string>

namespace
{
// One measurement type for histograms, meters and the history source. A value added under one type
// and read under another would count as missing, so the helpers all go through this constant.
constexpr int type = LOUDNESS_TYPE_MOMENTARY;

struct Fixture
{
    // The rate and block size fix the expectations further down, for example 512 / 48000, about
    // 0.0107 s per block.
    Fixture()
    {
        params.setSampleRate (48000.0f);
        params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f);
    }

    // Built anew on each call, so a test that changes a parameter and asks again hands the current
    // settings to the next rebuild.
    LoudnessContextEngine engine() const { return { params, 0, true, std::nullopt, nullptr, nullptr }; }

    LoudnessParams params;
};

// Marks every piece of state that one of the resets clears.
void dirty (LoudnessContext& c)
{
    // One fresh channel is enough because whatWasCleared looks at index 0 only. Assigning instead
    // of resizing also drops what an earlier round left behind.
    c.channels.assign (1, LoudnessChannelState {});
    c.learnContext.resize (1);
    auto& stats = c.learnContext.trendStatistics;
    // Makes source record 0 valid, which is how whatWasCleared tells that the trend is still
    // present. The resize above must come first so that the record exists.
    stats.update (stats.sourceRecords, -20.0f, 0.4f, 0);
    stats.channelRanges[0] = { -20.0f, 8.0f };
    c.learnContext.learned = true;
    c.channels[0].guardHold = { 1, -3.0f };
    c.channels[0].scheduledTarget.guardedTargetGainDeltaDb = 3.0f;
    c.channels[0].scheduledTargetValid = true;
    auto& guard = c.windowedHistograms.guard;
    // The guard histogram is bound only while it has no window. A second dirty() on the same
    // context therefore just adds another value instead of binding again.
    if (guard.getWindowLength() == 0)
        guard.bind (1, nullptr, type, 16, true, true);
    // A single value is enough to lift the histogram total above zero, the sign that the history
    // has not been reset.
    guard.addValue (16, 0, type, -20.0f);
}

// One flag for each group of state a reset can clear; true means cleared, so a row of false values
// says that everything survived.
struct Cleared
{
    bool learned, trend, hold, scheduled, histogram;
    // Compares all flags at once, so a reset that clears too much fails the same check as one that
    // clears too little.
    bool operator== (const Cleared&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this operator, which names the flag
// that differs instead of dumping bytes.
std::ostream& operator<< (std::ostream& os, const Cleared& c)
{
    return os << "learned " << c.learned << " trend " << c.trend << " hold " << c.hold << " scheduled "
              << c.scheduled << " histogram " << c.histogram;
}

// Reads the state that dirty() sets and inverts it. It indexes channel 0 and record 0 without a
// check, so the context must hold at least one channel.
Cleared whatWasCleared (const LoudnessContext& c)
{
    return { ! c.learnContext.learned, ! c.learnContext.trendStatistics.sourceRecords[0].valid,
             c.channels[0].guardHold.state == 0, ! c.channels[0].scheduledTargetValid,
             c.windowedHistograms.guard.getHistograms().getHistogramTotal (0, type, MEASUREMENT_TYPE_NORMAL) == 0 };
}
}

// Each reset stamp that moved runs its own reset once; a leveler reset covers the scheduled
// targets; nothing else is touched.
TEST (LoudnessContextTest, SyncAppliesEachStampOnce)
{
    // Single bits, so a case can move several stamps at once: learn and history together are 1 | 4
    // = 5.
    enum : unsigned { learn = 1, leveler = 2, history = 4, scheduled = 8 };
    struct Case { const char* name; unsigned bumped; Cleared cleared; };
    // The resets overlap. Learn and leveler both clear the trend and the scheduled targets, but
    // only learn forgets the learned flag and only leveler releases the guard hold. The history
    // reset clears the histogram alone.
    const Case cases[] = {
        { "none", 0, { false, false, false, false, false } },
        { "learn", learn, { true, true, false, true, false } },
        { "leveler", leveler, { false, true, true, true, false } },
        { "history", history, { false, false, false, false, true } },
        { "scheduled", scheduled, { false, false, false, true, false } },
        { "leveler and scheduled", leveler | scheduled, { false, true, true, true, false } },
        { "learn and history", learn | history, { true, true, false, true, true } },
        { "all", learn | leveler | history | scheduled, { true, true, true, true, true } },
    };
    Fixture f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessContext master, stream;
        master.stamps = { 3, 5, 7, 11, 13 };
        // Equal stamps mean nothing is pending, so whatever is cleared later can only come from
        // the bumps below. The configuration stamp stays equal in every case, which keeps sync
        // from rebuilding.
        stream.stamps = master.stamps;
        dirty (stream);
        // The comparison adds 1 or 0: with bumped = 5 the learn and history stamps go up by one
        // and the leveler stamp stays.
        master.stamps.learnReset += (c.bumped & learn) != 0;
        master.stamps.levelerReset += (c.bumped & leveler) != 0;
        master.stamps.historyReset += (c.bumped & history) != 0;
        master.stamps.scheduledTargetReset += (c.bumped & scheduled) != 0;

        stream.sync (master, f.engine());
        EXPECT_EQ (whatWasCleared (stream), c.cleared);
        EXPECT_EQ (stream.stamps, master.stamps);
        EXPECT_EQ (stream.channels.size(), 1u); // no rebuild

        // The stamps now match, so state set after the first sync must survive the second. A sync
        // that reset without taking the stamps over would wipe it again with every call.
        dirty (stream);
        stream.sync (master, f.engine());
        EXPECT_EQ (whatWasCleared (stream), (Cleared { false, false, false, false, false }));
    }
}

// The engine's resets reset its own context and bump the stamps the other contexts follow.
TEST (LoudnessContextTest, EngineResetsBumpTheirStamps)
{
    LoudnessContext master;
    dirty (master);
    // A second learn context outside the master. The learn reset has to clear its learned flag as
    // well, or its readers would go on seeing a learned state that no longer exists.
    LearnContext published;
    published.learned = true;

    master.resetLearnStatistics (&published);
    EXPECT_FALSE (published.learned);
    // The same pattern as the learn row of the sync test: guard hold and histogram stay.
    EXPECT_EQ (whatWasCleared (master), (Cleared { true, true, false, true, false }));
    master.resetScheduledTargets();
    master.resetLevelerState (false, nullptr, nullptr);
    // The leveler reset clears scheduled targets itself but does not bump their stamp: after one
    // explicit scheduled reset and one leveler reset that stamp is 1, not 2.
    EXPECT_EQ (master.stamps, (LoudnessResetStamps { 0, 1, 1, 0, 1 }));
    // With true the history is reset too, so two stamps move: leveler from 1 to 2 and history from
    // 0 to 1.
    master.resetLevelerState (true, nullptr, nullptr);
    EXPECT_EQ (master.stamps, (LoudnessResetStamps { 0, 1, 2, 1, 1 }));

    // The engine's own context is its own master: syncing it changes nothing.
    dirty (master);
    // A moved configuration stamp would normally force a rebuild. Here both sides of the
    // comparison are the same object, so no difference can show and the dirtied state stays.
    master.stamps.configuration = 9;
    Fixture f;
    master.sync (master, f.engine());
    EXPECT_EQ (whatWasCleared (master), (Cleared { false, false, false, false, false }));
}

// A new configuration stamp rebuilds the stream context from the master's layout.
TEST (LoudnessContextTest, RebuildSizesEverythingFromTheMaster)
{
    struct Case { int inputs; int outputs; int delay; int latency; int maxBlock; };
    // The rows cover a plain stereo layout with latency, more outputs than inputs without latency,
    // and an empty layout in which each buffer has zero rows.
    const Case cases[] = {
        { 2, 2, 1024, 512, 0 },
        { 1, 3, 0, 0, 2048 },
        { 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inputs << " in, " << c.outputs << " out, latency " << c.latency);
        Fixture f;
        auto engine = f.engine();
        engine.maxBlockSize = c.maxBlock;
        LoudnessContext master, stream;
        master.numInputs = c.inputs;
        master.numOutputs = c.outputs;
        master.delaySamples = c.delay;
        master.latencySamples = c.latency;
        // The stream still has its initial configuration stamp, so this one difference triggers
        // the rebuild.
        master.stamps.configuration = 1;
        // Values that a rebuild must drop. Left in place, the stream would carry learned state and
        // a block count over from its former layout.
        stream.learnContext.learned = true;
        stream.subBlockCount = 77;

        stream.sync (master, engine);
        EXPECT_EQ (stream.stamps, master.stamps);
        EXPECT_EQ (stream.numOutputs, c.outputs);
        EXPECT_EQ (stream.latencySamples, c.latency);
        EXPECT_EQ (stream.subBlockCount, 0u);
        EXPECT_FALSE (stream.learnContext.learned);
        EXPECT_TRUE (stream.jumpPending);
        EXPECT_EQ (stream.channels.size(), (size_t) c.inputs);
        EXPECT_EQ (stream.learnContext.trendStatistics.sourceRecords.size(), (size_t) c.inputs);
        EXPECT_FLOAT_EQ (stream.learnContext.trendStatistics.blockSeconds, 512.0f / 48000.0f);
        // The current records hold one block as soon as there is an input; without inputs there is
        // nothing to count.
        EXPECT_EQ (stream.currentRecords.getBlockCount(), c.inputs > 0 ? 1 : 0);

        EXPECT_EQ (stream.mainFifo.getRowCount(), c.inputs);
        EXPECT_EQ (stream.mainFifo.getDefaultCount(), 512);
        EXPECT_EQ (stream.outputFifo.getRowCount(), c.outputs);
        EXPECT_EQ (stream.detectorEq.monitorFifo.getRowCount(), c.inputs);
        for (int row = 0; row < c.outputs; ++row)
        {
            // The output buffers start with exactly the latency in silence: with 512 samples of
            // latency, the first 512 samples read are zeros. This assertion must stop the test on
            // a mismatch, because the loop below reads that many samples.
            ASSERT_EQ (stream.outputFifo.available (row), c.latency);
            ASSERT_EQ (stream.outputFifoDouble.available (row), c.latency);
            for (int i = 0; i < c.latency; ++i)
                ASSERT_EQ (stream.outputFifo.getReadPointer (row)[i], 0.0f);
            // The silence belongs to no place in the stream, which the position -1 marks.
            EXPECT_EQ (stream.outputFifo.getReadStreamPosition (row), -1);
        }
        for (int row = 0; row < c.inputs; ++row)
        {
            // Input starts empty while the monitor buffer is filled up to the latency from the
            // start, so that the two differ by exactly that amount.
            EXPECT_EQ (stream.mainFifo.available (row), 0);
            EXPECT_EQ (stream.detectorEq.monitorFifo.available (row), c.latency);
        }
        // The monitor processes as many channels as there are outputs, although its buffer above
        // has one row for each input.
        EXPECT_EQ (stream.detectorEq.monitorChannels, c.outputs);

        // Walks the slots by number, which relies on the enumerators running from 0 to
        // meterSlotCount - 1 without gaps.
        for (int slot = 0; slot < LoudnessContext::meterSlotCount; ++slot)
        {
            const auto& m = stream.meter (static_cast<LoudnessContext::MeterSlot> (slot));
            // Each slot must own a meter after a rebuild, also in a layout without inputs; there
            // the meter simply has no channels.
            ASSERT_NE (m, nullptr) << slot;
            EXPECT_EQ (m->channels.size(), (size_t) c.inputs);
            EXPECT_EQ (m->sampleRate, 48000.0);
        }
        // Computed from the same parameters the rebuild uses, so the check holds if their defaults
        // change. The limiter window is two entries longer than this horizon.
        const int horizon = Corvalen::getLookaheadBlockCount (f.params.getLookaheadBudget(),
                                                              f.params.getAttackBudgetSamples(), 512);
        EXPECT_EQ (stream.limiterWindow.length, horizon + 2);
        EXPECT_EQ (stream.limiter.maximumGainRate, inf);
        // The space is reserved during the rebuild, so filling the scratch up to the horizon later
        // needs no allocation.
        EXPECT_GE (stream.lookaheadScratch.capacity(), (size_t) horizon);

        // Nothing moved since: the next sync leaves the buffers alone.
        if (c.outputs > 0)
        {
            // One extra sample serves as a marker. A rebuild would refill the buffer to the bare
            // latency, so 512 + 1 = 513 available samples prove that the second sync left it
            // alone. Row 0 exists only when there are outputs.
            stream.outputFifo.write (0, nullptr, -1, 1, 0.0f, 1.0f);
            stream.sync (master, engine);
            EXPECT_EQ (stream.outputFifo.available (0), c.latency + 1);
        }
    }
}

// An adopted meter replaces the present one; an existing meter of the same format keeps its
// readings unless adaptive start-up restarts it.
TEST (LoudnessContextTest, RebuildAdoptsAndKeepsMeters)
{
    Fixture f;
    LoudnessContext context;
    context.numInputs = 1;
    context.rebuild (f.engine());
    // A borrowed pointer; the context goes on owning the meter. It stays usable because the
    // rebuilds below keep this object, which is itself part of what is checked.
    LoudnessMeter* kept = context.outputMeter.get();
    // The fill levels are markers: 100 for the meter in place and 50 for the adopted one show
    // later whose readings survived.
    kept->channels[0].windowFill.fill (100);

    LoudnessContext::MeterSet adopt;
    adopt[LoudnessContext::detectorMeterSlot] = std::make_unique<LoudnessMeter>(); // not prepared yet
    adopt[LoudnessContext::mainMeterSlot] = std::make_unique<LoudnessMeter>();
    // Prepared in the format the context uses, one channel of the same type, so the rebuild has no
    // reason to prepare it again and its readings can stay.
    LoudnessContext::prepareMeter (*adopt[LoudnessContext::mainMeterSlot], 1, type, f.engine());
    adopt[LoudnessContext::mainMeterSlot]->channels[0].windowFill.fill (50);
    // Both addresses have to be taken before the move, which leaves the set's pointers empty.
    LoudnessMeter* unprepared = adopt[LoudnessContext::detectorMeterSlot].get();
    LoudnessMeter* prepared = adopt[LoudnessContext::mainMeterSlot].get();
    context.rebuild (f.engine(), std::move (adopt));
    EXPECT_EQ (context.detectorMeter.get(), unprepared);
    // The adopted but unprepared meter had no format yet; the rebuild prepares it for the
    // context's single channel instead of refusing it.
    EXPECT_EQ (unprepared->channels.size(), 1u);
    EXPECT_EQ (context.mainMeter.get(), prepared);
    EXPECT_EQ (prepared->channels[0].windowFill[0], 50);
    // The adopt set has no entry for this slot, so the present meter stays, readings included.
    EXPECT_EQ (context.outputMeter.get(), kept);
    EXPECT_EQ (kept->channels[0].windowFill[0], 100);

    // Another channel count re-prepares the meters it keeps.
    context.numInputs = 2;
    // The same object is laid out for two channels, so the pointer taken at the start remains
    // valid.
    context.rebuild (f.engine());
    EXPECT_EQ (kept->channels.size(), 2u);
    kept->channels[0].windowFill.fill (100);

    f.params.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, true);
    context.rebuild (f.engine());
    // The format has not changed this time, so only the adaptive start-up setting explains the
    // return from 100 to 0.
    EXPECT_EQ (kept->channels[0].windowFill[0], 0);
}

TEST (LoudnessContextTest, MeterWindowsFollowTimingModeAndRatio)
{
    struct Case { int timingMode; float ratio; int momentary; int shortTerm; int rms; };
    // Windows are in samples at 48 kHz: 4800 is 100 ms, 1200 is 25 ms and 144000 is 3 s. The
    // timing mode changes the momentary window only, while a ratio of 0.25 shortens short-term
    // from 144000 to 36000 and RMS from 14400 to 3600.
    const Case cases[] = {
        { TIMING_MODE_FOCUS, 1.0f, 4800, 144000, 14400 },
        { TIMING_MODE_TIGHT, 1.0f, 1200, 144000, 14400 },
        { TIMING_MODE_PRESENT, 1.0f, 19200, 144000, 14400 },
        { TIMING_MODE_DEEP, 0.25f, 4800, 36000, 3600 },
        { TIMING_MODE_TRADITIONAL, 0.25f, 4800, 36000, 3600 },
        { 9, 1.0f, 1200, 144000, 14400 }, // unknown modes take the tight window
    };
    Fixture f;
    f.params.setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.timingMode << " ratio " << c.ratio);
        f.params.setInt (PLUGIN_PARAM_INT_TIMING_MODE, c.timingMode);
        LoudnessMeter meter;
        LoudnessContext::prepareMeter (meter, 2, type, f.engine());
        // Cleared by hand so that a true flag afterwards can only come from configureMeterWindows.
        // The meter is new in each case, so the contour type has to be taken up each time.
        meter.contourTypeChanged = false;
        const auto settings = LoudnessContext::makeDetectorEqSettings (f.params);
        LoudnessContext::configureMeterWindows (meter, settings, c.ratio, f.params);
        EXPECT_EQ (meter.momentaryWindow, c.momentary);
        EXPECT_EQ (meter.shortTermWindow, c.shortTerm);
        EXPECT_EQ (meter.rmsWindow, c.rms);
        EXPECT_EQ (meter.contourType, 3);
        EXPECT_TRUE (meter.contourTypeChanged);

        meter.contourTypeChanged = false;
        LoudnessContext::configureMeterWindows (meter, settings, c.ratio, f.params);
        EXPECT_FALSE (meter.contourTypeChanged); // same contour: no rebuild of the weighting
    }
}

// Every detector-EQ field comes from its own parameter; the mix is stored in percent.
TEST (LoudnessContextTest, DetectorEqSettingsFromParameters)
{
    Fixture f;
    auto& p = f.params;
    p.setBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, true);
    p.setBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, true);
    p.setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, 8000.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ, 2500.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ, 120.0f);
    p.setInt (PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, 3);
    p.setInt (PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE, 2);
    p.setInt (PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE, 1);
    // The mid band's values are set while its enable switch is left alone, so they have to arrive
    // in the settings even though the band is off.
    p.setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN, -4.5f);
    p.setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q, 1.5f);
    p.setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM, 2.0f);
    p.setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX, 40.0f);

    LoudnessContext context;
    DetectorEqSettings target;
    // Two results come from one call: target receives the plain parameter values, and the returned
    // settings are the smoothed ones.
    const DetectorEqSettings& smoothed = context.updateDetectorEqSettings (target, p);
    EXPECT_TRUE (target.lowPassEnabled);
    EXPECT_FALSE (target.midBandEnabled);
    EXPECT_TRUE (target.highPassEnabled);
    EXPECT_EQ (target.lowPassFreq, 8000.0f);
    EXPECT_EQ (target.midBandFreq, 2500.0f);
    EXPECT_EQ (target.highPassFreq, 120.0f);
    EXPECT_EQ (target.lowPassSlope, 3);
    EXPECT_EQ (target.highPassSlope, 2);
    EXPECT_EQ (target.midBandShape, 1);
    EXPECT_EQ (target.midBandGain, -4.5f);
    EXPECT_EQ (target.midBandQ, 1.5f);
    EXPECT_EQ (target.trim, 2.0f);
    // Stored as 40 percent, used as the fraction 0.4. The float comparison allows for rounding in
    // the conversion.
    EXPECT_FLOAT_EQ (target.mix, 0.4f);
    // The first smoothing step adopts the target.
    EXPECT_EQ (smoothed.lowPassFreq, 8000.0f);
    EXPECT_FLOAT_EQ (smoothed.mix, 0.4f);
}

TEST (LoudnessContextTest, MonitorPreparationFallbacks)
{
    struct Case { int channels; double rate; int block; int maxBlock; int engineBlock; int prepared; };
    // The first positive size wins, in the order block, maximum block, engine block, and 1 is the
    // last resort. The fourth row has -5, 0 and 0 and so ends at 1.
    const Case cases[] = {
        { 2, 48000.0, 256, 1024, 512, 256 },
        { 2, 48000.0, 0, 1024, 512, 1024 },
        { 2, 48000.0, 0, 0, 512, 512 },
        { 2, 48000.0, -5, 0, 0, 1 },
        { 2, 0.0, 256, 0, 512, 0 },  // no rate: nothing
        { 0, 48000.0, 256, 0, 512, 0 }, // no channels: nothing
    };
    for (const auto& c : cases)
    {
        // A new context for each row, so the zeros in the last two rows mean that preparation was
        // declined, not that earlier values were cleared.
        LoudnessContext context;
        context.prepareMonitor (c.channels, c.rate, c.block, c.maxBlock, c.engineBlock);
        EXPECT_EQ (context.detectorEq.monitorBlockSize, c.prepared) << c.block << " / " << c.maxBlock;
        EXPECT_EQ (context.detectorEq.monitorChannels, c.prepared > 0 ? c.channels : 0);
    }
}

TEST (LoudnessContextTest, HistoryUpdateMode)
{
    struct Case { int block; bool render; int optimization; int playback; bool test; int mode; };
    // A running render or a negative block index gives mode 0 before anything else counts. With
    // optimization state 2 the playback state decides: 2 or 3 gives mode 1, and 1 gives mode 0.
    // States 5 and 6 give mode 2, even in test mode.
    const Case cases[] = {
        { 0, true, 2, 2, true, 0 },  // an offline render never writes, not even in test mode
        { 0, false, 2, 2, false, 1 },
        { 0, false, 2, 3, false, 1 },
        { 0, false, 2, 1, false, 0 },
        { 0, false, 5, 2, false, 2 },
        { 0, false, 6, 3, true, 2 },
        { 0, false, 3, 2, true, 3 },
        { -1, false, 3, 2, true, 0 },
        { 4, false, 0, 1, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessContext::getHistoryUpdateMode (c.block, c.render, c.optimization, c.playback, c.test), c.mode)
            << c.block << " " << c.render << " " << c.optimization << " " << c.playback << " " << c.test;
}

TEST (LoudnessContextTest, LockedValueAccessOwnsTheLockUnlessTheHolderIsItself)
{
    LockedValue<LoudnessContext> engineContext;
    LockedValue<LoudnessContext> streamContext;
    // Tries the mutex from another thread, since trying it again on a thread that may already hold
    // it would prove nothing. A successful try is undone at once, and get() waits for the answer,
    // so the probe leaves no lock behind.
    const auto lockedElsewhere = [] (LockedValue<LoudnessContext>& v) {
        return ! std::async (std::launch::async, [&v] {
                     const bool got = v.getMutex().try_lock();
                     if (got)
                         v.getMutex().unlock();
                     return got;
                 }).get();
    };

    {
        // The holder is a different context, so the access has to lock and keeps the mutex until
        // the scope ends.
        auto access = engineContext.lockFor (&streamContext);
        EXPECT_TRUE (access.ownsLock());
        EXPECT_EQ (access.get(), &engineContext.getUnlocked());
        EXPECT_TRUE (lockedElsewhere (engineContext));
    }
    EXPECT_FALSE (lockedElsewhere (engineContext));

    {
        auto outer = engineContext.lock();
        auto inner = engineContext.lockFor (&engineContext); // must not lock a second time
        // The inner access only borrows the value under the outer lock. It is destroyed first, so
        // it never outlasts that lock.
        EXPECT_FALSE (inner.ownsLock());
        EXPECT_EQ (inner.get(), outer.get());
    }
    // Also shows that the borrowed access did not keep the mutex from being released when the
    // outer one ended.
    EXPECT_FALSE (lockedElsewhere (engineContext));
}

namespace
{
// A fixed source for the history: blocks of 480 samples at 48 kHz last 10 ms, so the length of
// 48000 samples is 1 s or 100 blocks, and the 100 ms guard window spans 10 blocks.
struct HistorySource : LoudnessHistorySource
{
    int historyBlockSize() const override { return 480; }
    double historySampleRate() const override { return 48000.0; }
    int historyChannelCount() const override { return 1; }
    int historyLengthSamples() const override { return 48000; }
    float guardWindowMs() const override { return 100.0f; }
    int activeLoudnessType() const override { return type; }
    bool histogramHold() const override { return false; }
    bool companionWanted() const override { return false; }
    bool renderActive() const override { return false; }
    double timeMs() const override { return 0.0; }
};
}

// The first learning block starts from empty learn histograms; once 0.4 s of blocks are in,
// the display range moves towards them and the learned tolerance range is taken.
TEST (LoudnessContextTest, UpdateLearningFeedsRangesAndParameters)
{
    Fixture f;
    // Matches the block size of the history source. At 10 ms a block, 40 blocks make up the 0.4 s
    // that learning waits for.
    f.params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 480.0f);
    f.params.setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, true);
    f.params.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 1);
    // The values are added under this type, while learning takes its type from the parameters. If
    // the two differed, the later checks would look at the wrong histograms.
    ASSERT_EQ (f.params.getLoudnessType(), type);
    HistorySource source;
    LoudnessHistory history (source);
    LoudnessContext context;
    context.numInputs = 1;
    context.rebuild (f.engine());
    context.windowedHistograms.learn.bind (1, nullptr, type, 100, true, true);
    // The history works on the context's own sets, so values added through the context are the
    // ones learning clears and evaluates.
    history.setBoundSets (&context.windowedHistograms);

    // Twenty values each at -26 and -14, one for each block: the centre is -20 and the width is
    // 12.
    const auto feed = [&] {
        for (int i = 0; i < 40; ++i)
            context.windowedHistograms.learn.addValue (100, 0, type, i % 2 == 0 ? -26.0f : -14.0f);
    };
    const auto total = [&] {
        return context.windowedHistograms.learn.getHistograms().getHistogramTotal (0, type, MEASUREMENT_TYPE_NORMAL);
    };

    feed();
    context.updateLearning (f.params, history, true, false, false, nullptr);
    EXPECT_TRUE (context.learnContext.learned);
    EXPECT_EQ (total(), 0); // heard before learning started
    // A centre of minus infinity stands for no range yet; the discarded values must not leave one
    // behind.
    EXPECT_EQ (context.learnContext.trendStatistics.channelRanges[0].centre, -inf);

    // Taken between the two rounds, so the comparison below shows only what the second one did to
    // the display range.
    const float minBefore = f.params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    const float maxBefore = f.params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
    feed();
    context.updateLearning (f.params, history, true, false, false, nullptr);
    // This round keeps its values: learning was already active, so the clearing at the start does
    // not happen twice.
    EXPECT_EQ (total(), 40);
    EXPECT_NEAR (context.learnContext.trendStatistics.channelRanges[0].centre, -20.0f, 0.02f);
    EXPECT_NEAR (context.learnContext.trendStatistics.learnedRange.width, 12.0f, 0.02f);
    const float minAfter = f.params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    const float maxAfter = f.params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
    EXPECT_NE (minAfter, minBefore);
    // The range approaches the heard extremes step by step, so the test asks only that each end is
    // no farther from its goal than before, not that it has arrived.
    EXPECT_LE (std::abs (minAfter - -26.0f), std::abs (minBefore - -26.0f));
    EXPECT_LE (std::abs (maxAfter - -14.0f), std::abs (maxBefore - -14.0f));

    // A parameter batch holds learning; switching everything off forgets it.
    context.updateLearning (f.params, history, false, false, true, nullptr);
    EXPECT_TRUE (context.learnContext.learned);
    // The same call without the batch flag now drops the learned state it kept a moment ago, and
    // the centre goes back to minus infinity.
    f.params.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
    context.updateLearning (f.params, history, false, false, false, nullptr);
    EXPECT_FALSE (context.learnContext.learned);
    EXPECT_EQ (context.learnContext.trendStatistics.channelRanges[0].centre, -inf);
}
