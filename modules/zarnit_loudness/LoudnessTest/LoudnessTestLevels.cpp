/*
 * Converts between decibels, loudness, power and gain for the tests, with an exact coefficient
 * comparison and a linear blend.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include <cmath>
#include <limits>

bool LoudnessTest::equalCoefficients (const Coefficients& a, const Coefficients& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (! (a[i] == b[i]))
            return false;
    return true;
}

double LoudnessTest::lufsToPower (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

double LoudnessTest::powerToLufs (double power)
{
    return 10.0 * std::log (power) / std::log (10.0) - 0.691;
}

float LoudnessTest::dbToGainAbove (float db, float floor)
{
    // The floor itself already counts as silence: db equal to floor gives 0.
    return db > floor ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

float LoudnessTest::levelToDb (float x, bool loudnessDomain)
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    // Squaring drops the sign of x, and 1 gives -0.691. The other branch returns minus infinity
    // for zero, negative and NaN input.
    if (loudnessDomain)
        return 10.0f * std::log (x * x) / std::log (10.0f) - 0.691f;
    if (! (x > 0.0f))
        return minusInfinity;
    const float db = 20.0f * std::log10 (x);
    return db > minusInfinity ? db : minusInfinity;
}

float mix (float a, float b, float t)
{
    return (1.0f - t) * a + b * t;
}
