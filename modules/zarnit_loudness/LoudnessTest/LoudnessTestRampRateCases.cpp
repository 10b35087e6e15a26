/*
 * Exercises the gain ramp on its own and the effect of rate limits on a whole run. The ramp test
 * feeds a constant signal of 1.0 through one LoudnessRampProcessor and demands exact results in
 * both level domains. The rate test calls runBallisticsTest three times with different rate
 * settings and expects the second call to fail.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/leveler/LoudnessRampProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int rampRepetitions = 100;

// The level of a sample value of 1.0 in the domain.
float levelOfUnitSample (bool loudnessDomain)
{
    if (loudnessDomain)
        return 10.0f * (std::log (1.0f) / std::log (10.0f)) - 0.691f;
    return std::max (20.0f * std::log10 (1.0f), -std::numeric_limits<float>::infinity());
}
}

// One ramp object serves all repetitions and both domains, so anything it keeps between calls must
// not change a result. blockSize must be above zero because the step is -1 / blockSize.
void LoudnessTest::runRampProcessorTest (int blockSize)
{
    LoudnessRampProcessor ramp;
    for (int repetition = 0; repetition < rampRepetitions; ++repetition)
    {
        const std::vector<float> src ((size_t) blockSize, 1.0f);
        // A sample the ramp fails to write stays minus infinity and shows up as a mismatch.
        std::vector<float> rmp ((size_t) blockSize, -std::numeric_limits<float>::infinity());

        for (const bool loudnessDomain : { false, true })
        {
            const float zeroLoudness = levelOfUnitSample (loudnessDomain);
            const float rmpActual = ramp.applyGainRamp (src.data(), rmp.data(), zeroLoudness, zeroLoudness, 0.0f,
                                                        blockSize, loudnessDomain);
            PLUGIN_TEST_EXPECT (rmpActual == zeroLoudness, "rmpActual == zeroLoudness");
            for (int i = 0; i < blockSize; ++i)
                PLUGIN_TEST_EXPECT (src[(size_t) i] == rmp[(size_t) i], "src[i] == rmp[i]");
        }

        const float unit = -1.0f / (float) blockSize;
        // Over a block these add up to changes of 0, -1, -0.5, -0.25, -2 and -4. With 512 samples,
        // unit is -1/512 and unit * 4 ends at -4. Only the returned end level is compared here,
        // not the samples.
        const float steps[] = { 0.0f, unit, unit * 0.5f, unit * 0.25f, unit + unit, unit * 4.0f };
        for (const bool loudnessDomain : { false, true })
        {
            const float zeroLoudness = levelOfUnitSample (loudnessDomain);
            for (const float step : steps)
            {
                const float targetLoud = step * (float) blockSize + zeroLoudness;
                const float rmpOutLoudness = ramp.applyGainRamp (src.data(), rmp.data(), zeroLoudness, targetLoud, step,
                                                                 blockSize, loudnessDomain);
                PLUGIN_TEST_EXPECT (rmpOutLoudness == targetLoud, "rmpOutLoudness == targetLoud");
            }
        }
    }
}

void LoudnessTest::runRateTest (int loudnessTypeActive)
{
    constexpr float sourceRiseDb = 12.0f;
    setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    setFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE, 0.0f);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE_RATE, 0.0f);
    setInt (PLUGIN_PARAM_INT_RATE_MODE, 0);
    // Rate mode 0 ignores the rates.
    runBallisticsTest (loudnessTypeActive, true, 2.0f, false, true, sourceRiseDb);
    cancelOptimization();

    // Rates of 0 (the smallest the range allows) hold the gain: the run must fail.
    setInt (PLUGIN_PARAM_INT_RATE_MODE, 2);
    bool threw = false;
    try
    {
        runBallisticsTest (loudnessTypeActive, true, 2.0f, true, true, sourceRiseDb);
    }
    catch (...)
    {
        threw = true;
        // This failure is expected, so its text must not stay behind as a failure of the test
        // itself.
        threadFailureText.clear();
    }
    // Checked after the try block, where catch (...) cannot swallow a failure of this check.
    PLUGIN_TEST_EXPECT (threw, "expected to throw: runBallisticsTest(loudnessTypeActive, true, 2.0f, true, true, sourceRiseDb)");
    cancelOptimization();

    // Infinite rates put no limit on the gain, so rate mode 2 has to pass with the same rise as
    // mode 0 did. The parameters are not restored afterwards.
    const float unbounded = std::numeric_limits<float>::infinity();
    setFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE, unbounded);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE_RATE, unbounded);
    runBallisticsTest (loudnessTypeActive, true, 2.0f, false, true, sourceRiseDb);
}
