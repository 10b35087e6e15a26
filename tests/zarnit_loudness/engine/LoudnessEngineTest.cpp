/*
 * Drives a complete engine through its public calls and checks what it stores and what its
 * listeners hear. Typical tests set parameters, prepare a format, attach a recording listener and
 * then compare the notifications with the engine's state. They cover latency, refused formats,
 * listener registration, parameter batches, optimization states, distribution ranges and meters.
 * Tests that look into the history take the engine's history lock first, and the last test checks
 * the order in which a processing block and an editor frame obtain that lock.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"
#include "support/WaitScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    // Counts or stores each notification so that tests can check number, order and values. It has
    // no lock of its own and expects to be called on the test's thread.
    struct RecordingListener : LoudnessListener
    {
        std::vector<int> latencies;
        int prepared = 0;
        int channelSets = 0;
        // Each entry is the old state followed by the new one, in the order of arrival.
        std::vector<std::pair<int, int>> playback, optimization;
        int willReset = 0, didReset = 0;

        void latencyChanged (int samples) override { latencies.push_back (samples); }
        void processingPrepared (int, int, double, bool) override { ++prepared; }
        void channelSetChanged (std::optional<juce::AudioChannelSet>) override { ++channelSets; }
        void playbackStateChanged (int oldState, int newState) override { playback.emplace_back (oldState, newState); }
        void optimizationStateChanged (int oldState, int newState) override { optimization.emplace_back (oldState, newState); }
        void parametersWillReset (bool, bool, bool) override { ++willReset; }
        void parametersDidReset (bool, bool, bool) override { ++didReset; }
    };

    class LoudnessEngineTest : public ::testing::Test
    {
    protected:
        // Declared before the engine so that the temporary home exists before the engine is
        // constructed and outlives it. The listener comes last and is destroyed first, so tests
        // that attach it detach it again before they end.
        TemporaryHome home;
        Loudness engine;
        RecordingListener listener;
    };
}

TEST_F (LoudnessEngineTest, LatencyFollowsBudgetAndDelayCompensation)
{
    struct Case
    {
        int budget;
        bool delayCompensation;
        int expectedAnnounced;
        int expectedProcessing;
    };
    // U = 1000, B = 512: (U + B) rounded up to whole blocks; no budget: one block.
    const Case cases[] = {
        { 1000, true, 1536, 1536 },
        { 1000, false, 0, 1536 },
        { 0, true, 512, 512 },
        { 0, false, 0, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "budget " << c.budget << " delay compensation " << c.delayCompensation);
        // Each case gets its own home and engine, so neither stored settings nor an earlier
        // latency can affect the single announcement expected below.
        TemporaryHome caseHome;
        Loudness fresh;
        RecordingListener heard;
        // With units 0 the block size is taken in samples. The guard window test uses units 1,
        // where it is given in milliseconds.
        fresh.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
        fresh.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f);
        fresh.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, true);
        fresh.setInt (PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 0);
        fresh.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, (float) c.budget);
        fresh.setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, c.delayCompensation);
        // The expected latencies are multiples of this block size, so the case stops here if the
        // setting was not taken.
        ASSERT_EQ (fresh.getBlocksize(), 512);

        // Attached after the parameters are set, so only what prepare announces is recorded.
        fresh.addListener (&heard);
        fresh.prepare (48000.0, 512, 2, 2);

        // Exactly one announcement, also in the cases where the announced latency is 0.
        ASSERT_EQ (heard.latencies.size(), 1u);
        EXPECT_EQ (heard.latencies.front(), c.expectedAnnounced);
        EXPECT_EQ (fresh.getLatencySamples(), c.expectedAnnounced);
        EXPECT_EQ (fresh.getProcessingLatencySamples(), c.expectedProcessing);
        EXPECT_EQ (heard.prepared, 1);
        // The local listener is destroyed before the engine, which must not keep a pointer to it.
        fresh.removeListener (&heard);
    }
}

TEST_F (LoudnessEngineTest, UnchangedReconfigureAnnouncesNoLatency)
{
    engine.prepare (48000.0, 512, 2, 2);
    // Attached after the first prepare, so the counts below belong to the reconfigure calls alone.
    engine.addListener (&listener);
    engine.reconfigure (2, 2, 48000.0, false);
    // The format is the same, so no latency is announced, yet the prepared notification still goes
    // out.
    EXPECT_TRUE (listener.latencies.empty());
    EXPECT_EQ (listener.prepared, 1);

    // The last argument forces the announcement although the latency has not changed.
    engine.reconfigure (2, 2, 48000.0, true);
    EXPECT_EQ (listener.latencies.size(), 1u);
    EXPECT_EQ (listener.prepared, 2);

    // A rate of 0 is stored as 1 Hz.
    engine.reconfigure (2, 2, 0.0, false);
    EXPECT_EQ (engine.getSampleRate(), 1.0f);
    engine.removeListener (&listener);
}

TEST_F (LoudnessEngineTest, FormatsBeyondTheMetersOrTheMemoryCapAreRefused)
{
    // An accepted format comes first, so each refusal has something to preserve.
    ASSERT_TRUE (engine.prepare (48000.0, 512, 2, 2));
    engine.addListener (&listener);
    // One rate far too high, one far too low, two that are not finite, and a channel count beyond
    // the limit at an ordinary rate.
    const struct
    {
        double rate;
        int channels;
    } refused[] = { { 1.0e12, 2 }, { 8.0, 2 }, { std::numeric_limits<double>::quiet_NaN(), 2 },
                    { std::numeric_limits<double>::infinity(), 2 }, { 48000.0, 64 } };
    for (const auto& f : refused)
    {
        EXPECT_FALSE (engine.prepare (f.rate, 512, f.channels, f.channels)) << f.rate << " Hz, " << f.channels;
        // A refusal must leave the previous format whole. If the rate were stored before the
        // check, engine and buffers would disagree.
        EXPECT_EQ (engine.getSampleRate(), 48000.0f);
        EXPECT_EQ (engine.getPreparedInputCount(), 2);
    }
    engine.reconfigure (2, 2, 1.0e12, true);
    EXPECT_EQ (engine.getSampleRate(), 48000.0f) << "a state load re-applying a refused rate";
    // None of the refused attempts, the forced one included, reached the listeners.
    EXPECT_EQ (listener.prepared, 0);
    // A refusal does not block the engine: the next acceptable format is prepared as usual.
    EXPECT_TRUE (engine.prepare (96000.0, 512, 2, 2));
    engine.removeListener (&listener);
}

TEST_F (LoudnessEngineTest, ListenersAddedTwiceHearTwiceAndLeaveTogether)
{
    engine.addListener (&listener);
    engine.addListener (&listener);
    // One change, two registrations, so two identical entries from state 0 to state 2.
    engine.setPlaybackState (2);
    EXPECT_EQ (listener.playback.size(), 2u);
    // The same state again notifies nobody.
    engine.setPlaybackState (2);
    EXPECT_EQ (listener.playback.size(), 2u);
    engine.removeListener (&listener);
    engine.setPlaybackState (1);
    // One removal takes out both registrations; if one were left, this change would make it three
    // entries.
    EXPECT_EQ (listener.playback.size(), 2u);
    EXPECT_EQ (listener.playback.front(), std::make_pair (0, 2));
}

TEST_F (LoudnessEngineTest, ChannelNamesComeFromTheStoredLayout)
{
    engine.addListener (&listener);
    // Before prepare the set is only stored and announced.
    engine.setChannelSet (juce::AudioChannelSet::stereo());
    EXPECT_EQ (listener.channelSets, 1);
    // Names are looked up by position in the stored set. The lookups below with 2 and -1 lie on
    // either side of the two valid positions and must not reach into the set.
    EXPECT_EQ (engine.getChannelName (0), "Left");
    EXPECT_EQ (engine.getChannelName (1), "Right");
    EXPECT_EQ (engine.getChannelName (2), "");
    EXPECT_EQ (engine.getChannelName (-1), "");
    engine.setChannelSet (std::nullopt);
    EXPECT_EQ (engine.getChannelName (0), "");
    engine.removeListener (&listener);
}

TEST_F (LoudnessEngineTest, ResetNotifiesAroundAndNestedBatchesBalance)
{
    engine.addListener (&listener);
    // Moves the target away from its default so that the reset has something to undo. The later
    // check asks only that -30 is gone and does not depend on what the default is.
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);
    engine.resetParameters (true, false, 0, nullptr);
    EXPECT_EQ (listener.willReset, 1);
    EXPECT_EQ (listener.didReset, 1);
    EXPECT_NE (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -30.0f);
    // Whatever batch the reset opens for itself is closed again when it returns.
    EXPECT_FALSE (engine.isParameterBatchActive());

    // Batches nest by counting: two begins and one end leave a depth of 1, which still counts as
    // active.
    engine.beginParameterBatch();
    engine.beginParameterBatch();
    engine.endParameterBatch();
    EXPECT_TRUE (engine.isParameterBatchActive());
    engine.endParameterBatch();
    engine.endParameterBatch(); // unmatched
    // The extra end must stop at 0. At -1 the next begin would only bring the depth back to 0, and
    // an open batch would look inactive.
    EXPECT_EQ (engine.parameterBatchDepth.load(), 0);
    engine.removeListener (&listener);
}

TEST_F (LoudnessEngineTest, CancelOptimizationClearsAnalysisAndNotifies)
{
    engine.prepare (48000.0, 512, 2, 2);
    engine.addListener (&listener);
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZING);
    engine.cancelOptimization();
    EXPECT_EQ (engine.getOptimizationState(), 0);
    // The first entry comes from setting the state above. Cancelling adds two more, because it
    // passes through state 3 before it reaches 0, and listeners see both steps.
    ASSERT_EQ (listener.optimization.size(), 3u);
    EXPECT_EQ (listener.optimization[1], std::make_pair (2, 3));
    EXPECT_EQ (listener.optimization[2], std::make_pair (3, 0));
    engine.removeListener (&listener);
}

// After an analysis the set bound to the history (the guard set) restarts; tolerance learning
// keeps what it learnt.
TEST_F (LoudnessEngineTest, CancelOptimizationClearsTheBoundGuardSetOnly)
{
    engine.prepare (48000.0, 512, 2, 2);
    const int type = engine.getLoudnessType();
    // Gives the guard total and the learn total for channel 0. It takes the history lock itself,
    // so the caller must not hold it.
    const auto totals = [&] {
        const std::scoped_lock lock (engine.historyLock);
        auto* sets = engine.history.getBoundSets();
        return std::make_pair (sets->guard.getHistograms().getHistogramTotal (0, type, MEASUREMENT_TYPE_NORMAL),
                               sets->learn.getHistograms().getHistogramTotal (0, type, MEASUREMENT_TYPE_NORMAL));
    };
    {
        // This scope releases the history lock before totals() asks for it.
        const std::scoped_lock lock (engine.historyLock);
        auto* sets = engine.history.getBoundSets();
        ASSERT_NE (sets, nullptr);
        // Both sets get the same three values, so the different totals after cancelling can only
        // come from the cancelling.
        for (float value : { -30.0f, -25.0f, -20.0f })
        {
            sets->guard.addValue (100, 0, type, value);
            sets->learn.addValue (100, 0, type, value);
        }
    }
    ASSERT_EQ (totals(), std::make_pair (int64_t { 3 }, int64_t { 3 }));

    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    engine.cancelOptimization();

    // The guard set goes from 3 to 0 while the learn set keeps its 3 values.
    EXPECT_EQ (totals(), std::make_pair (int64_t { 0 }, int64_t { 3 }));
}

TEST_F (LoudnessEngineTest, GuardHistoryCountIsTheGuardWindowInBlocks)
{
    // 10 ms blocks; the guard mode and the timing mode's fast guard window take no part.
    struct Case
    {
        int guardMode;
        float guardWindowMs;
        int expectedBlocks;
    };
    // Each expected count is the window divided by 10 ms: 1000 / 10 = 100, 250 / 10 = 25 and 100 /
    // 10 = 10. The guard mode differs between the rows without taking part in the result.
    const Case cases[] = { { 0, 1000.0f, 100 }, { 1, 1000.0f, 100 }, { 3, 250.0f, 25 }, { 2, 100.0f, 10 } };
    // Needed before getBlocksize() is called below, since a block size in milliseconds becomes
    // samples through the rate: 10 ms at 48000 Hz is 480.
    engine.setSampleRate (48000.0f);
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 10.0f);
    for (const auto& c : cases)
    {
        engine.setInt (PLUGIN_PARAM_INT_GUARD_MODE, c.guardMode);
        engine.setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, c.guardWindowMs);
        ASSERT_TRUE (engine.prepare (48000.0, engine.getBlocksize(), 1, 1));
        // Taken after prepare and released at the end of each pass, so the next prepare does not
        // run while the test holds the lock.
        const std::scoped_lock lock (engine.historyLock);
        EXPECT_EQ (engine.history.getGuardHistoryCount(), c.expectedBlocks) << c.guardMode << ", " << c.guardWindowMs;
    }
}

TEST_F (LoudnessEngineTest, DistributionRangesKeepThePreviousRangeForASilentAnalysis)
{
    engine.prepare (48000.0, 512, 2, 2);
    const int type = LOUDNESS_TYPE_MOMENTARY;
    // Written straight into the engine to stand for a finished measurement from -30 to -10 in each
    // record.
    for (auto& record : engine.measuredRanges)
        record.ranges[(size_t) type] = { -30.0f, -10.0f };
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    engine.updateDistributionRanges (type);
    // Stops the test before the index 0 accesses below if no shape was produced.
    ASSERT_FALSE (engine.distributionShape.empty());
    EXPECT_FLOAT_EQ (engine.distributionBounds[0].ranges[(size_t) type].low, -30.0f);
    // The measured span is -10 - -30 = 20, and the shape reaches that far to either side of zero,
    // while the bounds keep the measured values themselves.
    EXPECT_FLOAT_EQ (engine.distributionShape[0].ranges[(size_t) type].low, -20.0f);
    EXPECT_FLOAT_EQ (engine.distributionShape[0].ranges[(size_t) type].high, 20.0f);

    // A silent file: nothing finite was measured.
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    for (auto& record : engine.measuredRanges)
        record.ranges[(size_t) type] = { std::numeric_limits<float>::infinity(), minusInfinity };
    engine.updateDistributionRanges (type);
    EXPECT_FLOAT_EQ (engine.distributionShape[0].ranges[(size_t) type].high, 20.0f);
    EXPECT_FLOAT_EQ (engine.distributionBounds[0].ranges[(size_t) type].high, -10.0f);

    // Outside the analysed states nothing changes.
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED);
    for (auto& record : engine.measuredRanges)
        record.ranges[(size_t) type] = { -50.0f, -40.0f };
    engine.updateDistributionRanges (LOUDNESS_TYPE_ANY);
    EXPECT_FLOAT_EQ (engine.distributionBounds[0].ranges[(size_t) type].low, -30.0f);
}

TEST_F (LoudnessEngineTest, MeterChannelCountOfLinkedTypesIsOne)
{
    // Six channels make the difference visible: linked types combine them into one value, and the
    // others keep one for each channel.
    engine.prepare (48000.0, 512, 6, 6);
    EXPECT_EQ (engine.getMeterChannelCount (LOUDNESS_TYPE_MOMENTARY_LINKED), 1);
    EXPECT_EQ (engine.getMeterChannelCount (LOUDNESS_TYPE_INTEGRATED_LINKED), 1);
    EXPECT_EQ (engine.getMeterChannelCount (LOUDNESS_TYPE_SHORT_TERM), 6);
}

TEST_F (LoudnessEngineTest, DistributionSettingsTakeTheRangeSetOfEachType)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -40.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, -12.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, -20.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, -2.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -18.0f);
    const LoudnessDistributionSettings settings = engine.getDistributionSettings();
    EXPECT_EQ (settings.targetLoudness, -18.0f);
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
    {
        // Types 3, 4, 8 and 9 take the dBFS range and the others take the LUFS range. A new type
        // needs its place in this list.
        const bool peak = type == 3 || type == 4 || type == 8 || type == 9;
        // The minimum is compared with what the parameter returns, so the check holds for whatever
        // value the store settled on.
        EXPECT_EQ (settings.sourceMin[(size_t) type], engine.getFloat (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS
                                                                             : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS)) << type;
        EXPECT_EQ (settings.sourceMax[(size_t) type], peak ? -2.0f : -12.0f) << type;
    }
}

TEST_F (LoudnessEngineTest, MetersExistOnceLaidOutAndAreReplacedByARebuild)
{
    // Until the first prepare there is no meter, so callers have to expect a null pointer.
    EXPECT_EQ (engine.getOutputMeter(), nullptr);
    engine.prepare (48000.0, 512, 2, 2);
    ASSERT_NE (engine.getOutputMeter(), nullptr);
    ASSERT_NE (engine.getDetectorMeter(), nullptr);
    EXPECT_EQ (engine.getOutputMeter()->channels.size(), 2u);
    // Kept for the comparison only. The rebuild puts another meter in its place, so the old
    // pointer must not be followed afterwards.
    const LoudnessMeter* before = engine.getOutputMeter();
    engine.rebuildMeters();
    EXPECT_NE (engine.getOutputMeter(), before);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
}

TEST_F (LoudnessEngineTest, AnEditorFrameLetsABlockWaitingForTheHistoryLockGoFirstButNeverWaitsForeverForIt)
{
    // A block already waiting when the holder lets go takes the lock before a frame that asks then.
    std::vector<const char*> order;
    engine.historyLock.lock();
    std::thread block ([this, &order]
    {
        // Announced before the lock is requested, so that a frame can see a waiting block; taken
        // back once the lock is held.
        engine.processWaitingForLocks.fetch_add (1);
        const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
        engine.processWaitingForLocks.fetch_sub (1);
        // Both threads add to the vector while they hold the history lock, which keeps the entries
        // in lock order and the vector free of concurrent writes.
        order.push_back ("block");
    });
    while (engine.processWaitingForLocks.load() == 0)
        std::this_thread::yield();
    // The counter goes up just before the block asks for the lock. The pause gives the thread time
    // to be really waiting when the lock is released.
    std::this_thread::sleep_for (std::chrono::milliseconds (scaledWaitMs (50)));
    engine.historyLock.unlock();
    {
        // Asked for right after the release, when a plain lock could still overtake the block. The
        // frame has to let the waiting block go first.
        const auto lock = engine.lockHistoryAfterWaitingBlocks();
        order.push_back ("frame");
    }
    // The vector is read only after the thread has ended.
    block.join();
    EXPECT_EQ (order, (std::vector<const char*> { "block", "frame" }));

    // A block that never gets its other locks does not keep the frame from the history lock.
    engine.processWaitingForLocks.fetch_add (1);
    // The frame's wait must therefore have a limit; without one, join would never return. The lock
    // is released at the end of the expression, before the thread ends.
    std::thread ([this] { EXPECT_TRUE (engine.lockHistoryAfterWaitingBlocks().owns_lock()); }).join();
    // Balances the count again before the fixture destroys the engine.
    engine.processWaitingForLocks.fetch_sub (1);
}
