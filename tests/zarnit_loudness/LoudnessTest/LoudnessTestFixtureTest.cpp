/*
 * Checks the loudness test fixture before other tests lean on it: its starting parameters, the
 * observer that records silent changes, the tolerant comparisons and the level formulas. The
 * parameter cases build a fixture inside a temporary home and read it back through its getters.
 * The comparison cases run tables of value pairs through static functions, with infinities and NaN
 * among them, and the last case checks conversions against values worked out by hand.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
}

TEST (LoudnessTestFixtureTest, FreshFixtureHasTheTestParameters)
{
    TemporaryHome home;
    LoudnessTest fixture (7);

    EXPECT_EQ (fixture.m_testId, 7);
    EXPECT_EQ (fixture.getBlocksize(), 1024);
    EXPECT_EQ (fixture.getSampleRate(), 44100.0f);
    EXPECT_EQ (fixture.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 1);
    EXPECT_EQ (fixture.getInt (PLUGIN_PARAM_INT_GUARD_MODE), 0);
    EXPECT_EQ (fixture.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE), 1);
    EXPECT_EQ (fixture.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), 0.0f);
    // The loop relies on the enable flags having consecutive indices from the first constant to
    // the last.
    for (int index = PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY; index <= PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED; ++index)
        EXPECT_FALSE (fixture.getBool (index)) << index;
    EXPECT_FALSE (fixture.getBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE));
    EXPECT_FALSE (fixture.getBool (PLUGIN_PARAM_BOOL_LEARN_TARGET));
    EXPECT_EQ (fixture.getPlaybackState(), 2);
    EXPECT_EQ (fixture.m_reader, nullptr);

    EXPECT_FALSE (fixture.jumpOnReset());
    EXPECT_FALSE (fixture.jumpOnDiscontinuity());
    // Both jump answers follow this one flag: false before it is set, true after.
    fixture.m_jumpEnabled = true;
    EXPECT_TRUE (fixture.jumpOnReset());
    EXPECT_TRUE (fixture.jumpOnDiscontinuity());
}

TEST (LoudnessTestFixtureTest, SilenceObserverRecordsActualChangesOfItsParameter)
{
    TemporaryHome home;
    LoudnessTest fixture (35);
    LoudnessTest::FloatSilenceObserver observer;
    static_cast<PluginParams&> (fixture).addListener (&observer);

    // The observer has not been told to watch this parameter yet, so a real change of value must
    // leave its list empty.
    fixture.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f, 1);
    EXPECT_TRUE (observer.silentFlags.empty());

    observer.watchedIndex = PLUGIN_PARAM_FLOAT_BLOCK_SIZE;
    // The last argument is what the observer records: 1 is stored as true here, and the 0 of the
    // change to 1024 as false.
    fixture.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 256.0f, 1);
    fixture.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 256.0f, 0); // unchanged: not reported
    fixture.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f, 0);
    // The observer was declared after the fixture and is destroyed first, so it is detached while
    // both still exist.
    static_cast<PluginParams&> (fixture).removeListener (&observer);

    EXPECT_EQ (observer.silentFlags, (std::vector<bool> { true, false }));
}

TEST (LoudnessTestFixtureTest, ComparisonsAreExactOrStrictlyWithinTheTolerance)
{
    struct Case
    {
        float a, b;
        bool equal, equalUI;
    };
    // Minus infinity less itself is NaN, so the first row can only pass through an exact match.
    // The default tolerance of equal takes a difference of 0.0009 but not 0.002, while equalUI
    // takes 0.009 but not 0.25.
    const Case cases[] = {
        { -inf, -inf, true, true },
        { -inf, -70.0f, false, false },
        { 1.0f, 1.0009f, true, true },
        { 1.0f, 1.002f, false, true },
        { -14.0f, -14.009f, false, true },
        { 0.0f, 0.25f, false, false },
        { notANumber, notANumber, false, false },
        { notANumber, 1.0f, false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (LoudnessParams::equal (c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ (LoudnessParams::equalUI (c.a, c.b), c.equalUI) << c.a << " " << c.b;
    }
    // Strict: a difference of exactly the tolerance is not equal.
    EXPECT_FALSE (LoudnessParams::equal (0.0f, 0.25f, 0.25f));
    EXPECT_TRUE (LoudnessParams::equal (0.0, (double) LOUDNESS_INC * 0.999));
}

TEST (LoudnessTestFixtureTest, FastComparisonTreatsNearSilenceAsMinusInfinity)
{
    struct Case
    {
        float a, b;
        bool fast, equal;
    };
    // In fast mode NaN, plus infinity and anything below -70 count as minus infinity, so -75
    // matches -90. At the edge, -70 itself stays a number, so a step of 0.0005 that would pass
    // elsewhere fails. Without fast mode the plain difference decides.
    const Case cases[] = {
        { -80.0f, -inf, true, true },
        { -75.0f, -90.0f, true, true },
        { notANumber, -inf, true, true },
        { inf, -71.0f, true, true },
        { -70.0f, -70.0005f, true, false }, // -70.0005 lies below -70: minus infinity
        { -69.9995f, -69.9999f, true, true },
        { -80.0f, -inf, false, false },
        { -75.0f, -90.0f, false, false },
        { -20.0f, -20.0005f, false, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessParams::equal (c.a, c.b, 0, LOUDNESS_INC, c.fast), c.equal) << c.a << " " << c.b << " " << c.fast;
}

TEST (LoudnessTestFixtureTest, LevelFunctionsFollowTheirFormulas)
{
    for (const double lufs : { -23.0, -18.0, -13.0 })
        EXPECT_NEAR (LoudnessTest::powerToLufs (LoudnessTest::lufsToPower (lufs)), lufs, 1e-12);
    // Loudness is -0.691 + 10 log10(power), so a power of 1 sits at exactly the offset.
    EXPECT_NEAR (LoudnessTest::lufsToPower (-0.691), 1.0, 1e-15);

    EXPECT_FLOAT_EQ (LoudnessTest::levelToDb (1.0f, true), -0.691f);
    EXPECT_EQ (LoudnessTest::levelToDb (0.0f, true), -inf);
    EXPECT_FLOAT_EQ (LoudnessTest::levelToDb (1.0f, false), 0.0f);
    // With false the level is an amplitude: 20 log10(0.5) = -6.0206, with no loudness offset.
    EXPECT_FLOAT_EQ (LoudnessTest::levelToDb (0.5f, false), -6.0206f);
    // A negative or NaN level has no usable logarithm and must come out as minus infinity, not as
    // NaN that would spread.
    EXPECT_EQ (LoudnessTest::levelToDb (-0.5f, false), -inf);
    EXPECT_EQ (LoudnessTest::levelToDb (notANumber, false), -inf);

    // The threshold is strict: a level equal to it gives zero gain. One above it gives 10^(-6/20)
    // = 0.501187.
    EXPECT_EQ (LoudnessTest::dbToGainAbove (-6.0f, -6.0f), 0.0f);
    EXPECT_FLOAT_EQ (LoudnessTest::dbToGainAbove (-6.0f, -7.0f), 0.501187f);
    EXPECT_FLOAT_EQ (mix (10.0f, 0.0f, 0.5f), 5.0f);

    const LoudnessTest::Coefficients a { 1, 2, 3, 4, 5, 6 };
    auto b = a;
    EXPECT_TRUE (LoudnessTest::equalCoefficients (a, b));
    // The change is smaller than a float can resolve near 6, so the coefficients must be kept and
    // compared as doubles.
    b[5] = 6.0000001;
    EXPECT_FALSE (LoudnessTest::equalCoefficients (a, b));
    auto withNan = a;
    withNan[0] = std::nan ("");
    // Passing the same object twice shows that elements are compared by value: NaN differs from
    // itself, so the sets are unequal.
    EXPECT_FALSE (LoudnessTest::equalCoefficients (withNan, withNan));
}
