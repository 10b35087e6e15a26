/*
 * Sets parameters on a complete Loudness engine and checks what the changes leave behind, so the
 * store, the dispatch and the reactions are tested as one chain. The tests read reset stamps,
 * configuration generation or learn state first, make a change and compare with that reading,
 * because construction and earlier changes may already have moved the counters. Writes that pass
 * the flag 1 are the contrast: the value changes and no reaction or mirror follows.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The engine's store, its dispatch and the state the reactions reach, together.
class EngineChanges : public ::testing::Test
{
protected:
    // Returned by value, so a reading taken before a change stays as it was while the engine's own
    // stamps move on.
    LoudnessResetStamps stamps() { return engine.context.lock()->stamps; }
    // Returns the live state by reference, which lets a test plant a learned value such as
    // liveGainDeltaDb directly.
    auto& learnState() { return engine.getGlobalCorrectionLearnState(); }

    // Declared before the engine, so it is built first and destroyed last, and the engine lives
    // entirely inside it.
    TemporaryHome home;
    Loudness engine;
};

// Keeps one entry per processingPrepared call, so comparing the list checks the number and order
// of the calls as well as the force flag.
struct ForcedReconfigure final : LoudnessListener
{
    std::vector<bool> forced;
    void processingPrepared (int, int, double, bool force) override { forced.push_back (force); }
};
} // namespace

TEST_F (EngineChanges, MirrorsRunThroughTheStoreAndReachTheSuccessorsReactions)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.25f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), 25.0f);

    // timingMode -> timingModeV3 (whose own change restarts the learn statistics) and the
    // low-latency switch.
    const auto before = stamps();
    // Values 6 and 2 both map to mode 3, so the second write below can show only in the
    // low-latency switch, which goes from on to off.
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE_V1, 6);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 3);
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY));
    EXPECT_GT (stamps().learnReset, before.learnReset);
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE_V1, 2);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 3);
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY));

    // The pair guarantees a change to false from either start: a true value flips to false here, a
    // false one becomes true here and false on the next line.
    engine.setBool (PLUGIN_PARAM_BOOL_APPLY_GAIN, ! engine.getBool (PLUGIN_PARAM_BOOL_APPLY_GAIN));
    engine.setBool (PLUGIN_PARAM_BOOL_APPLY_GAIN, false);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE), 2);
}

TEST_F (EngineChanges, FlaggedWritesChangeTheValueOnly)
{
    // With the mirror running, the ratio 0.4 written below would turn this into 40.
    const float percent = engine.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT);
    const auto generation = engine.configGeneration.load();
    const auto before = stamps();
    engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.4f, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, -33.0f, 1);
    engine.setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3, 1);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO), 0.4f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), percent);
    EXPECT_EQ (engine.configGeneration.load(), generation);
    EXPECT_EQ (stamps(), before);
}

TEST_F (EngineChanges, ResetsBumpTheirStamps)
{
    struct Case
    {
        const char* what;
        std::function<void (Loudness&)> change;
        // Exact number of steps each stamp must advance. The configuration generation is only
        // checked for having grown or not.
        int leveler, history, scheduled, learn;
        bool configuration;
    };
    const Case cases[] = {
        { "guardMode", [] (Loudness& e) { e.setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3); }, 1, 1, 0, 0, true },
        { "tailPercentile", [] (Loudness& e) { e.setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 33.0f); }, 1, 0, 0, 0, false },
        { "targetTolerance", [] (Loudness& e) { e.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 3.5f); }, 0, 0, 1, 0, false },
        { "toleranceMode", [] (Loudness& e) { e.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 2); }, 0, 0, 0, 1, false },
        { "adaptiveThreshold", [] (Loudness& e) { e.setFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, -44.0f); }, 0, 0, 0, 0, true },
    };
    // One engine serves all the cases, so each takes new readings. An absolute count would include
    // the resets of the cases before it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = stamps();
        const auto generation = engine.configGeneration.load();
        c.change (engine);
        const auto after = stamps();
        EXPECT_EQ (after.levelerReset - before.levelerReset, (uint64_t) c.leveler);
        EXPECT_EQ (after.historyReset - before.historyReset, (uint64_t) c.history);
        EXPECT_EQ (after.scheduledTargetReset - before.scheduledTargetReset, (uint64_t) c.scheduled);
        EXPECT_EQ (after.learnReset - before.learnReset, (uint64_t) c.learn);
        EXPECT_EQ (engine.configGeneration.load() > generation, c.configuration);
    }
}

TEST_F (EngineChanges, ReconfigurationIsForcedOnlyWhereTheLatencyMayChange)
{
    ForcedReconfigure listener;
    engine.addListener (&listener);
    engine.setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, ! engine.getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION));
    // Picks whichever of 0 and 1 is not stored, so the write is a real change.
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, engine.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS) == 0 ? 1 : 0);
    // The listener is a local that dies before the fixture's engine, so the engine must not keep
    // its pointer.
    engine.removeListener (&listener);
    EXPECT_EQ (listener.forced, (std::vector<bool> { true, false }));
}

TEST_F (EngineChanges, CompensationLearnStartsFreezesAndRestarts)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 1.0f);
    // Later counts are relative to this one: enabling the learn adds one start and the mode change
    // a second.
    const int starts = learnState().resetCount;
    engine.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
    EXPECT_TRUE (learnState().learnEnabled);
    EXPECT_EQ (learnState().resetCount, starts + 1);
    EXPECT_EQ (learnState().liveGainDeltaDb, 0.0f);

    // Changing the mode while learning starts the learn over.
    learnState().liveGainDeltaDb = 2.0f;
    const int32_t mode = engine.getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE) == 0 ? 1 : 0;
    engine.setInt (PLUGIN_PARAM_INT_COMPENSATION_MODE, mode);
    EXPECT_EQ (learnState().resetCount, starts + 2);
    EXPECT_EQ (learnState().liveGainDeltaDb, 0.0f);
    EXPECT_EQ (learnState().compensationMode, mode);

    // A live value within 0.01 dB of the stored one leaves the parameter alone.
    learnState().liveGainDeltaDb = 1.005f;
    // The live value is 0.005 dB from the stored 1.0, so the freeze keeps 1.0 and applies that,
    // not 1.005.
    engine.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB), 1.0f);
    EXPECT_FLOAT_EQ (learnState().appliedGainDeltaDb, 1.0f);
    EXPECT_FALSE (learnState().learnEnabled);

    // Further away, the freeze stores the learned value.
    engine.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
    // Must follow the enabling, since starting a learn sets the live value back to 0. At 1.5 dB
    // from the stored 1.0 it is then stored by the freeze.
    learnState().liveGainDeltaDb = 2.5f;
    engine.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB), 2.5f);
    EXPECT_FLOAT_EQ (learnState().appliedGainDeltaDb, 2.5f);

    // Not learning: the mode is only stored.
    const int count = learnState().resetCount;
    engine.setInt (PLUGIN_PARAM_INT_COMPENSATION_MODE, mode == 0 ? 1 : 0);
    EXPECT_EQ (learnState().resetCount, count);
    EXPECT_EQ (learnState().compensationMode, mode == 0 ? 1 : 0);
}

TEST_F (EngineChanges, DistributionEdgesMoveTheTablesNotTheOtherParameters)
{
    engine.prepare (48000.0, 512, 2, 2);
    const float loudness = engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    const float range = engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
    const float high = engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX);
    engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, high - 20.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS), loudness);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE), range);
    // Without this check the loops below would pass on empty tables.
    ASSERT_FALSE (engine.distributionShape.empty());
    const auto type = (size_t) engine.getLoudnessType();
    for (const auto& record : engine.distributionShape)
    {
        // In the shape table low holds the centre and high the width, not two edges. With a
        // maximum of -10 the minimum becomes -30, so low is -20 and high is 20.
        EXPECT_FLOAT_EQ (record.ranges[type].low, high - 10.0f);
        EXPECT_FLOAT_EQ (record.ranges[type].high, 20.0f);
    }
    for (const auto& record : engine.distributionBounds)
        EXPECT_FLOAT_EQ (record.ranges[type].low, high - 20.0f);
}
