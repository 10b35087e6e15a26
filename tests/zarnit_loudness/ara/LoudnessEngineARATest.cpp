/*
 * Checks the parts of the loudness engine that matter when it serves as an ARA target: taking and
 * restoring histogram checkpoints, converting samples to blocks, adopting another engine's state,
 * seeding a side context from an analysed timeline, and compensation learning. The engine is first
 * prepared and then marked as a target; where the mark changes behaviour, a plain engine is run
 * beside it for contrast. Histograms and the timeline are reached directly, each under its own
 * lock. Listeners record what the engine announces, so tests can check the order and number of
 * announcements as well as the values.
 */
#include "ARATargetTestSupport.h"
#include "support/TemporaryHome.h"
#include "zarnit_loudness/engine/Loudness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace
{
struct StateListener : LoudnessListener
{
    int stateChanges = 0;
    void stateChanged() override { ++stateChanges; }
};

// Puts changes of all three types into one list, so the order across types can be checked.
// Widening to double is exact for float and int32_t, so the entries can be compared for equality.
struct ParameterListener : PluginParamsListener
{
    std::vector<std::tuple<int, int, double, double>> changes; // kind, index, old, new
    void floatParameterChanged (int i, float o, float n, uint8_t) override { changes.emplace_back (1, i, o, n); }
    void intParameterChanged (int i, int32_t o, int32_t n, uint8_t) override { changes.emplace_back (0, i, o, n); }
    void boolParameterChanged (int i, bool o, bool n, uint8_t) override { changes.emplace_back (2, i, o, n); }
};

// A prepared target engine (blocks of 1024 samples at 44100 Hz, two channels).
struct TargetEngine
{
    TargetEngine()
    {
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f);
        engine.prepare (44100.0, 1024, 2, 2);
        // Marks the engine as a target last, after preparation; a plain Loudness without this call
        // is what the contrast tests compare against.
        engine.setARATarget (true);
    }

    // Every histogram count of the four checkpointed sets.
    std::map<std::tuple<int, int, int, int>, std::vector<int32_t>> allCounts() { return histogramCounts (engine); }

    // Values into every set at the active type (and the delta set's type 0).
    void addValues (float value, int measurement)
    {
        // The lock is taken here, so callers must not already hold it. The measurement argument
        // applies to the first two sets only: guard and learn get the value under NORMAL each
        // time, and delta and learn use channel 1.
        const std::scoped_lock lock (engine.historyLock);
        const int type = engine.getLoudnessType();
        engine.history.getLoudnessHistograms().addValue (0, type, measurement, value);
        engine.history.getDeltaHistograms().addValue (1, type, measurement, value);
        engine.history.getGuardHistograms()->addValue (0, type, MEASUREMENT_TYPE_NORMAL, value);
        engine.history.getLearnHistograms()->addValue (1, type, MEASUREMENT_TYPE_NORMAL, value);
    }

    // Declared before the engine so that it is constructed first and destroyed last; the engine
    // lives entirely within it.
    TemporaryHome home;
    Loudness engine;
};

// Keeping the engine in a plain struct lets a test inherit it here, or build a new one per loop
// pass as the rebuild test does.
struct EngineARA : ::testing::Test, TargetEngine
{
};
} // namespace

TEST_F (EngineARA, RestoringTheCheckpointLeavesEveryHistogramEntryAsItWas)
{
    // addValues uses the guard set without a null check, so its presence is established first.
    ASSERT_NE (engine.history.getGuardHistograms(), nullptr);
    addValues (-23.0f, MEASUREMENT_TYPE_SOURCE);
    addValues (-18.0f, MEASUREMENT_TYPE_NORMAL);
    engine.checkpointHistograms();
    const auto before = allCounts();

    // A render changes entries that held data and fills entries that were empty.
    addValues (-30.0f, MEASUREMENT_TYPE_NORMAL);
    addValues (-12.0f, MEASUREMENT_TYPE_OUTPUT);
    // Confirms that the added values really changed the counts; otherwise the restore would have
    // nothing to undo.
    ASSERT_NE (allCounts(), before);
    engine.restoreHistogramCheckpoint();
    EXPECT_EQ (allCounts(), before);

    // Restored twice, or with nothing changed, still the same.
    engine.restoreHistogramCheckpoint();
    EXPECT_EQ (allCounts(), before);
}

TEST (EngineARACheckpoint, ASetRebuiltSinceTheCheckpointIsLeftAlone)
{
    // The loudness set is rebuilt with another channel count, or with its own shape (a new
    // generation), after the checkpoint; the value counted after the rebuild stays.
    for (const int rebuiltChannels : { 1, 2 })
    {
        SCOPED_TRACE (rebuiltChannels);
        // A new engine for each channel count, so the second pass does not start with the first
        // one's rebuilt set and counts.
        TargetEngine fixture;
        auto& engine = fixture.engine;
        fixture.addValues (-20.0f, MEASUREMENT_TYPE_NORMAL);
        engine.checkpointHistograms();
        const int type = engine.getLoudnessType();
        {
            // The inner scope releases the lock before addValues takes it again below.
            const std::scoped_lock lock (engine.historyLock);
            auto& set = engine.history.getLoudnessHistograms();
            set.configure (rebuiltChannels, set.getMinimum(), set.getUpperLimit(), set.getResolution(), &engine,
                           LoudnessHistograms::allTypesEnabled(), LoudnessHistograms::allMeasurementsEnabled());
            // Makes NORMAL active again after the rebuild, so that the value added next is
            // counted.
            set.setMeasurementActive (MEASUREMENT_TYPE_NORMAL, true);
        }
        fixture.addValues (-10.0f, MEASUREMENT_TYPE_NORMAL);
        engine.restoreHistogramCheckpoint();
        const std::scoped_lock lock (engine.historyLock);
        EXPECT_EQ (engine.history.getLoudnessHistograms().getHistogramTotal (0, type, MEASUREMENT_TYPE_NORMAL), 1);
        // A set that was not rebuilt went back to the checkpoint.
        EXPECT_EQ (engine.history.getGuardHistograms()->getHistogramTotal (0, type, MEASUREMENT_TYPE_NORMAL), 1);
    }
}

TEST_F (EngineARA, SamplesToBlocksRoundsToTheNearestBlock)
{
    // With a block of 1024 samples, 511 gives 0, 512 gives 1 and 1536 gives 2. Halves round away
    // from zero, so -1536 gives -2. The largest int64_t is held at the largest int, which also
    // rules out adding half a block without care for overflow.
    const int block = engine.getBlocksize();
    const std::pair<int64_t, int> cases[] = {
        { -1, 0 }, { 0, 0 }, { block / 2 - 1, 0 }, { block / 2, 1 }, { block + block / 2, 2 }, { 3 * block, 3 },
        { -(block + block / 2), -2 }, { std::numeric_limits<int64_t>::max(), std::numeric_limits<int>::max() },
    };
    for (const auto& [samples, blocks] : cases)
        EXPECT_EQ (engine.samplesToBlocks (samples), blocks) << samples << " samples";
}

TEST_F (EngineARA, AdoptingAnotherEnginesStateAnnouncesOnlyDifferences)
{
    TemporaryHome otherHome;
    Loudness other;
    // Gives the other engine the same block settings as the fixture's, so the first adoption finds
    // no parameter that differs.
    other.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    other.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f);
    StateListener states;
    ParameterListener parameters;
    engine.addListener (&states);
    // The engine has a separate listener list in its parameter base class; the cast picks that
    // one.
    static_cast<PluginParams&> (engine).addListener (&parameters);
    engine.adoptEngineStateFrom (&other);
    // The state change is announced once even when nothing differs, while parameter listeners stay
    // silent.
    EXPECT_EQ (states.stateChanges, 1);
    EXPECT_TRUE (parameters.changes.empty());

    // Differences are announced as a change from the other's value to this engine's own, latency
    // parameters first; non-parameter state and the states come over.
    states.stateChanges = 0;
    const float ownTarget = other.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS) - 4.0f;
    const int ownUnits = 1;
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, ownTarget);
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, ownUnits);
    // The two setters above report to the listener themselves, so those entries are dropped before
    // the adoption is measured.
    parameters.changes.clear();
    other.LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::presetMatchHint = "Podcast";
    other.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    engine.adoptEngineStateFrom (&other);
    ASSERT_EQ (parameters.changes.size(), 2u);
    // The loudness target was set before the units, yet the units come first, so the order is not
    // that of the edits. The old value is the other engine's 0 and the new one this engine's 1.
    EXPECT_EQ (parameters.changes[0], std::make_tuple (0, (int) PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS,
                                                       (double) other.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), (double) ownUnits));
    EXPECT_EQ (parameters.changes[1], std::make_tuple (1, (int) PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS,
                                                       (double) other.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), (double) ownTarget));
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), ownTarget);
    EXPECT_EQ (engine.LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::presetMatchHint, "Podcast");
    EXPECT_TRUE (engine.isAnalyzed());
    EXPECT_EQ (states.stateChanges, 1);

    // Without another engine nothing differs.
    parameters.changes.clear();
    engine.adoptEngineStateFrom (nullptr);
    EXPECT_TRUE (parameters.changes.empty());
    // Both listeners are locals, while the engine belongs to the fixture and lives on after the
    // test body, so they must be taken off.
    engine.removeListener (&states);
    static_cast<PluginParams&> (engine).removeListener (&parameters);
}

TEST_F (EngineARA, ASideContextStartsFromTheBlocksBeforeItsPosition)
{
    Loudness::ContextHolder side;
    engine.prepareSideContext (side, 0);
    // Windows hold -inf where they have no value yet.
    const auto finiteValues = [] (const PluginRingBuffer<float>& ring) {
        std::vector<float> values;
        for (int32_t i = 0; i < ring.count; ++i)
            if (std::isfinite (ring.at (i)))
                values.push_back (ring.at (i));
        return values;
    };
    EXPECT_TRUE (finiteValues (side.getUnlocked().windowedHistograms.learn.getWindows().channels.at (0).values).empty())
        << "without an analysis the windows start empty";

    // An analysed timeline whose NORMAL value of block b is -b.
    const int type = engine.getLoudnessType();
    const int blocks = 40;
    {
        const std::scoped_lock lock (engine.timelineLock);
        ASSERT_TRUE (engine.timeline.initialize (2, blocks));
        // Giving each block its own value makes it possible to tell from a window which blocks it
        // was filled from, and in what order.
        for (int b = 0; b < blocks; ++b)
            for (int c = 0; c < engine.timeline.getChannelCount (type); ++c)
                engine.timeline.getEntry (b, type, c)[MEASUREMENT_TYPE_NORMAL] = (float) -b;
    }
    // The state is set only after the timeline has been filled, since it is what makes
    // prepareSideContext draw on it.
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    engine.prepareSideContext (side, (int64_t) 10 * engine.getBlocksize());

    const auto& guard = side.getUnlocked().windowedHistograms.guard;
    const auto& main = engine.getContextHolder().getUnlocked().windowedHistograms;
    EXPECT_EQ (guard.getWindowLength(), main.guard.getWindowLength());
    EXPECT_EQ (guard.getBoundType(), main.guard.getBoundType());
    const auto values = finiteValues (guard.getWindows().channels.at (0).values);
    // Only ten blocks lie before the position, so a longer window is filled in part. A window of 4
    // would hold blocks 6 to 9, that is -6, -7, -8, -9, with the block at the position itself left
    // out.
    const int expected = std::min (10, guard.getWindowLength());
    ASSERT_EQ ((int) values.size(), expected);
    for (int i = 0; i < expected; ++i)
        EXPECT_EQ (values[(size_t) i], (float) -(10 - expected + i));
    // The history stays bound to the main context's measurement.
    EXPECT_EQ (engine.history.getBoundSets(), &main);
}

TEST_F (EngineARA, CompensationLearnLeavesAnARATargetsOutputAndWindowsAlone)
{
    // The generation counter shows whether the switch led to a reconfiguration: it stays put for
    // the target and goes up for the plain engine below.
    const auto generation = engine.configGeneration.load();
    engine.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
    EXPECT_TRUE (engine.isNormalOutput());
    EXPECT_EQ (engine.configGeneration.load(), generation);

    TemporaryHome plainHome;
    Loudness plain;
    const auto plainGeneration = plain.configGeneration.load();
    plain.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
    EXPECT_FALSE (plain.isNormalOutput());
    EXPECT_GT (plain.configGeneration.load(), plainGeneration);
}

TEST_F (EngineARA, AnARATargetStartsLearningFromItsFixedCompensationAndKeepsItAcrossAModeChange)
{
    // A Commit's measuring pass learns afresh; between Commits the target plays what it holds.
    TemporaryHome plainHome;
    Loudness plain;
    for (auto* e : { &engine, &plain })
    {
        SCOPED_TRACE (e == &engine ? "ARA target" : "plain engine");
        const bool target = e == &engine;
        auto& state = e->getGlobalCorrectionLearnState();
        // The fixed gain is set before learning is switched on, because that switch is the moment
        // the target copies it. The target then starts at 1.5 and the plain engine at 0.
        e->setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 1.5f);
        e->setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
        EXPECT_EQ (state.liveGainDeltaDb.load(), target ? e->getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB) : 0.0f);
        EXPECT_TRUE (state.learnEnabled.load());

        // Acts as a value learned so far. It differs from both 1.5 and 0, so the check after the
        // mode change can tell keeping it from starting again at either.
        state.liveGainDeltaDb = 0.7f;
        // Picks a mode other than the current one, so that the setter makes a real change.
        const int mode = e->getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE) == 0 ? 1 : 0;
        e->setInt (PLUGIN_PARAM_INT_COMPENSATION_MODE, mode);
        EXPECT_EQ (state.liveGainDeltaDb.load(), target ? 0.7f : 0.0f);
        EXPECT_EQ (state.compensationMode.load(), mode);
        EXPECT_TRUE (state.learnEnabled.load());
    }
}
