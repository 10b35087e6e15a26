/*
 * Checks what happens to the leveler's gain when the source level falls under the low-level
 * threshold. The first method calls the Corvalen blend and gain functions directly and compares
 * them with values worked out by hand. The second drives the test object itself in a fixed order:
 * configure, feed tones, read back. It then compares the settled readings with a gain computed
 * from the loudness that was actually measured. Its last part lets the level drop halfway and
 * follows the low-level flag and the gain through the shared history.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_loudness/LoudnessTest/LoudnessTestToneScenario.h"
#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
// One comparison. The text is the expression as a failure shows it; it is written by hand because
// the macro in expectRows would otherwise see only row.actual and row.expected. Keep it in step
// with the values beside it.
struct ValueRow
{
    float actual;
    float expected;
    const char* text;
};

// The whole list is evaluated before the call, so each function under test has already run for all
// rows when the first row is compared.
void expectRows (std::initializer_list<ValueRow> rows)
{
    for (const auto& row : rows)
        CURVE_EXPECT (LoudnessParams::equalUI (row.actual, row.expected), row.text);
}

// The section's configuration: threshold -30 with a 10 dB knee below it.
LowLevelConfig lowLevel (int type)
{
    // The knee therefore spans -40 to -30, and -35, the level most rows use, lies exactly at its
    // middle.
    return LowLevelConfig { type, -30.0f, 10.0f };
}
}

// Covers the four types in turn at -20 (above the threshold), -35 (middle of the knee) and -45
// (below the knee). The blend amount is the share of the low-level gain in the result: 0 leaves
// the normal gain delta alone, 1 replaces it.
void LoudnessTest::checkLowLevelBlend (LearnContext& learnContext)
{
    using Corvalen::applyLowLevelTargetGainDeltaDb;
    using Corvalen::getLowLevelBlendAmount;

    // Type 1 differs from the other two in that it ignores the knee: its rows expect a blend of 1
    // already at -35, where types 2 and 3 expect (-30 - -35) / 10 = 0.5.
    const auto hold = lowLevel (1), bypass = lowLevel (2), gate = lowLevel (3);
    // A level of -INFINITY is decided by the last argument: with true it counts as fully low (1),
    // with false as not low at all (0). The hold overload takes the held gain as its third
    // argument, so 10 becomes -6 at -35 and stays 10 at -20. Bypass fades towards 0 dB: half of 10
    // is 5 at -35, and nothing is left at -45. For the gate at -35 the mix is 0.5 * 10 + 0.5 *
    // (-70 + 35) = -12.5.
    expectRows ({
        { getLowLevelBlendAmount (hold, -20.0f, false), 0.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -20.0f, false), 0.0f)" },
        { getLowLevelBlendAmount (hold, -35.0f, false), 1.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -35.0f, false), 1.0f)" },
        { getLowLevelBlendAmount (hold, -45.0f, false), 1.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -45.0f, false), 1.0f)" },
        { getLowLevelBlendAmount (hold, -INFINITY, true), 1.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -INFINITY, true), 1.0f)" },
        { getLowLevelBlendAmount (hold, -INFINITY, false), 0.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -INFINITY, false), 0.0f)" },
        { applyLowLevelTargetGainDeltaDb (10.0f, -35.0f, -6.0f, hold, false), -6.0f,
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(10.0f, -35.0f, -6.0f, lowLevelConfig, false), -6.0f)" },
        { applyLowLevelTargetGainDeltaDb (10.0f, -20.0f, -6.0f, hold, false), 10.0f,
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(10.0f, -20.0f, -6.0f, lowLevelConfig, false), 10.0f)" },

        { getLowLevelBlendAmount (bypass, -20.0f, false), 0.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -20.0f, false), 0.0f)" },
        { getLowLevelBlendAmount (bypass, -35.0f, false), 0.5f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -35.0f, false), 0.5f)" },
        { getLowLevelBlendAmount (bypass, -45.0f, false), 1.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -45.0f, false), 1.0f)" },
        { getLowLevelBlendAmount (bypass, -INFINITY, true), 1.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -INFINITY, true), 1.0f)" },
        { applyLowLevelTargetGainDeltaDb (10.0f, -35.0f, bypass, false), 5.0f,
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(10.0f, -35.0f, lowLevelConfig, false), 5.0f)" },
        { applyLowLevelTargetGainDeltaDb (10.0f, -45.0f, bypass, false), 0.0f,
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(10.0f, -45.0f, lowLevelConfig, false), 0.0f)" },

        { getLowLevelBlendAmount (gate, -20.0f, false), 0.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -20.0f, false), 0.0f)" },
        { getLowLevelBlendAmount (gate, -35.0f, false), 0.5f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -35.0f, false), 0.5f)" },
        { getLowLevelBlendAmount (gate, -45.0f, false), 1.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -45.0f, false), 1.0f)" },
        // The gate pulls the level down to LOUDNESS_MIN: -25 dB at -45, mixed half and half
        // with the gain delta in the knee.
        { applyLowLevelTargetGainDeltaDb (10.0f, -45.0f, gate, false), std::min (LOUDNESS_MIN, -45.0f) + 45.0f,
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(10.0f, -45.0f, lowLevelConfig, false), std::min(LOUDNESS_MIN, -45.0f) + 45.0f)" },
        { applyLowLevelTargetGainDeltaDb (10.0f, -35.0f, gate, false), mix (10.0f, std::min (LOUDNESS_MIN, -35.0f) + 35.0f, 0.5f),
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(10.0f, -35.0f, lowLevelConfig, false), mix(10.0f, std::min(LOUDNESS_MIN, -35.0f) + 35.0f, 0.5f))" },
    });

    // "Target" blends onto the secondary target -24 (tolerance 0), on a learn context that has
    // learned nothing for its one channel.
    learnContext.reset();
    // Channel 0 has to exist before its learned range is requested below.
    learnContext.resize (1);
    // The empty braces give the members not set here a defined value, so the rows depend only on
    // the three assignments that follow.
    LevelerTargetBand secondaryTargetConfig {};
    secondaryTargetConfig.toleranceMode = 0;
    secondaryTargetConfig.target = -24.0f;
    secondaryTargetConfig.tolerance = 0.0f;
    const auto target = lowLevel (4);
    // Taken after the reset and resize, so nothing learned by an earlier test can shift the
    // expected gains.
    const auto learned = learnContext.trendStatistics.getLearnedRange (0);
    // The gain arguments are those that lift the source to -14: 21 at -35 and 31 at -45. The
    // secondary target asks for -24 + 35 = 11 at -35, so the half blend gives (21 + 11) / 2 = 16.
    // At -45 the blend is 1 and only -24 + 45 = 21 remains.
    expectRows ({
        { getLowLevelBlendAmount (target, -20.0f, false), 0.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -20.0f, false), 0.0f)" },
        { getLowLevelBlendAmount (target, -35.0f, false), 0.5f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -35.0f, false), 0.5f)" },
        { getLowLevelBlendAmount (target, -45.0f, false), 1.0f,
          "LoudnessParams::equalUI(Corvalen::getLowLevelBlendAmount(lowLevelConfig, -45.0f, false), 1.0f)" },
        { applyLowLevelTargetGainDeltaDb (learned, 21.0f, -35.0f, 0.0f, secondaryTargetConfig, target, false), 16.0f,
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(learnContext, 21.0f, -35.0f, 0.0f, secondaryTargetConfig, lowLevelConfig, 0, false), 16.0f)" },
        { applyLowLevelTargetGainDeltaDb (learned, 31.0f, -45.0f, 0.0f, secondaryTargetConfig, target, false), 21.0f,
          "LoudnessParams::equalUI(Corvalen::applyLowLevelTargetGainDeltaDb(learnContext, 31.0f, -45.0f, 0.0f, secondaryTargetConfig, lowLevelConfig, 0, false), 21.0f)" },
    });
}

namespace
{
// Readings at the end of one scenario. The order of the fields matters, because toResult fills
// them by position.
struct LowLevelScenarioResult
{
    float latestGainDeltaDb = 0.0f;
    // Only the transition scenarios put a real value here; the steady ones pass 0.
    float establishedGainDeltaDb = 0.0f;
    // The loudness fields start at -INFINITY, so a result that was never filled fails the finite
    // checks in expectMeasured.
    float sourceLoudness = -INFINITY;
    float targetLoudness = -INFINITY;
    float outputLoudness = -INFINITY;
    bool lowLevelActive = false;
};

// Joins the readings with the one value they do not carry, the gain noted by the caller during the
// run. The detector loudness becomes the source loudness, the level the low-level decision is
// compared against.
LowLevelScenarioResult toResult (const ToneScenarioReadings& readings, float establishedGainDeltaDb)
{
    return { readings.latestGainDeltaDb, establishedGainDeltaDb, readings.detectorLoudness, readings.targetLoudness,
             readings.outputLoudness, readings.lowLevelActive };
}
}

// The helpers below build on one another: configure sets up the object, the two run helpers feed
// it and read it back, and the expect helpers judge the result. All runs share this one object, so
// each begins by configuring it again.
void LoudnessTest::checkLowLevelScenarios()
{
    constexpr int64_t scenarioSamples = 33075; // 0.75 s at 44100 Hz

    // A steady tone (or one that drops at the middle) against threshold -30, target -14 and the
    // secondary target -24.
    const auto configure = [this] (int type, float threshold, float knee, bool predictiveLookahead, bool withSecondary)
    {
        // Whatever is not assigned here keeps the default of ToneScenarioSettings, so a changed
        // default there also changes what these scenarios measure.
        ToneScenarioSettings settings;
        settings.lookaheadMode = predictiveLookahead ? 3 : 0;
        settings.lookaheadMs = predictiveLookahead ? 20.0f : 0.0f;
        settings.lookaheadPercent = predictiveLookahead ? 50.0f : 0.0f;
        settings.lowLevelType = type;
        settings.lowLevelThreshold = threshold;
        settings.lowLevelKnee = knee;
        if (withSecondary)
            settings.secondaryLoudness = -24.0f;
        // Hands back the block size that results from the settings; the callers need it to size
        // their buffer, which is why configuring comes first.
        return configureToneScenario (*this, settings);
    };

    const auto runLowLevelScenario = [this, &configure] (int type, float threshold, float knee, float sourceDb,
                                                         bool predictiveLookahead)
    {
        const int blockSize = configure (type, threshold, knee, predictiveLookahead, true);
        juce::AudioBuffer<float> buffer (1, blockSize);
        // Only the first level is given, which makes the tone steady; the transition below also
        // fills in the switch position and the second level.
        const ToneLevels tone { toneAmplitude (sourceDb) };
        feedTone (*this, blockSize, 0, scenarioSamples, tone, tone, buffer, buffer, buffer);
        return toResult (readToneScenario (*this), 0.0f);
    };

    // Called before the gain comparisons, so a loudness that was never measured is checked as such
    // first. A difference of two infinities is NaN and would only show up as an unexplained gain
    // mismatch.
    const auto expectMeasured = [] (const LowLevelScenarioResult& result, bool expectedLowLevelActive)
    {
        SCENARIO_EXPECT (std::isfinite (result.sourceLoudness), "std::isfinite(result.sourceLoudness)");
        SCENARIO_EXPECT (std::isfinite (result.targetLoudness), "std::isfinite(result.targetLoudness)");
        SCENARIO_EXPECT (std::isfinite (result.outputLoudness), "std::isfinite(result.outputLoudness)");
        SCENARIO_EXPECT (result.lowLevelActive == expectedLowLevelActive, "result.lowLevelActive == expectedLowLevelActive");
    };

    // Derives the expected gain from the measured loudness, not from sourceDb, so a small
    // measuring error does not count as a gain error. For a source of -35 the normal gain is -14 +
    // 35 = 21: bypass then expects 10.5 and the gate 0.5 * 21 + 0.5 * -35 = -7.
    const auto expectLowLevelGain = [&] (int type, float sourceDb, bool expectedLowLevelActive, bool predictiveLookahead)
    {
        const auto result = runLowLevelScenario (type, -30.0f, 10.0f, sourceDb, predictiveLookahead);
        // The 0.0f is the held gain. A tone that is low from its first sample never established
        // another one, so hold expects 0 dB here.
        const float expectedGainDeltaDb = Corvalen::applyLowLevelTargetGainDeltaDb (
            -14.0f - result.sourceLoudness, result.sourceLoudness, 0.0f, LowLevelConfig { type, -30.0f, 10.0f });
        // Uses the gain that was read, not the expected one: this checks that the reported target
        // and the reported gain agree with each other.
        const float expectedTargetLoudness = result.latestGainDeltaDb + result.sourceLoudness;

        expectMeasured (result, expectedLowLevelActive);
        SCENARIO_EXPECT (std::abs (result.targetLoudness - expectedTargetLoudness) < 1.0f,
                         "std::abs(result.targetLoudness - expectedTargetLoudness) < 1.0f");
        // Returning early means the long description is built only when the comparison has failed.
        if (std::abs (result.latestGainDeltaDb - expectedGainDeltaDb) < 1.0f)
            return;
        SCENARIO_EXPECT (false, describe ("Unexpected low-level gain delta", " (type: ", type, ", predictiveLookahead: ",
                                          predictiveLookahead, ", sourceDb: ", sourceDb, ", latestGainDeltaDb: ",
                                          result.latestGainDeltaDb, ", expectedGainDeltaDb: ", expectedGainDeltaDb,
                                          ", sourceLoudness: ", result.sourceLoudness, ", targetLoudness: ", result.targetLoudness,
                                          ", outputLoudness: ", result.outputLoudness, ", lowLevelActive: ", result.lowLevelActive, ")"));
    };

    // Works the blend out by hand where expectLowLevelGain calls the function under test, which
    // also avoids the need for a learned range.
    const auto expectSecondaryTargetLowLevelGain = [&] (float sourceDb, bool expectedLowLevelActive, bool predictiveLookahead)
    {
        const auto result = runLowLevelScenario (4, -30.0f, 10.0f, sourceDb, predictiveLookahead);
        const float source = result.sourceLoudness;
        const float blend = Corvalen::getLowLevelBlendAmount (LowLevelConfig { 4, -30.0f, 10.0f }, source, false);
        // With a tolerance of 0 both clamp bounds are -24, so the result is simply -24 - source,
        // for example 11 at -35. Under -70, or without a finite loudness, the secondary gain is 0.
        const float secondaryGain = std::isfinite (source) && source >= -70.0f ? std::clamp (source + 0.0f, -24.0f - 0.0f, -24.0f + 0.0f) - source
                                                                              : 0.0f;
        // At -35 this is 0.5 * 21 + 0.5 * 11 = 16, the same number as in the blend rows, and the
        // resolved target is -35 + 16 = -19.
        const float expectedGainDeltaDb = (1.0f - blend) * (-14.0f - source) + blend * secondaryGain;
        const float expectedResolvedTargetLoudness = expectedGainDeltaDb + source;

        expectMeasured (result, expectedLowLevelActive);
        SCENARIO_EXPECT (std::abs (result.targetLoudness - expectedResolvedTargetLoudness) < 1.0f,
                         "std::abs(result.targetLoudness - expectedResolvedTargetLoudness) < 1.0f");
        SCENARIO_EXPECT (std::abs (result.latestGainDeltaDb - expectedGainDeltaDb) < 1.0f,
                         "std::abs(result.latestGainDeltaDb - expectedGainDeltaDb) < 1.0f");
    };

    // Steady tones above, in and below the knee [-40, -30], then in the knee with predictive
    // look-ahead ("Peak", 20 ms at 50 %).
    expectLowLevelGain (1, -20.0f, false, false);
    expectLowLevelGain (1, -35.0f, true, false);
    expectLowLevelGain (1, -45.0f, true, false);
    expectLowLevelGain (2, -20.0f, false, false);
    expectLowLevelGain (2, -35.0f, true, false);
    expectLowLevelGain (2, -45.0f, true, false);
    expectLowLevelGain (3, -20.0f, false, false);
    expectLowLevelGain (3, -35.0f, true, false);
    expectLowLevelGain (3, -45.0f, true, false);
    expectSecondaryTargetLowLevelGain (-20.0f, false, false);
    expectSecondaryTargetLowLevelGain (-35.0f, true, false);
    expectSecondaryTargetLowLevelGain (-45.0f, true, false);
    expectLowLevelGain (1, -35.0f, true, true);
    expectLowLevelGain (2, -35.0f, true, true);
    expectSecondaryTargetLowLevelGain (-35.0f, true, true);

    // A loud first half drops to -45 dB: "Hold" keeps the gain reached before the drop,
    // "Bypass" returns to 0 dB. The established gain is the last one before the flag rose.
    const auto runLowLevelTransition = [this, &configure] (int type, float firstDb, float secondDb)
    {
        // A knee of 0 makes the threshold a plain step, so -45 is fully low and no partial blend
        // blurs the result. Look-ahead is off.
        const int blockSize = configure (type, -30.0f, 0.0f, false, false);
        juce::AudioBuffer<float> buffer (1, blockSize);
        // The integer division puts the drop at sample 16537.
        const ToneLevels tone { toneAmplitude (firstDb), scenarioSamples / 2, toneAmplitude (secondDb) };
        float establishedGainDeltaDb = 0.0f, lastGainBeforeLowLevel = 0.0f;
        bool established = false, previousActive = false;
        feedTone (*this, blockSize, 0, scenarioSamples, tone, tone, buffer, buffer, buffer, [&] (int64_t)
        {
            // The record is shared state and is read only while the lock is held.
            const std::scoped_lock lock (historyLock);
            const bool active = history.getRollingRecord (0).latest.lowLevelActive;
            // Catches only the first rise of the flag. This test has to come before the two
            // updates below, since it needs the gain and the flag as the previous callback left
            // them.
            if (active && ! previousActive && ! established)
            {
                establishedGainDeltaDb = lastGainBeforeLowLevel;
                established = true;
            }
            // Frozen while the flag is up, so the gain noted at the rise is the last one from
            // normal operation.
            if (! active)
                lastGainBeforeLowLevel = getLatestGainDeltaDb();
            previousActive = active;
        });
        return toResult (readToneScenario (*this), establishedGainDeltaDb);
    };

    const auto holdTransition = runLowLevelTransition (1, -8.0f, -45.0f);
    // Without this check the gain comparison could pass on a run that never entered the low-level
    // state.
    CURVE_EXPECT (holdTransition.lowLevelActive, "holdTransition.lowLevelActive");
    // Compared with the noted gain, not with the nominal -14 + 8 = -6 dB, because the leveler may
    // not have settled fully in the first half.
    CURVE_EXPECT (std::abs (holdTransition.latestGainDeltaDb - holdTransition.establishedGainDeltaDb) < 1.5f,
                  "std::abs(holdTransition.latestGainDeltaDb - holdTransition.establishedGainDeltaDb) < 1.5f");
    const auto bypassTransition = runLowLevelTransition (2, -8.0f, -45.0f);
    CURVE_EXPECT (bypassTransition.lowLevelActive, "bypassTransition.lowLevelActive");
    CURVE_EXPECT (std::abs (bypassTransition.latestGainDeltaDb) < 1.0f, "std::abs(bypassTransition.latestGainDeltaDb) < 1.0f");
    // Approaches 0 dB from the other side: -8 dB is cut by about 6 dB before the drop, -20 dB is
    // boosted by about 6 dB.
    const auto bypassBoostTransition = runLowLevelTransition (2, -20.0f, -45.0f);
    CURVE_EXPECT (bypassBoostTransition.lowLevelActive, "bypassBoostTransition.lowLevelActive");
    CURVE_EXPECT (std::abs (bypassBoostTransition.latestGainDeltaDb) < 1.0f,
                  "std::abs(bypassBoostTransition.latestGainDeltaDb) < 1.0f");
}
