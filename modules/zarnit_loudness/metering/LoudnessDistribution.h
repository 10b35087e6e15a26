#pragma once

#include "zarnit_loudness/metering/LoudnessInterfaces.h"

#include <boost/math/distributions/skew_normal.hpp>

#include <array>

// Shapes the TARGET histogram can take after a file analysis.
enum LoudnessDistributionType : int
{
    LOUDNESS_DISTRIBUTION_UNIFORM = 0,
    LOUDNESS_DISTRIBUTION_NORMAL = 1,
    LOUDNESS_DISTRIBUTION_REFERENCE = 2,
    LOUDNESS_DISTRIBUTION_SOURCE = 3
};

// The leveler settings a distribution fit reads. The engine fills it from its parameters; the
// source range per loudness type is already the LUFS or dBFS range that type is measured in.
struct LoudnessDistributionSettings
{
    int distributionType = LOUDNESS_DISTRIBUTION_NORMAL;
    float distributionSkew = 0.0f;
    float targetLoudness = -23.0f;
    float targetTolerance = 0.0f;
    int lowLevelType = 0; // 0 "Disabled": source values below the source range are carried over
    std::array<float, 12> sourceMin {};
    std::array<float, 12> sourceMax {};
};

// Parameters of the uniform and skew-normal target shapes on the unit target range [0, 1].
class LoudnessDistribution : public LoudnessInterfaceObserver, public LoudnessInterfaces<1, 1, 1, 0>
{
public:
    explicit LoudnessDistribution (Loudness* engine = nullptr);
    ~LoudnessDistribution() override;

    // Rebuilds the skew-normal shape for a new skew; cheap when the skew is unchanged. A skew
    // that is not finite (it may come from a stored state) counts as 0: the distribution's
    // domain check would otherwise throw on the analysis thread.
    void setSkew (float shape);

    // Density of the skew-normal shape at x, divided by its mass on [0, 1].
    float normalisedNormalDensity (float x) const;
    // Density of the uniform shape at x (0 outside [uniformLower, uniformUpper]).
    float uniformDensity (float x) const;

    float getUniformLower() const noexcept { return uniformLower; }
    float getUniformUpper() const noexcept { return uniformUpper; }
    float getCdfAtZero() const noexcept { return cdfAtZero; }
    float getCdfAtOne() const noexcept { return cdfAtOne; }
    float getNormaliser() const noexcept { return normaliser; }
    float getLastShape() const noexcept { return lastShape; }

private:
    float uniformLower = 0.0f;
    float uniformUpper = 1.0f;
    boost::math::skew_normal_distribution<float> skewNormal { 0.5f, 0.5f, 0.0f };
    float cdfAtZero;
    float cdfAtOne;
    float normaliser = 1.0f;
    float lastShape;
};
