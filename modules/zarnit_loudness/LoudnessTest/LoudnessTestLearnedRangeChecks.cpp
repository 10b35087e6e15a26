/*
 * Checks how a measured loudness becomes a target when the tolerance window is combined with a
 * learned loudness range. The one method sets the range on the learn context, tests tolerance mode
 * 1, mode 2 and mode 1 again through compressLoudness, and last calls the same curve directly with
 * an explicit config. The target of -14 is not set here for compressLoudness, so it has to be in
 * force on entry.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_loudness/LoudnessTest/LoudnessTestToneScenario.h"
#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"

float LoudnessTest::checkLearnedRangeTargets (LearnContext& learnContext)
{
    // Target -14 with tolerance 6: the window is [-20, -8]; the learned range [-24, -16].
    setSidechainKnee (0.0f);
    setSidechainMode (0);
    setTargetTolerance (6.0f);
    learnContext.reset();
    learnContext.resize (1);
    setSidechainMode (0);
    setToleranceMode (1);
    learnContext.setLearnedRangeCenter (0, -20.0f);
    learnContext.setLearnedRangeWidth (0, 8.0f);

    // Mode 1 stretches the learned 8 dB linearly over the 12 dB window, a slope of 1.5. An input
    // of -18 is 6 dB above the learned floor of -24, so it lands 9 dB above -20, at -11.
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-24.0f, -24.0f, nullptr, 0.0f, 0), -20.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-24.0f, -24.0f, nullptr, 0.0f, 0), -20.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-20.0f, -20.0f, nullptr, 0.0f, 0), -14.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-20.0f, -20.0f, nullptr, 0.0f, 0), -14.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-18.0f, -18.0f, nullptr, 0.0f, 0), -11.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-18.0f, -18.0f, nullptr, 0.0f, 0), -11.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (compressLoudness (-16.0f, -16.0f, nullptr, 0.0f, 0), -8.0f),
                  "LoudnessParams::equalUI(Loudness::compressLoudness(-16.0f, -16.0f, nullptr, 0.0f, 0), -8.0f)");

    // "Adaptive" on a program that has not moved (learned range 0).
    setToleranceMode (2);
    learnContext.setLearnedRangeWidth (0, 0.0f);
    const float adaptiveTarget = compressLoudness (-19.0f, -19.0f);
    CURVE_EXPECT (adaptiveTarget > -19.0f, "adaptiveTarget > -19.0f");
    CURVE_EXPECT (adaptiveTarget < -14.0f, "adaptiveTarget < -14.0f");
    // An input 1 dB below the window has to come back inside it but stop short of the target,
    // while -26 goes all the way to -14.
    const float adaptiveNearEdgeTarget = compressLoudness (-21.0f, -21.0f);
    CURVE_EXPECT (adaptiveNearEdgeTarget > -20.0f, "adaptiveNearEdgeTarget > -20.0f");
    CURVE_EXPECT (adaptiveNearEdgeTarget < -14.0f, "adaptiveNearEdgeTarget < -14.0f");
    const float adaptiveOutsideTarget = compressLoudness (-26.0f, -26.0f);
    CURVE_EXPECT (LoudnessParams::equalUI (adaptiveOutsideTarget, -14.0f), "LoudnessParams::equalUI(adaptiveOutsideTarget, -14.0f)");

    // The mode 2 checks left the width at 0, so the range has to be restored before the linear
    // mapping is tested again.
    setToleranceMode (1);
    learnContext.setLearnedRangeCenter (0, -20.0f);
    learnContext.setLearnedRangeWidth (0, 8.0f);
    const float lraScalingNearEdgeTarget = compressLoudness (-21.0f, -21.0f);
    CURVE_EXPECT (LoudnessParams::equalUI (lraScalingNearEdgeTarget, -15.5f), "LoudnessParams::equalUI(lraScalingNearEdgeTarget, -15.5f)");
    // Below the learned floor the result is held at the window's edge; the slope alone would carry
    // -26 to -23.
    const float lraScalingOutsideTarget = compressLoudness (-26.0f, -26.0f);
    CURVE_EXPECT (LoudnessParams::equalUI (lraScalingOutsideTarget, -20.0f), "LoudnessParams::equalUI(lraScalingOutsideTarget, -20.0f)");

    // The same curve evaluated on the learn context directly, with and without a correction.
    LevelerTargetConfig targetConfig {};
    targetConfig.sidechainMode = 0;
    // Same mode, target and tolerance as above, so -20 again maps to -14, a gain change of +6 dB.
    targetConfig.primary = { 1, -14.0f, 6.0f };
    const auto learned = learnContext.trendStatistics.getLearnedRange (0);
    const float rollingTargetGainDeltaDb = Corvalen::computeTargetGainDeltaDb (learned, -20.0f, -20.0f, 0.0f, targetConfig);
    const float rollingTargetLoudness = learnContext.getCompressedLoudness (-20.0f, -20.0f, 0.0f, targetConfig, 0);
    CURVE_EXPECT (LoudnessParams::equalUI (rollingTargetGainDeltaDb, 6.0f), "LoudnessParams::equalUI(rollingTargetGainDeltaDb, 6.0f)");
    CURVE_EXPECT (LoudnessParams::equalUI (rollingTargetLoudness, -14.0f), "LoudnessParams::equalUI(rollingTargetLoudness, -14.0f)");

    // The correction adds to the mapped result without being scaled by the slope: 6 becomes 7.5
    // and -14 becomes -12.5, the value returned.
    targetConfig.globalCorrectionGainDeltaDb = 1.5f;
    const float correctedTargetGainDeltaDb = Corvalen::computeTargetGainDeltaDb (learned, -20.0f, -20.0f, 0.0f, targetConfig);
    const float correctedTargetLoudness = learnContext.getCompressedLoudness (-20.0f, -20.0f, 0.0f, targetConfig, 0);
    CURVE_EXPECT (LoudnessParams::equalUI (correctedTargetGainDeltaDb, rollingTargetGainDeltaDb + 1.5f),
                  "LoudnessParams::equalUI(correctedTargetGainDeltaDb, rollingTargetGainDeltaDb + 1.5f)");
    CURVE_EXPECT (LoudnessParams::equalUI (correctedTargetLoudness, rollingTargetLoudness + 1.5f),
                  "LoudnessParams::equalUI(correctedTargetLoudness, rollingTargetLoudness + 1.5f)");
    return correctedTargetLoudness;
}
