// Synthesis of the TARGET histograms from the SOURCE histograms: the source values inside the
// source range are redistributed over target ± tolerance in the selected shape; the values
// below and above the source range are carried over, shifted with the range edges.

#include "zarnit_loudness/metering/LoudnessDistribution.h"
#include "zarnit_loudness/metering/LoudnessHistograms.h"
#include "zarnit_loudness/metering/LoudnessMeasurementRecord.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double widthEpsilon = 1e-6;
constexpr int lowLevelDisabled = 0;
} // namespace

void LoudnessHistograms::fitDistributions (LoudnessDistribution& distribution, const LoudnessDistributionSettings& settings,
                                           const LoudnessMeasurementRecord* reference)
{
    if (! measurementEnabled[MEASUREMENT_TYPE_SOURCE])
        return;

    for (int type = 0; type < typeCount; ++type)
    {
        if (! loudnessTypeEnabled[(size_t) type])
            continue;
        const int fittedChannels = isLinkedLoudnessType (type) ? std::min (1, (int) channels.size()) : (int) channels.size();
        for (int channel = 0; channel < fittedChannels; ++channel)
            fitDistribution (channel, type, distribution, settings, reference);
    }
}

void LoudnessHistograms::fitDistribution (int channel, int loudnessType, LoudnessDistribution& distribution,
                                          const LoudnessDistributionSettings& settings, const LoudnessMeasurementRecord* reference)
{
    const auto* source = findHistogram (channel, loudnessType, MEASUREMENT_TYPE_SOURCE);
    if (source == nullptr || findHistogram (channel, loudnessType, MEASUREMENT_TYPE_TARGET) == nullptr)
        return;

    const auto bucketOf = [this] (float v) { return (int) ((std::clamp (v, minimum, upperLimit) - minimum) * bucketsPerUnit); };
    const auto sourceCount = [&] (int bucket) { return bucket >= 0 && bucket < bucketCount ? source->counts[(size_t) bucket] : 0; };
    const auto setTarget = [&] (int bucket, int64_t count) { setTargetBucketCount (channel, loudnessType, bucket, (int) count); };

    const float sourceMin = settings.sourceMin[(size_t) loudnessType];
    const float sourceMax = settings.sourceMax[(size_t) loudnessType];

    // A range edge that is not finite (a damaged stored state) cannot place any bucket: the
    // target is left empty rather than indexed from a meaningless edge.
    if (! std::isfinite (sourceMin) || ! std::isfinite (sourceMax) || ! std::isfinite (settings.targetLoudness)
        || ! std::isfinite (settings.targetTolerance))
    {
        for (int k = firstBucket; k <= lastBucket; ++k)
            setTarget (k, 0);
        return;
    }

    // Ranges and their buckets.
    const float sourceWidth = sourceMax - sourceMin;
    const float targetLow = settings.targetLoudness - settings.targetTolerance;
    const float targetHigh = settings.targetLoudness + settings.targetTolerance;
    const float targetWidth = targetHigh - targetLow;
    const int sb0 = bucketOf (sourceMin);
    const int sb1 = bucketOf (sourceMax);
    const int tb0 = bucketOf (targetLow);
    const int tb1 = bucketOf (targetHigh);

    // Source mass inside the source range.
    const int massFirst = std::max (sb0, firstBucket);
    const int massLast = std::min (sb1, lastBucket) - 1;
    const double mass = massLast >= massFirst ? (double) (source->prefixCount (massLast) - source->prefixCount (massFirst - 1)) : 0.0;
    const auto roundedMass = (int64_t) std::llround (mass);
    const double perBucket = tb1 - tb0 >= 1 ? mass / (double) (tb1 - tb0) : 0.0;

    cumulative[0] = 0;
    for (int i = 0; i < bucketCount; ++i)
        cumulative[(size_t) i + 1] = cumulative[(size_t) i] + source->counts[(size_t) i];

    const auto sourceCdf = [&] (float x) -> double
    {
        if (mass <= widthEpsilon)
            return std::clamp (x, 0.0f, 1.0f);
        if (sourceWidth <= widthEpsilon)
            return x < 0.5f ? 0.0 : 1.0;
        const float v = sourceMin + sourceWidth * std::clamp (x, 0.0f, 1.0f);
        if (v <= sourceMin)
            return 0.0;
        if (v >= sourceMax)
            return 1.0;
        const float position = (v - minimum) * bucketsPerUnit;
        const int o = std::clamp ((int) std::floor (position), sb0, std::max (sb0, sb1 - 1));
        const float fraction = std::clamp (position - (float) o, 0.0f, 1.0f);
        const double below = (double) (cumulative[(size_t) o] - cumulative[(size_t) std::max (sb0, 0)]);
        return std::clamp (((double) sourceCount (o) * (double) fraction + below) / mass, 0.0, 1.0);
    };

    const bool hasReference = reference != nullptr && reference->present[(size_t) loudnessType]
                           && ! reference->referenceValues[(size_t) loudnessType].empty();
    const auto referenceCdf = [&] (float p) -> double
    {
        const float x = std::clamp (p, 0.0f, 1.0f);
        if (! hasReference)
            return x;
        const auto& values = reference->referenceValues[(size_t) loudnessType];
        const auto below = std::lower_bound (values.begin(), values.end(), x) - values.begin();
        return (double) below / (double) values.size();
    };

    // Below the target range: the source below its range, shifted so that sb0 lands on tb0.
    for (int k = firstBucket; k < tb0; ++k)
        setTarget (k, settings.lowLevelType == lowLevelDisabled ? sourceCount (k - (tb0 - sb0)) : 0);

    // Inside the target range.
    const int shape = settings.distributionType;
    if (shape == LOUDNESS_DISTRIBUTION_UNIFORM || shape == LOUDNESS_DISTRIBUTION_NORMAL)
    {
        distribution.setSkew (settings.distributionSkew);
        for (int j = tb0; j < tb1; ++j)
        {
            const float x = (getBucketValue (j) - targetLow) / targetWidth;
            double density = 0.0;
            if (! std::isfinite (x))
                density = 0.0; // the densities' domain checks would throw
            else if (shape == LOUDNESS_DISTRIBUTION_UNIFORM)
                density = distribution.uniformDensity (x);
            else if (x >= 0.0f && x <= 1.0f)
                density = distribution.normalisedNormalDensity (x);
            setTarget (j, (int64_t) (perBucket * density));
        }
    }
    else
    {
        const bool writes = targetWidth > widthEpsilon && roundedMass > 0;
        int64_t previous = 0;
        for (int j = tb0; j < tb1; ++j)
        {
            int64_t count = 0;
            const float bottom = std::max (targetLow, getBucketValue (j));
            const float top = std::min (targetHigh, getBucketValue (j + 1));
            if (writes && bottom < top)
            {
                const float p = (top - targetLow) / targetWidth;
                const double c = shape == LOUDNESS_DISTRIBUTION_REFERENCE ? referenceCdf (p) : sourceCdf (p);
                // The last bucket takes the rest, so the in-range total is exactly the source mass.
                const int64_t cum = j == tb1 - 1 ? roundedMass : (int64_t) std::llround ((double) roundedMass * std::clamp (c, 0.0, 1.0));
                count = std::max<int64_t> (0, cum - previous);
                previous = cum;
            }
            setTarget (j, count);
        }
    }

    // Above the target range: the source above its range, shifted so that sb1 lands on tb1.
    for (int k = tb1; k <= lastBucket; ++k)
        setTarget (k, sourceCount (k - (tb1 - sb1)));
}
