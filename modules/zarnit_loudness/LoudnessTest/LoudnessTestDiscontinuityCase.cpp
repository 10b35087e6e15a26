/*
 * Checks what the engine forgets when its state is reset or a setting changes. The first half
 * feeds loudness records straight into the learn context and watches its predictions before and
 * after a channel reset. The second half prepares the engine again and walks a table of parameter
 * changes: each row plants a scheduled gain target, makes its change and expects the target to be
 * gone, and some rows expect the learned trend to be gone too. The rows share the fixture's
 * parameters, so each one starts from what the rows before it left.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <cmath>

namespace
{
constexpr int channel = 0;
// The same numbers are written to the lookahead mode parameter in the table below.
constexpr int LOOKAHEAD_MODE_OFFSET = 1, LOOKAHEAD_MODE_PEAK = 3;
}

void LoudnessTest::runDiscontinuityTest()
{
    // The engine's own answers, whatever the fixture's jump switch says.
    const bool hasAnalysis = false, isOptimizer = false;
    // With both constants false, jumpOnReset must answer true and jumpOnDiscontinuity false.
    PLUGIN_TEST_EXPECT (Loudness::jumpOnReset() == ! hasAnalysis, "Loudness::jumpOnReset() == !hasAnalysis");
    PLUGIN_TEST_EXPECT (Loudness::jumpOnDiscontinuity() == (isOptimizer), "Loudness::jumpOnDiscontinuity() == (isOptimizer)");

    // The learn context is taken under the context lock and used after it: the case runs alone
    // on its fixture.
    LearnContext& learnContext = getContextHolder().lock()->learnContext;
    auto& statistics = learnContext.trendStatistics;
    // The records below go to channel 0, so one channel is enough.
    learnContext.reset();
    learnContext.resize (1);
    // The window comes in milliseconds and is passed on in seconds.
    const float window = getLoudnessWindowMs (getLoudnessType(), true) * 0.001f;

    // A single record has no slope, so the prediction must equal the record itself.
    statistics.update (statistics.sourceRecords, -20.0f, window, channel);
    const float firstPrediction = learnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_PEAK);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (firstPrediction, -20.0f), "LoudnessParams::equalUI(firstPrediction, -20.0f)");
    // The step from -20 to -10 makes a rising trend. The prediction must go beyond -10, which
    // shows that it extrapolates and does not just return the loudest or latest record.
    statistics.update (statistics.sourceRecords, -10.0f, window, channel);
    const float secondPrediction = learnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_PEAK);
    PLUGIN_TEST_EXPECT (secondPrediction > -10.0f + LOUDNESS_INC_UI, "secondPrediction > -10.0f + LOUDNESS_INC_UI");
    // After the reset there is no record to predict from, and a non-finite result stands for that.
    learnContext.resetChannel (channel);
    PLUGIN_TEST_EXPECT (! std::isfinite (learnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_PEAK)),
                        "!std::isfinite(learnContext.predictFutureSourceLoudness(channel, 1, LOOKAHEAD_MODE_PEAK))");
    // A prediction of exactly 0 shows that the old records are really gone: with -20 and -10 still
    // in the history the rise would push it higher.
    statistics.update (statistics.sourceRecords, 0.0f, window, channel);
    const float postResetPrediction = learnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_PEAK);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (postResetPrediction, 0.0f), "LoudnessParams::equalUI(postResetPrediction, 0.0f)");

    // Pattern 3 rises in both histories; the others keep the source flat at -30.
    const auto feedLearnHistory = [&] (int pattern)
    {
        // Starts from an empty channel, so no pattern sees the records of the one before.
        learnContext.resetChannel (channel);
        for (const float v : { -50.0f, -40.0f, -30.0f, -20.0f })
        {
            statistics.update (statistics.sourceRecords, pattern == 3 ? v : -30.0f, window, channel);
            statistics.update (statistics.detectorRecords, v, window, channel);
        }
    };
    feedLearnHistory (3);
    PLUGIN_TEST_EXPECT (learnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_PEAK) > -20.0f + LOUDNESS_INC_UI,
                        "learnContext.predictFutureSourceLoudness(channel, 1, LOOKAHEAD_MODE_PEAK) > -20.0f + LOUDNESS_INC_UI");
    PLUGIN_TEST_EXPECT (learnContext.predictFutureDetectorLoudness (channel, 1, LOOKAHEAD_MODE_PEAK) > -20.0f + LOUDNESS_INC_UI,
                        "learnContext.predictFutureDetectorLoudness(channel, 1, LOOKAHEAD_MODE_PEAK) > -20.0f + LOUDNESS_INC_UI");
    // The source stays flat at -30 while the detector climbs to -20. The two predictions must
    // differ, which shows that the histories are kept apart.
    for (const int pattern : { 1, 2, 4, 5 })
    {
        feedLearnHistory (pattern);
        PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (learnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_PEAK), -30.0f),
                            "LoudnessParams::equalUI(learnContext.predictFutureSourceLoudness(channel, 1, LOOKAHEAD_MODE_PEAK), -30.0f)");
        PLUGIN_TEST_EXPECT (learnContext.predictFutureDetectorLoudness (channel, 1, LOOKAHEAD_MODE_PEAK) > -20.0f + LOUDNESS_INC_UI,
                            "learnContext.predictFutureDetectorLoudness(channel, 1, LOOKAHEAD_MODE_PEAK) > -20.0f + LOUDNESS_INC_UI");
    }

    // From here on the engine runs with one input and one output, so channels[0] is the only one
    // to watch.
    prepare (getSampleRate(), getBlocksize(), 1, 1);
    reconfigure (1, 1, getSampleRate(), true);
    // The preparation rebuilt the context: its learn context is the one to watch from here on.
    LearnContext& preparedLearnContext = getContextHolder().lock()->learnContext;

    // Checks the rising prediction right after feeding it. Without that, the later test for a
    // missing prediction could pass on a history that was never filled.
    const auto primeLearnTrend = [&]
    {
        auto& records = preparedLearnContext.trendStatistics;
        preparedLearnContext.resetChannel (channel);
        records.update (records.sourceRecords, -20.0f, window, channel);
        records.update (records.sourceRecords, -10.0f, window, channel);
        PLUGIN_TEST_EXPECT_IN ("operator ()", preparedLearnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_PEAK) > -10.0f + LOUDNESS_INC_UI,
                               "learnContext.predictFutureSourceLoudness(channel, 1, LOOKAHEAD_MODE_PEAK) > -10.0f + LOUDNESS_INC_UI");
    };
    // Plants a 3 dB target by hand. The context lock ends with this closure, before the row makes
    // its change.
    const auto scheduleTarget = [this]
    {
        const auto lockedContext = getContextHolder().lock();
        auto& leveler = lockedContext->channels[0];
        // Clears the whole target first, so that no field survives from an earlier row.
        leveler.scheduledTarget = {};
        leveler.scheduledTarget.baseTargetGainDeltaDb = 3.0f;
        leveler.scheduledTarget.guardedTargetGainDeltaDb = 3.0f;
        leveler.scheduledTargetValid = true;
    };
    // Looks at both the gain and the valid flag, as either could be cleared without the other.
    const auto expectTargetCleared = [this]
    {
        const auto lockedContext = getContextHolder().lock();
        PLUGIN_TEST_EXPECT_IN ("operator ()", LoudnessParams::equalUI (lockedContext->channels[0].scheduledTarget.guardedTargetGainDeltaDb, 0.0f),
                               "LoudnessParams::equalUI(lockedContext->channels[0].leveler->scheduledTarget.guardedTargetGainDeltaDb, 0.0f)");
        PLUGIN_TEST_EXPECT_IN ("operator ()", ! lockedContext->channels[0].scheduledTargetValid,
                               "!lockedContext->channels[0].leveler->scheduledTargetValid");
    };

    struct Row
    {
        // May be empty, in which case the loop skips it; calling an empty std::function would
        // throw.
        std::function<void()> setUp;
        std::function<void()> change;
        // True where the change must also drop the learned trend, not only the scheduled target.
        bool learn;
    };
    // Returns a closure that reads the parameter when it is called, so the step of 1 starts from
    // the value at that moment.
    const auto nudgeFloat = [this] (int index) { return [this, index] { setFloat (index, getFloat (index) + 1.0f); }; };
    // Each change has to alter a value, since setting the same one again would prove nothing.
    // Tolerance mode is therefore set to 2 before it goes to 0, and the lookahead percentage jumps
    // to the other side of 50: 50 becomes 25, and 25 becomes 75.
    const Row rows[] = {
        { [this] { setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 2); }, [this] { setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0); }, false },
        { {}, [this] { setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, 1); }, false },
        { [this] { setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, 0); setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 3); },
          [this] { setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 1); }, true },
        { {}, [this] { setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT) >= 50.0f ? 25.0f : 75.0f); }, true },
        // Setting the mode it already has is no change; 0 to 1 is.
        { {}, [this] { setInt (PLUGIN_PARAM_INT_GUARD_MODE, 0); setInt (PLUGIN_PARAM_INT_GUARD_MODE, 1); }, true },
        { {}, nudgeFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), false },
        { {}, nudgeFloat (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS), false },
        { {}, nudgeFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE), false },
        { {}, nudgeFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE), false },
    };
    for (const auto& row : rows)
    {
        // Setup comes before the trend and the target are planted; otherwise its own parameter
        // changes could clear them and the row would prove nothing about its change.
        if (row.setUp)
            row.setUp();
        if (row.learn)
            primeLearnTrend();
        scheduleTarget();
        row.change();
        expectTargetCleared();
        // The trend was confirmed in primeLearnTrend, so a non-finite result here comes from the
        // change made in between.
        if (row.learn)
            PLUGIN_TEST_EXPECT (! std::isfinite (preparedLearnContext.predictFutureSourceLoudness (channel, 1, LOOKAHEAD_MODE_OFFSET)),
                                "!std::isfinite(learnContext.predictFutureSourceLoudness(channel, 1, LOOKAHEAD_MODE_OFFSET))");
    }
}
