/*
 * Checks the static leveler curve as read from a complete engine. Parameters are set on the
 * engine, and readLevelerCurve copies the resulting configuration and learned range into a curve
 * that is then evaluated on its own.
 */
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
struct LevelerStaticCurveTest : ::testing::Test
{
    // Declared before the engine so that it exists when the engine is built and is destroyed after
    // it.
    TemporaryHome home;
    Loudness engine;

    // Dead zone without sidechain or correction, giving the band -25..-21.
    void SetUp() override
    {
        engine.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
        engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
        engine.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 0.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -23.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 2.0f);
    }
};

TEST_F (LevelerStaticCurveTest, ADeadZoneMovesSteadyLoudnessIntoTheTargetWindow)
{
    LevelerStaticCurve curve;
    EXPECT_TRUE (engine.readLevelerCurve (curve));
    // A dead zone leaves what lies inside target +- tolerance and brings the rest to its edges.
    for (float input : { -60.0f, -40.0f, -25.0f, -24.0f, -23.0f, -21.5f, -10.0f, 0.0f })
        EXPECT_FLOAT_EQ (curve.compressLoudness (input), std::clamp (input, -25.0f, -21.0f)) << input;
    EXPECT_EQ (curve.compressLoudness (-std::numeric_limits<float>::infinity()), -std::numeric_limits<float>::infinity())
        << "silence stays silence";

    // The compensation offset moves the whole curve.
    engine.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 3.0f);
    // The curve is a copy and has to be read again to see the new parameter. The lower edge -25
    // plus 3 gives -22.
    engine.readLevelerCurve (curve);
    EXPECT_FLOAT_EQ (curve.compressLoudness (-40.0f), -22.0f);
}

TEST_F (LevelerStaticCurveTest, ReadingTheCurveWritesNothingAndNeverWaitsForABlock)
{
    // Brings the -23 from SetUp into the process state, so that the later change to -16 can be
    // told apart from it.
    engine.updateFromParams();
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -16.0f);
    LevelerStaticCurve curve;
    engine.readLevelerCurve (curve);
    EXPECT_EQ (curve.config.primary.target, -16.0f);
    EXPECT_EQ (engine.getProcessState().targetConfig.primary.target, -23.0f)
        << "the audio thread's copy changes only at its next block";

    // While a block holds the context the learned range stays what the curve had.
    curve.learned = { -30.0f, 12.0f };
    {
        const std::lock_guard<std::mutex> block (engine.getContextHolder().getMutex());
        // This thread already holds the mutex, so a read that waited for it would never return.
        // False reports that the learned range was not refreshed.
        EXPECT_FALSE (engine.readLevelerCurve (curve));
    }
    EXPECT_EQ (curve.learned.centre, -30.0f);
    EXPECT_EQ (curve.learned.width, 12.0f);
    EXPECT_TRUE (engine.readLevelerCurve (curve));
    EXPECT_EQ (curve.learned.centre, -std::numeric_limits<float>::infinity()) << "nothing learned yet";
}
}
