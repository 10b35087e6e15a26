/*
 * Follows how loudness moves from block to block, extrapolates it a few blocks ahead, and passes
 * learned ranges on to the gain computer. Block values flow through update into a trend record,
 * and predict later reads that record back. The caller picks the record list, so source and
 * detector series share the same arithmetic. Both steps scale by blockSeconds: while it is 0,
 * update leaves the slope alone and the slope part of a prediction is 0.
 */
#include "zarnit_loudness/engine/analysis/LoudnessStatistics.h"

#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"

#include <algorithm>
#include <cmath>

namespace
{
    bool isIndexOf (const std::vector<LoudnessTrendRecord>& records, int channel) noexcept
    {
        return channel >= 0 && static_cast<size_t> (channel) < records.size();
    }
}

void LoudnessStatistics::resize (int channels)
{
    const size_t n = static_cast<size_t> (std::max (channels, 0));
    if (channelRanges.size() == n && sourceRecords.size() == n && detectorRecords.size() == n)
        return;
    channelRanges.assign (n, LevelerLearnedRange {});
    sourceRecords.resize (n);
    detectorRecords.resize (n);
}

void LoudnessStatistics::update (std::vector<LoudnessTrendRecord>& records, float value, float tauSeconds,
                                 int channel) const noexcept
{
    if (! isIndexOf (records, channel))
        return;
    LoudnessTrendRecord& r = records[static_cast<size_t> (channel)];
    if (! std::isfinite (value))
    {
        r.reset();
        return;
    }
    if (! r.valid)
    {
        // The first finite value only seeds last. There is no change to measure yet, so predict
        // returns this value plain until a second one arrives.
        r.reset();
        r.valid = true;
        r.last = value;
        return;
    }

    const float d = value - r.last;
    r.last = value;
    // The deviation is taken against the old mean, before that mean moves. From an empty history a
    // change of 1 dB gives e = 1, mean 0.1 and variance 0.1.
    const float e = d - r.mean;
    r.mean += 0.1f * e;
    r.variance = std::max (0.0f, 0.9f * r.variance + 0.1f * e * e);

    const float dt = blockSeconds;
    const float tau = tauSeconds;
    if (dt > 0.0f && tau > 0.0f)
    {
        // Deriving the coefficient from dt / tau keeps the smoothing time the same at other block
        // sizes. With dt 0.1 s and tau 0.4 s, a is about 0.22.
        const float a = 1.0f - std::exp (-dt / tau);
        const float residual = d / dt - r.slope;
        r.slope += a * residual;
        r.slopeVariance = std::max (0.0f, (1.0f - a) * r.slopeVariance + a * residual * residual);
        // Variance of the smoothed slope estimate, widened to the window it averages over.
        const float q = r.slopeVariance * a / (2.0f - a) * (tau / dt) * 4.0f + r.slope * r.slope;
        // q contains slope squared plus a non-negative noise term, which keeps the ratio within
        // 0..1. A flat, noiseless series makes q 0 and would otherwise divide by zero.
        r.confidence = q > 0.0f ? r.slope * r.slope / q : 0.0f;
    }
}

float LoudnessStatistics::predict (const std::vector<LoudnessTrendRecord>& records, int channel, int horizon, int mode,
                                   float bandFactor, float changeLimit) const noexcept
{
    if (! isIndexOf (records, channel))
        return -std::numeric_limits<float>::infinity();
    const LoudnessTrendRecord& r = records[static_cast<size_t> (channel)];
    if (! r.valid)
        return -std::numeric_limits<float>::infinity();
    if (mode == 0)
        return r.last;

    const float n = static_cast<float> (std::max (horizon, 1));
    float m = r.confidence * r.slope * n * blockSeconds;
    // The spread grows with the square root of the horizon, as for independent changes: variance
    // 4, 4 blocks and bandFactor 1 give 2 * 2 = 4 dB.
    const float t = std::max (bandFactor, 0.0f) * std::sqrt (std::max (r.variance, 0.0f)) * std::sqrt (n);
    if (mode == 3)
        m += t;
    else if (mode == 4)
        m -= t;
    // Clamping comes after the mode 3 and 4 offset, so the limit covers trend and spread together.
    if (std::isfinite (changeLimit) && changeLimit > 0.0f)
        m = std::clamp (m, -changeLimit, changeLimit);
    return r.last + m;
}

LevelerLearnedRange LoudnessStatistics::getLearnedRange (int channel) const noexcept
{
    if (channel >= 0 && static_cast<size_t> (channel) < channelRanges.size())
        return channelRanges[static_cast<size_t> (channel)];
    return learnedRange;
}

float LoudnessStatistics::computeTargetGainDeltaDb (float loudness, float currentGain, const LevelerTargetBand& band,
                                                    int channel) const
{
    return Corvalen::getTargetGainDeltaDb (getLearnedRange (channel), loudness, currentGain, band);
}

void LoudnessStatistics::resetTrends() noexcept
{
    for (auto& r : sourceRecords)
        r.reset();
    for (auto& r : detectorRecords)
        r.reset();
}

void LoudnessStatistics::reset() noexcept
{
    learnedRange = {};
    std::fill (channelRanges.begin(), channelRanges.end(), LevelerLearnedRange {});
    resetTrends();
}
