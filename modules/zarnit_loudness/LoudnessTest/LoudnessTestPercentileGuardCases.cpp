/*
 * Checks how the percentile guard alters a target gain by filling guard histograms by hand and
 * running the guard step without audio. makeGuardEngine builds an engine from GuardSettings;
 * GuardCase locks its history, derives the configuration and carries one hold state from each
 * evaluation to the next. The cases evaluate loudness outside and inside the recorded values, or
 * count histogram entries after clears and parameter changes. The case about parameter changes
 * uses a bare engine and locks briefly for each access, because a GuardCase would hold the history
 * lock throughout.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/leveler/LoudnessGuardHistogramView.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>

namespace
{
// Field order matters because the cases fill this with positional braces. A list of four values
// leaves tailSuppressionDb at 0; only the suppression case gives a fifth.
struct GuardSettings
{
    int guardMode;
    float tailPercentile;
    float transientPercentile;
    float windowMs;
    float tailSuppressionDb = 0.0f;
};

// A mono engine at 48 kHz with 480-sample blocks and the case's guard settings.
std::unique_ptr<LoudnessTest> makeGuardEngine (const GuardSettings& settings)
{
    auto engine = std::make_unique<LoudnessTest> (36);
    engine->setSampleRate (48000.0f);
    engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, 0);
    // The settings go in before prepare and reconfigure, so the engine is set up with them already
    // in place.
    engine->setInt (PLUGIN_PARAM_INT_GUARD_MODE, settings.guardMode);
    engine->setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, settings.tailPercentile);
    engine->setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, settings.transientPercentile);
    engine->setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, settings.windowMs);
    engine->setFloat (PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB, settings.tailSuppressionDb);
    engine->setChannelSet (juce::AudioChannelSet::mono());
    engine->prepare (48000.0, 480, 1, 1);
    engine->reconfigure (1, 1, 48000.0, true);
    return engine;
}

// The guard configuration the engine derives from its parameters.
LoudnessGuardConfig getGuardConfig (LoudnessTest& engine)
{
    // The process state is refreshed first because guardConfig is read from it. The result is a
    // copy, so later parameter changes do not reach it.
    engine.updateFromParams();
    return engine.getProcessState().guardConfig;
}

// Writes straight into the guard set for channel 0, so a case knows exactly which values the
// percentiles come from. Callers hold historyLock. An empty list adds nothing.
void addGuardValues (LoudnessHistory& history, int loudnessType, std::initializer_list<float> values)
{
    for (const float value : values)
        history.getBoundSets()->guard.addValue (history.getGuardHistoryCount(), 0, loudnessType, value);
}

// One engine with its history locked for the whole case, and the guard step on channel 0 of its
// guard histograms with one hold state across the evaluations. The guard step takes the base
// target before the gain applied now; evaluate takes them as the cases list them.
struct GuardCase
{
    // Initialisers run in the order the members are declared: the engine must exist before its
    // lock can be taken, and the lock is held before the configuration is derived. The values go
    // in last, under that lock.
    explicit GuardCase (const GuardSettings& settings, std::initializer_list<float> values)
        : engine (makeGuardEngine (settings)), loudnessType (engine->getLoudnessType()), lock (engine->historyLock),
          config (getGuardConfig (*engine))
    {
        addGuardValues (engine->history, loudnessType, values);
    }

    // All three arguments are floats, so a swap would compile unnoticed. The order here is the
    // reverse of the one evaluateGuard takes.
    LoudnessGuardResult evaluate (float loudness, float currentGainDeltaDb, float baseTargetGainDeltaDb)
    {
        return Corvalen::evaluateGuard (config, loudnessType, *engine->history.getGuardHistograms(), hold, 0,
                                        baseTargetGainDeltaDb, currentGainDeltaDb, loudness);
    }

    // Declared before the lock so that it is destroyed after it: the mutex lives inside the engine
    // and must outlive the unique_lock.
    std::unique_ptr<LoudnessTest> engine;
    const int loudnessType;
    std::unique_lock<PluginPriorityMutex> lock;
    const LoudnessGuardConfig config;
    // Makes the order of calls within a case matter: the second evaluation starts from what the
    // first engaged.
    LoudnessGuardHoldState hold;
};

// A loudness of -24 lies below all five values and -10 above them all, so the clamping cases do
// not depend on how a percentile is interpolated.
const std::initializer_list<float> narrowValues = { -20.0f, -18.0f, -16.0f, -14.0f, -12.0f };

// A guard that holds the gain applied now while the loudness lies beyond its percentile of the
// narrow values, and lets go to the base target once the loudness is back inside them.
struct ClampCase
{
    GuardSettings settings;
    float clampLoudness;
    float currentGainDeltaDb;
    float baseTargetGainDeltaDb;
    bool tail; // which of the two guards clamps
};

// Runs two evaluations on one hold state. The first must engage the guard named by c.tail and not
// the other; the second, at the middle value -16, must drop both.
void checkClampThenRelease (const ClampCase& c, const char* caseName)
{
    GuardCase guard (c.settings, narrowValues);
    const auto clamped = guard.evaluate (c.clampLoudness, c.currentGainDeltaDb, c.baseTargetGainDeltaDb);
    PLUGIN_TEST_EXPECT_IN (caseName, clamped.tailGuardActive == c.tail,
                           c.tail ? "clamped.tailGuardActive" : "!clamped.tailGuardActive");
    PLUGIN_TEST_EXPECT_IN (caseName, clamped.transientGuardActive != c.tail,
                           c.tail ? "!clamped.transientGuardActive" : "clamped.transientGuardActive");
    // The current and base gains of a case must differ, or this check could not tell a held gain
    // from the base target.
    PLUGIN_TEST_EXPECT_IN (caseName, LoudnessParams::equal (clamped.guardedTargetGainDeltaDb, c.currentGainDeltaDb),
                           "LoudnessParams::equal(clamped.guardedTargetGainDeltaDb, currentGainDeltaDb)");
    const auto released = guard.evaluate (-16.0f, c.currentGainDeltaDb, c.baseTargetGainDeltaDb);
    PLUGIN_TEST_EXPECT_IN (caseName, ! released.tailGuardActive, "!released.tailGuardActive");
    PLUGIN_TEST_EXPECT_IN (caseName, ! released.transientGuardActive, "!released.transientGuardActive");
    PLUGIN_TEST_EXPECT_IN (caseName, LoudnessParams::equal (released.guardedTargetGainDeltaDb, c.baseTargetGainDeltaDb),
                           "LoudnessParams::equal(released.guardedTargetGainDeltaDb, baseTargetGainDeltaDb)");
}

std::string heldAtText (const char* what, float actual)
{
    std::ostringstream text;
    text << what << actual << ")";
    return text.str();
}
}

void LoudnessTest::runPercentileGuardTailClampTest()
{
    // -24 lies under the 20th percentile, so the gain stays at -6 dB instead of rising to -3 dB
    // until the release. __func__ passes this test's name to the shared check.
    checkClampThenRelease ({ { 1, 20.0f, 95.0f, 1000.0f }, -24.0f, -6.0f, -3.0f, true }, __func__);
}

void LoudnessTest::runPercentileGuardTransientClampTest()
{
    // -10 lies over the 80th percentile, so the gain stays at +2 dB instead of falling to -4 dB
    // until the release.
    checkClampThenRelease ({ { 2, 10.0f, 80.0f, 1000.0f }, -10.0f, 2.0f, -4.0f, false }, __func__);
}

void LoudnessTest::runPercentileGuardDualOrderingTest()
{
    // The configuration keeps the percentiles as entered; the step swaps them.
    GuardCase guard ({ 3, 90.0f, 10.0f, 1000.0f }, {});
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (guard.config.tailPercentile, 90.0f),
                        "LoudnessParams::equal(guardConfig.tailPercentile, 90.0f)");
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (guard.config.transientPercentile, 10.0f),
                        "LoudnessParams::equal(guardConfig.transientPercentile, 10.0f)");
    // -40 lies below and 0 above all five values, so each evaluation has one clear guard to
    // engage.
    addGuardValues (guard.engine->history, guard.loudnessType, { -30.0f, -24.0f, -18.0f, -12.0f, -6.0f });

    const auto low = guard.evaluate (-40.0f, -5.0f, -2.0f);
    PLUGIN_TEST_EXPECT (low.tailGuardActive, "low.tailGuardActive");
    PLUGIN_TEST_EXPECT (! low.transientGuardActive, "!low.transientGuardActive");
    // A transient releases the held tail and takes over in the same evaluation.
    const auto high = guard.evaluate (0.0f, -5.0f, -2.0f);
    PLUGIN_TEST_EXPECT (! high.tailGuardActive, "!high.tailGuardActive");
    PLUGIN_TEST_EXPECT (high.transientGuardActive, "high.transientGuardActive");
}

void LoudnessTest::runPercentileGuardImmediateReleaseTest()
{
    // Same settings as the tail clamp case, but evaluateGuard is called directly, so the argument
    // order of GuardCase::evaluate plays no part.
    GuardCase guard ({ 1, 20.0f, 95.0f, 1000.0f }, narrowValues);
    auto& guardHistograms = *guard.engine->history.getGuardHistograms();
    const auto held = Corvalen::evaluateGuard (guard.config, guard.loudnessType, guardHistograms, guard.hold, 0, -3.0f, -6.0f, -24.0f);
    PLUGIN_TEST_EXPECT (held.tailGuardActive, "held.tailGuardActive");
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (held.guardedTargetGainDeltaDb, -6.0f),
                        "LoudnessParams::equal(held.guardedTargetGainDeltaDb, -6.0f)");
    // Only the loudness changes, from -24 to -16. This single evaluation has to end the hold and
    // return the full base target of -3 dB, with no gradual return.
    const auto released = Corvalen::evaluateGuard (guard.config, guard.loudnessType, guardHistograms, guard.hold, 0, -3.0f, -6.0f, -16.0f);
    PLUGIN_TEST_EXPECT (! released.tailGuardActive, "!released.tailGuardActive");
    PLUGIN_TEST_EXPECT (! released.transientGuardActive, "!released.transientGuardActive");
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (released.guardedTargetGainDeltaDb, -3.0f),
                        "LoudnessParams::equal(released.guardedTargetGainDeltaDb, -3.0f)");
}

void LoudnessTest::runPercentileGuardTailSuppressionTest()
{
    GuardCase guard ({ 1, 20.0f, 95.0f, 1000.0f, 3.0f }, narrowValues);
    // Engaging at -2 dB holds 3 dB below it; base 4 and current -2 lie higher.
    const auto active = guard.evaluate (-24.0f, -2.0f, 4.0f);
    PLUGIN_TEST_EXPECT (active.tailGuardActive, "active.tailGuardActive");
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (active.guardedTargetGainDeltaDb, -5.0f),
                        heldAtText ("Expected initial tail suppression to hold at -5 dB (actual: ",
                                    active.guardedTargetGainDeltaDb));
    // Still holding -2 dB from the first evaluation: a stronger current attenuation wins.
    const auto strongerAttenuation = guard.evaluate (-24.0f, -8.0f, -4.0f);
    // The held level is still -2 - 3 = -5 dB, and the lower of -5 and -8 is returned. Engaging
    // afresh at -8 dB would have given -11 dB instead.
    PLUGIN_TEST_EXPECT (strongerAttenuation.tailGuardActive, "strongerAttenuation.tailGuardActive");
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (strongerAttenuation.guardedTargetGainDeltaDb, -8.0f),
                        heldAtText ("Expected stronger attenuation to dominate at -8 dB (actual: ",
                                    strongerAttenuation.guardedTargetGainDeltaDb));
}

void LoudnessTest::runPercentileGuardFastHistogramLifecycleTest()
{
    GuardCase guard ({ 2, 10.0f, 80.0f, 1000.0f }, {});
    auto& history = guard.engine->history;
    const int loudnessType = guard.loudnessType;
    const int inactiveLoudnessType = loudnessType == 0 ? 1 : 0;
    // These values must reach the guard set through the history's own addBoundValue, where the
    // other cases use addGuardValues.
    for (const float value : { -40.0f, -38.0f, -36.0f, -34.0f, -32.0f })
        history.addBoundValue (0, loudnessType, value);
    // The history's own windows of normal values are another set: the guard must not see them.
    for (const float value : { -20.0f, -18.0f, -16.0f, -14.0f, -12.0f })
        history.addChannelValue (0, loudnessType, MEASUREMENT_TYPE_NORMAL, value);

    // +2 dB is the gain applied now, -4 dB the base target: a transient holds the gain applied now.
    const auto fastGuard = guard.evaluate (-18.0f, 2.0f, -4.0f);
    // -18 is above all of -40 to -32, so the transient guard engages. Among -20 to -12 it would be
    // the second lowest value, under the 80th percentile, so the result shows which set was read.
    PLUGIN_TEST_EXPECT (! fastGuard.tailGuardActive, "!fastGuard.tailGuardActive");
    PLUGIN_TEST_EXPECT (fastGuard.transientGuardActive, "fastGuard.transientGuardActive");
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (fastGuard.guardedTargetGainDeltaDb, 2.0f),
                        "LoudnessParams::equal(fastGuard.guardedTargetGainDeltaDb, 2.0f)");

    // The lambdas read through this reference at each call, so after clearHistograms they report
    // the new state, not a saved one.
    const LoudnessHistograms& guardSet = *history.getGuardHistograms();
    const auto total = [&guardSet] (int type, int measurement) { return guardSet.getHistogramTotal (0, type, measurement); };
    const auto empty = [&guardSet] (int type, int measurement) { return guardSet.getHistogramCounts (0, type, measurement).empty(); };
    PLUGIN_TEST_EXPECT (! empty (loudnessType, MEASUREMENT_TYPE_NORMAL),
                        "!lockedHistory->getGuardHistograms().getHistogramCounts(0, loudnessType, MEASUREMENT_TYPE_NORMAL).empty()");
    PLUGIN_TEST_EXPECT (total (loudnessType, MEASUREMENT_TYPE_NORMAL) == 5,
                        "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_NORMAL) == 5");
    PLUGIN_TEST_EXPECT (total (loudnessType, MEASUREMENT_TYPE_SOURCE) == 0,
                        "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_SOURCE) == 0");
    PLUGIN_TEST_EXPECT (total (inactiveLoudnessType, MEASUREMENT_TYPE_NORMAL) == 0,
                        "lockedHistory->getGuardHistograms().getHistogramTotal(0, inactiveLoudnessType, MEASUREMENT_TYPE_NORMAL) == 0");
    // Checked besides the total because a list of zero counts would also add up to 0.
    PLUGIN_TEST_EXPECT (empty (loudnessType, MEASUREMENT_TYPE_SOURCE),
                        "lockedHistory->getGuardHistograms().getHistogramCounts(0, loudnessType, MEASUREMENT_TYPE_SOURCE).empty()");
    PLUGIN_TEST_EXPECT (empty (loudnessType, MEASUREMENT_TYPE_TARGET),
                        "lockedHistory->getGuardHistograms().getHistogramCounts(0, loudnessType, MEASUREMENT_TYPE_TARGET).empty()");
    PLUGIN_TEST_EXPECT (empty (loudnessType, MEASUREMENT_TYPE_OUTPUT),
                        "lockedHistory->getGuardHistograms().getHistogramCounts(0, loudnessType, MEASUREMENT_TYPE_OUTPUT).empty()");
    PLUGIN_TEST_EXPECT (empty (inactiveLoudnessType, MEASUREMENT_TYPE_NORMAL),
                        "lockedHistory->getGuardHistograms().getHistogramCounts(0, inactiveLoudnessType, MEASUREMENT_TYPE_NORMAL).empty()");

    history.clearHistograms();
    PLUGIN_TEST_EXPECT (total (loudnessType, MEASUREMENT_TYPE_NORMAL) == 0,
                        "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_NORMAL) == 0");
    // One new value must give a total of 1: values surviving the clear would make it 6, and a set
    // that no longer accepts values would stay at 0.
    addGuardValues (history, loudnessType, { -30.0f });
    PLUGIN_TEST_EXPECT (total (loudnessType, MEASUREMENT_TYPE_NORMAL) == 1,
                        "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_NORMAL) == 1");
}

void LoudnessTest::runPercentileGuardThresholdChangePreservesHistoryTest()
{
    const auto engine = makeGuardEngine ({ 3, 10.0f, 90.0f, 1000.0f });
    const int loudnessType = engine->getLoudnessType();
    // Each check takes the history lock for itself: parameter changes happen without it.
    const auto guardTotal = [&engine, loudnessType]
    {
        const std::scoped_lock lock (engine->historyLock);
        return engine->history.getGuardHistograms()->getHistogramTotal (0, loudnessType, MEASUREMENT_TYPE_NORMAL);
    };
    {
        // The inner scope ends the lock before guardTotal and the parameter changes run.
        const std::scoped_lock lock (engine->historyLock);
        addGuardValues (engine->history, loudnessType, { -24.0f, -21.0f, -18.0f, -15.0f, -12.0f });
    }
    PLUGIN_TEST_EXPECT (guardTotal() == 5, "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_NORMAL) == 5");

    // Percentiles decide where the recorded distribution is read, not what it holds, so moving
    // them from 10 and 90 to 20 and 80 must keep all five values.
    engine->setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 20.0f);
    PLUGIN_TEST_EXPECT (guardTotal() == 5, "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_NORMAL) == 5");
    engine->setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, 80.0f);
    PLUGIN_TEST_EXPECT (guardTotal() == 5, "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_NORMAL) == 5");
    // A new window discards the history at once, before any audio.
    engine->setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 1500.0f);
    // No updateFromParams or process call comes between the change from 1000 to 1500 ms and this
    // count, so setFloat itself must bring about the discard.
    PLUGIN_TEST_EXPECT (guardTotal() == 0, "lockedHistory->getGuardHistograms().getHistogramTotal(0, loudnessType, MEASUREMENT_TYPE_NORMAL) == 0");
}
