/*
 * Evaluates uniform and skew-normal densities on a unit range. setSkew rebuilds the curve and
 * caches its mass on [0, 1], by which normalisedNormalDensity divides; before the first setSkew
 * that divisor is 1.
 */
#include "zarnit_loudness/metering/LoudnessDistribution.h"

#include <boost/math/distributions/uniform.hpp>

#include <cmath>
#include <limits>

LoudnessDistribution::LoudnessDistribution (Loudness* engine)
    : LoudnessInterfaceObserver ("LoudnessDistribution"),
      cdfAtZero (-std::numeric_limits<float>::infinity()),
      cdfAtOne (std::numeric_limits<float>::infinity()),
      lastShape (-std::numeric_limits<float>::infinity())
{
    setEngine (engine);
}

LoudnessDistribution::~LoudnessDistribution() = default;

void LoudnessDistribution::setSkew (float shape)
{
    if (! std::isfinite (shape))
        shape = 0.0f;
    // The initial lastShape is minus infinity, which no finite skew equals, so the first call
    // always builds the shape.
    if (shape == lastShape)
        return;

    skewNormal = boost::math::skew_normal_distribution<float> (skewNormal.location(), skewNormal.scale(), shape);
    cdfAtZero = boost::math::cdf (skewNormal, 0.0f);
    cdfAtOne = boost::math::cdf (skewNormal, 1.0f);
    // At skew 0 the range spans one deviation either side of 0.5, so this is about 0.683.
    normaliser = cdfAtOne - cdfAtZero;
    lastShape = shape;
}

float LoudnessDistribution::normalisedNormalDensity (float x) const
{
    return boost::math::pdf (skewNormal, x) / normaliser;
}

float LoudnessDistribution::uniformDensity (float x) const
{
    return boost::math::pdf (boost::math::uniform_distribution<float> (uniformLower, uniformUpper), x);
}
