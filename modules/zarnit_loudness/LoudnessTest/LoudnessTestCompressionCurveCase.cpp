/*
 * Checks the levels the leveler's curve gives for chosen inputs, from plain dead zone and
 * sidechain modes to learned targets and whole scenarios. In compressLoudness the first argument
 * is the detector (key) level and the second the source level; the mode decides which is levelled
 * and how the key steers the result. Sections that go through the fixture's setters leave their
 * values in place, and later ones build on them, so the order of calls matters. The blend section
 * instead fills a config of its own and calls the gain computer directly.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_loudness/LoudnessTest/LoudnessTestToneScenario.h"
#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>

void LoudnessTest::runCompressionCurveTest()
{
    checkCurveShape();
    checkSidechainBlend();
    checkSidechainKneeAndTargets();

    // The sections below use the engine's learn context without its lock: the case owns the
    // engine alone.
    LearnContext* learnContext = &context.lock()->learnContext;
    // Both learn sections use this raw pointer before the scenarios run. It points into the
    // current context, so it must not be used after a preparation that rebuilds that context.
    checkLowLevelBlend (*learnContext);
    // The target found here is handed to the learn-state check below, which therefore has to come
    // later.
    const float correctedTargetLoudness = checkLearnedRangeTargets (*learnContext);

    const auto processor = checkGlobalCorrectionLearnState (correctedTargetLoudness);
    checkGlobalCorrectionScenarios();
    checkSidechainScenarios();
    checkLowLevelScenarios();
}

// Leaves the target at -14 with tolerance 6 and the sidechain threshold at -30;
// checkSidechainKneeAndTargets starts from these values.
void LoudnessTest::checkCurveShape()
{
    // Tolerance reaches to both sides of the target: -14 - 6 = -20 and -14 + 6 = -8. The secondary
    // target of -24 shows in none of this section's results.
    setTargetLoudness (-14.0f);
    setTargetTolerance (6.0f);
    setSecondaryLoudness (-24.0f);
    setSecondaryTolerance (0.0f);
    setToleranceMode (0);
    setSidechainMode (0);

    // Dead zone from -20 to -8; the sidechain threshold is still at -60.
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-14.0f, -14.0f), -14.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-14.0f, -14.0f), -14.0f)");
    // Off the target but inside the zone: the level comes back unchanged instead of being pulled
    // to -14.
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-10.0f, -10.0f), -10.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-10.0f, -10.0f), -10.0f)");
    // Outside the zone a level moves only to the nearer edge, not to the target: -30 rises to -20,
    // and below -4 falls to -8.
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-30.0f, -30.0f), -20.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-30.0f, -30.0f), -20.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-4.0f, -4.0f), -8.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-4.0f, -4.0f), -8.0f)");

    // The same pair in two modes shows which input is levelled. Mode 0 takes the source, -10,
    // which lies in the zone and stays. Mode 3 takes the detector, -30, which rises to the edge at
    // -20.
    setSidechainMode (0);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-30.0f, -10.0f), -10.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-30.0f, -10.0f), -10.0f)");
    setSidechainMode (3);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-30.0f, -10.0f), -20.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-30.0f, -10.0f), -20.0f)");

    // In mode 1 the source is levelled only while the key is above the threshold. Key -20 lifts
    // the source from -30 to -20; key -40 leaves it at -30.
    setSidechainThreshold (-30.0f);
    setSidechainMode (1);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-20.0f, -30.0f), -20.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-20.0f, -30.0f), -20.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-40.0f, -30.0f), -30.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-40.0f, -30.0f), -30.0f)");
    // Mode 2 is the mirror image: the loud key leaves the source alone and the quiet one lets it
    // be levelled.
    setSidechainMode (2);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-20.0f, -30.0f), -30.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-20.0f, -30.0f), -30.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-40.0f, -30.0f), -20.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-40.0f, -30.0f), -20.0f)");
}

// Works on a local config, so neither the fixture's settings nor the sections before it affect the
// results.
void LoudnessTest::checkSidechainBlend()
{
    struct BlendRow
    {
        int mode;           // -1: the mode of the row before
        float keyLoudness;
        float expected;
        // Spells out the row's numbers for the report, because the checked expression itself names
        // only row fields.
        const char* text;
    };
    // Modes 1 and 4 rise with the key, 2 and 5 fall, and 3 stays at 1. Key -35 is halfway through
    // the knee: (-35 + 40) / 10 = 0.5. A silent key of minus infinity must give the same end value
    // as one below the knee, not NaN.
    static const BlendRow rows[] = {
        { 1, -40.0f, 0.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -40.0f), 0.0f)" },
        { -1, -35.0f, 0.5f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -35.0f), 0.5f)" },
        { -1, -20.0f, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -20.0f), 1.0f)" },
        { -1, -INFINITY, 0.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -INFINITY), 0.0f)" },
        { 2, -40.0f, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -40.0f), 1.0f)" },
        { -1, -35.0f, 0.5f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -35.0f), 0.5f)" },
        { -1, -20.0f, 0.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -20.0f), 0.0f)" },
        { -1, -INFINITY, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -INFINITY), 1.0f)" },
        { 4, -40.0f, 0.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -40.0f), 0.0f)" },
        { -1, -35.0f, 0.5f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -35.0f), 0.5f)" },
        { -1, -20.0f, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -20.0f), 1.0f)" },
        { -1, -INFINITY, 0.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -INFINITY), 0.0f)" },
        { 5, -40.0f, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -40.0f), 1.0f)" },
        { -1, -35.0f, 0.5f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -35.0f), 0.5f)" },
        { -1, -20.0f, 0.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -20.0f), 0.0f)" },
        { -1, -INFINITY, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -INFINITY), 1.0f)" },
        { 3, -40.0f, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -40.0f), 1.0f)" },
        { -1, -20.0f, 1.0f, "LoudnessParams::equalUI(Corvalen::getSidechainBlendAmount(sidechainConfig, -20.0f), 1.0f)" },
    };

    // The knee runs over [-40, -30].
    LevelerTargetConfig sidechainConfig {};
    sidechainConfig.sidechainThreshold = -30.0f;
    sidechainConfig.sidechainKnee = 10.0f;
    for (const auto& row : rows)
    {
        // The mode stays in the config for rows marked -1, so rows cannot be reordered freely and
        // the first must name a mode.
        if (row.mode >= 0)
            sidechainConfig.sidechainMode = row.mode;
        CURVE_EXPECT (LoudnessParams::equalUI (Corvalen::getSidechainBlendAmount (sidechainConfig, row.keyLoudness), row.expected),
                      row.text);
    }

    // Detector -20, source -30: only "Direct" (still set) levels the detector.
    struct InputRow
    {
        int mode;
        float expected;
        const char* text;
    };
    // In modes 1, 2, 4 and 5 the key steers the blend, yet the level to be corrected is still the
    // source.
    static const InputRow inputRows[] = {
        { 3, -20.0f, "LoudnessParams::equalUI(Corvalen::getLevelerInputLoudness(sidechainConfig, -20.0f, -30.0f), -20.0f)" },
        { 1, -30.0f, "LoudnessParams::equalUI(Corvalen::getLevelerInputLoudness(sidechainConfig, -20.0f, -30.0f), -30.0f)" },
        { 2, -30.0f, "LoudnessParams::equalUI(Corvalen::getLevelerInputLoudness(sidechainConfig, -20.0f, -30.0f), -30.0f)" },
        { 4, -30.0f, "LoudnessParams::equalUI(Corvalen::getLevelerInputLoudness(sidechainConfig, -20.0f, -30.0f), -30.0f)" },
        { 5, -30.0f, "LoudnessParams::equalUI(Corvalen::getLevelerInputLoudness(sidechainConfig, -20.0f, -30.0f), -30.0f)" },
        { 0, -30.0f, "LoudnessParams::equalUI(Corvalen::getLevelerInputLoudness(sidechainConfig, -20.0f, -30.0f), -30.0f)" },
    };
    for (const auto& row : inputRows)
    {
        sidechainConfig.sidechainMode = row.mode;
        CURVE_EXPECT (LoudnessParams::equalUI (Corvalen::getLevelerInputLoudness (sidechainConfig, -20.0f, -30.0f), row.expected),
                      row.text);
    }
}

void LoudnessTest::checkSidechainKneeAndTargets()
{
    // A 10 dB knee below the threshold -30; the dead zone still -20..-8.
    setSidechainKnee (10.0f);
    // Key -35 gives a blend of 0.5, so the result lies halfway between the untouched source, -30,
    // and the fully levelled -20. Mode 2 gives 1 - 0.5, hence the same -25.
    setSidechainMode (1);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-35.0f, -30.0f), -25.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-35.0f, -30.0f), -25.0f)");
    setSidechainMode (2);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-35.0f, -30.0f), -25.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-35.0f, -30.0f), -25.0f)");
    // The knee has no effect in mode 3: its blend is 1 for any key, and detector -30 still goes to
    // the edge at -20.
    setSidechainMode (3);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-30.0f, -10.0f), -20.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-30.0f, -10.0f), -20.0f)");

    // Two exact targets, -14 and -24, switched by the key.
    setTargetLoudness (-14.0f);
    // With zero tolerance the dead zone shrinks to a single point, so results show directly which
    // target was used.
    setTargetTolerance (0.0f);
    setSecondaryLoudness (-24.0f);
    setSecondaryTolerance (0.0f);
    setSidechainKnee (0.0f);
    // Mode 4 levels on both sides of the threshold: key -20 selects the main target and key -40
    // the secondary one. Mode 1 would leave the source alone for the quiet key.
    setSidechainMode (4);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-20.0f, -30.0f), -14.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-20.0f, -30.0f), -14.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-40.0f, -30.0f), -24.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-40.0f, -30.0f), -24.0f)");
    // Mode 5 swaps the two targets for the same keys.
    setSidechainMode (5);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-20.0f, -30.0f), -24.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-20.0f, -30.0f), -24.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-40.0f, -30.0f), -14.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-40.0f, -30.0f), -14.0f)");

    // In the middle of the knee the two targets mix equally: 0.5 * -14 + 0.5 * -24 = -19. Modes 4
    // and 5 meet at this point, so only the hard-switch checks above tell them apart.
    setSidechainKnee (10.0f);
    setSidechainMode (4);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-35.0f, -30.0f), -19.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-35.0f, -30.0f), -19.0f)");
    setSidechainMode (5);
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-35.0f, -30.0f), -19.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-35.0f, -30.0f), -19.0f)");
}
