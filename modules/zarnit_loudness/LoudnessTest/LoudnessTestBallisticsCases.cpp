/*
 * Plays a noise file through the leveler and compares the measured output with the expected
 * loudness, then checks how attack and release settings turn into sample counts. One audio run
 * serves both directions, and the length checks serve attack and release alike through a table of
 * parameter indices and getter pointers. Settings stay on the test object from one step to the
 * next, so parameters have to be set before a length or a measurement is read. Only the
 * millisecond tests run audio first; the beats and look-ahead tests work on parameters alone.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

namespace
{
// The sums below take one pass of this file as five seconds: six passes make the thirty seconds
// counted per window unit.
constexpr const char* pinkNoise_wav = "test/pink-noise-5s-stereo.wav";
// Units 0 has no name here; the instant run uses it together with the time parameters that carry
// no unit in their names.
constexpr int unitsMs = 1, unitsBeats = 2, unitsLookaheadPercent = 3;

std::string reachesTargetText (const char* which, float actual, float expected)
{
    std::ostringstream text;
    text << which << " output reaches target: actual=" << actual << ", expected=" << expected;
    return text.str();
}
}

// The parameters of one leveler time and the names its checks report.
struct LoudnessTest::TimingParameters
{
    int unitsIndex;
    int msIndex;
    int beatsNumeratorIndex;
    int beatsDenominatorIndex;
    int lookaheadPercentIndex;
    int holdLookaheadPercentIndex;
    // Both getters are called on the test object through these pointers, so the same check code
    // covers attack and release.
    int32_t (LoudnessParams::*length)() const;
    int32_t (LoudnessParams::*holdLength)() const;
    const char* expectedText;       // "getAttack() == expected"
    const char* expectedSamplesText; // "getAttack() == expectedSamples"
    const char* holdText;           // "getAttackHold() == expectedSamples"
    const char* lookaheadFunction;
};

// Of ratio, only whether it exceeds 1 matters: above 1 tests the attack, otherwise the release.
// With quietFailure the first failed check leaves by exception; otherwise it is reported through
// PluginTest::expect.
void LoudnessTest::runBallisticsTest (int, bool instant, float ratio, bool quietFailure, bool keepRateMode,
                                      float sourceRiseDb)
{
    const auto check = [quietFailure] (bool condition, const std::string& text)
    {
        if (condition)
            return;
        // The exception carries no text, so the caller learns that a check failed but not which
        // one. Unwinding also releases the timeline lock if it is held.
        if (quietFailure)
            throw std::exception();
        PluginTest::expect (false, text, __FILE__, __LINE__, "operator ()");
    };

    setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
    setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0);
    setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);

    const int loudnessType = getLoudnessType();
    const float windowMs = getLoudnessWindowMs (loudnessType, false);
    // Thirty seconds of the file for every 400 ms of window: the slow time then spans all but one
    // window of the run.
    const float windowUnits = std::ceil (windowMs / 400.0f);
    const bool attackDirection = ratio > 1.0f;

    if (! keepRateMode)
        setInt (PLUGIN_PARAM_INT_RATE_MODE, 0);
    if (instant)
    {
        // Both directions get zero time, so the output should sit at the target whichever way the
        // level has to move.
        setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 0);
        setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
        setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0);
        setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);
    }
    else
    {
        // A 400 ms window gives 1 unit and 30000 - 400 = 29600 ms; a 3000 ms window gives ceil
        // (7.5) = 8 units and 240000 - 3000 = 237000 ms.
        const float slowMs = windowUnits * 30000.0f - windowMs;
        const float infinite = std::numeric_limits<float>::infinity();
        setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, unitsMs);
        // The opposite direction gets an infinite time, so movement in the output has to come from
        // the direction under test.
        setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, attackDirection ? slowMs : infinite);
        setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, unitsMs);
        setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, attackDirection ? infinite : slowMs);
        if (isPeakLoudnessType (loudnessType))
        {
            setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 400.0f);
            setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, unitsMs);
        }
    }

    // Matches the span behind the slow time: 6 passes for a 400 ms window, 48 for a 3000 ms one.
    // The cast drops nothing, because windowUnits is already whole.
    const int loopCount = (int) (windowUnits * 6.0f);
    const float tolerance = getInt (PLUGIN_PARAM_INT_TIMING_MODE) == 0 ? 1.25f : 1.0f;

    for (int ballisticsType = 0; ballisticsType <= 3; ++ballisticsType)
    {
        setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, ballisticsType);
        // The distance check further down proves a gap to the target but not on which side the
        // source lies, so a replacement test file needs a loudness between these two values.
        setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, attackDirection ? -35.0f : 3.0f);
        setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 1.0f);

        // Passes have one step fewer than their count: a 10 dB rise over 6 passes is 2 dB per
        // step. A single pass has no step, and the condition avoids dividing by zero.
        const float loopGainStepDb = loopCount > 1 ? sourceRiseDb / (float) (loopCount - 1) : 0.0f;
        check (readFile (pinkNoise_wav, false, loopCount, loopGainStepDb, 0, true, 0.0f, false, true, false),
               "readFile completed");

        const std::scoped_lock lock (timelineLock);
        const int type = getLoudnessType();
        for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
        {
            const float averageSource = m_averageSource[type][channel];
            const float averageTarget = m_averageTarget[type][channel];
            const float averageOutput = m_averageOutput[type][channel];
            const float globalSource = m_globalSource[type][channel];
            const float globalOutput = m_globalOutput[type][channel];
            // The expected output is worked out again from the measured source; the measured
            // target is only tested for being finite.
            const float expected = compressLoudness (averageSource, averageSource);
            const float expectedGlobal = compressLoudness (globalSource, globalSource);

            check (std::isfinite (averageSource), "average source measurement is finite");
            check (std::isfinite (averageTarget), "average target measurement is finite");
            check (std::isfinite (averageOutput), "average output measurement is finite");
            check (std::isfinite (globalSource), "global source measurement is finite");
            check (std::isfinite (globalOutput), "global output measurement is finite");
            // Without a real gap, an output that never moved could pass the instant checks: source
            // -20 and expected -20.3 already lie within tolerance.
            check (std::abs (averageSource - expected) > 1.0f, "source is far enough from target");
            if (instant)
            {
                check (std::abs (averageOutput - expected) < tolerance, reachesTargetText ("average", averageOutput, expected));
                check (std::abs (globalOutput - expectedGlobal) < tolerance,
                       reachesTargetText ("global", globalOutput, expectedGlobal));
            }
            else
            {
                // No end value is demanded, since the slow time fills nearly the whole run. Source
                // -20, expected -35 and output -28 pass with 15 > 7; an output equal to the source
                // fails.
                check (std::abs (averageSource - expected) > std::abs (averageOutput - expected), "output moves toward target");
            }
        }
    }
}

void LoudnessTest::runAttackMsTest (int loudnessType)
{
    // The ratio of 2 selects the attack. The run leaves its slow attack time set, which the length
    // checks then overwrite case by case.
    runBallisticsTest (loudnessType, false, 2.0f, false, false, 0.0f);
    checkMsTiming (attackTiming());
}

void LoudnessTest::runReleaseMsTest (int loudnessType)
{
    runBallisticsTest (loudnessType, false, 0.8f, false, false, 0.0f);
    checkMsTiming (releaseTiming());
}

void LoudnessTest::runAttackBeatsTest() { checkBeatsTiming (attackTiming()); }
void LoudnessTest::runReleaseBeatsTest() { checkBeatsTiming (releaseTiming()); }
void LoudnessTest::runAttackLookaheadTest() { checkLookaheadTiming (attackTiming()); }
void LoudnessTest::runReleaseLookaheadTest() { checkLookaheadTiming (releaseTiming()); }

void LoudnessTest::checkMsTiming (const TimingParameters& timing)
{
    forEachMsCase ([this, &timing] (float sampleRate, float ms, int expected)
    {
        setInt (timing.unitsIndex, unitsMs);
        setFloat (timing.msIndex, ms);
        // Rates below 1 are raised to 1, so the expected length of such a case has to be the one
        // at 1 Hz.
        setSampleRate (std::max (sampleRate, 1.0f));
        PLUGIN_TEST_EXPECT_IN ("operator ()", (this->*timing.length)() == expected, timing.expectedText);
    });
}

void LoudnessTest::checkBeatsTiming (const TimingParameters& timing)
{
    forEachBeatsCase ([this, &timing] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        setInt (timing.unitsIndex, unitsBeats);
        setSampleRate (std::max (sampleRate, 1.0f));
        setAppliedBpm (bpm);
        setFloat (timing.beatsNumeratorIndex, numerator);
        setFloat (timing.beatsDenominatorIndex, denominator);
        PLUGIN_TEST_EXPECT_IN ("operator ()", (this->*timing.length)() == expected, timing.expectedText);
    });
}

void LoudnessTest::checkLookaheadTiming (const TimingParameters& timing)
{
    setSampleRate (48000.0f);
    setInt (timing.unitsIndex, unitsLookaheadPercent);

    for (const bool lowLatency : { false, true })
        for (int timingMode = 0; timingMode <= 4; ++timingMode)
        {
            setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
            setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, lowLatency);
            for (const float lookaheadPercent : { 0.0f, 25.0f, 50.0f, 100.0f })
            {
                setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, lookaheadPercent);
                // Read again after every change of mode, latency or percentage, because the
                // expected lengths are fractions of this value.
                const auto lookahead = (float) getLookahead();
                // Not limited to 100 %: 200 % is twice the look-ahead.
                for (const float percent : { 0.0f, 50.0f, 100.0f, 200.0f })
                {
                    // A look-ahead of 300 samples gives 0, 150, 300 and 600 for the four
                    // percentages. Fractions round up: 50 % of 25 samples is 13. A look-ahead of 0
                    // expects 0 throughout.
                    const int expectedSamples = (int) std::ceil (percent * 0.01f * lookahead);
                    setFloat (timing.lookaheadPercentIndex, percent);
                    PLUGIN_TEST_EXPECT_IN (timing.lookaheadFunction, (this->*timing.length)() == expectedSamples,
                                           timing.expectedSamplesText);
                    // No separate units are set for the hold time: it is expected to follow the
                    // units chosen at the top of this method.
                    setFloat (timing.holdLookaheadPercentIndex, percent);
                    PLUGIN_TEST_EXPECT_IN (timing.lookaheadFunction, (this->*timing.holdLength)() == expectedSamples,
                                           timing.holdText);
                }
            }
        }
}

const LoudnessTest::TimingParameters& LoudnessTest::attackTiming()
{
    // Values are matched to fields by position. The indices share one type, so a swapped pair
    // still compiles and sets the wrong parameter; keep this order in step with the struct and
    // with releaseTiming().
    static const TimingParameters timing {
        PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM,
        PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT,
        PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, &LoudnessParams::getAttack, &LoudnessParams::getAttackHold,
        "getAttack() == expected", "getAttack() == expectedSamples", "getAttackHold() == expectedSamples",
        "runAttackLookaheadTest",
    };
    return timing;
}

const LoudnessTest::TimingParameters& LoudnessTest::releaseTiming()
{
    static const TimingParameters timing {
        PLUGIN_PARAM_INT_RELEASE_UNITS, PLUGIN_PARAM_FLOAT_RELEASE_MS, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM,
        PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
        PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, &LoudnessParams::getRelease, &LoudnessParams::getReleaseHold,
        "getRelease() == expected", "getRelease() == expectedSamples", "getReleaseHold() == expectedSamples",
        "runReleaseLookaheadTest",
    };
    return timing;
}
