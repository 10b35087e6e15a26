/*
 * Tracks how many dB the limiter takes off each channel. The caller stores a channel's gain from
 * before the limiter in the meter, then updateGainReduction compares it with the later gains and
 * keeps the reading, which the next call for that channel builds on.
 */
#include "zarnit_loudness/engine/leveler/LoudnessGainReduction.h"

#include <algorithm>
#include <cmath>

void LoudnessGainReductionMeter::reset()
{
    channel = -1;
    referenceGainDb = 0.0f;
    limiterActive = false;
    runningMaximumDb = 0.0f;
    std::fill (values.begin(), values.end(), 0.0f);
}

void LoudnessGainReductionMeter::ensureChannels (int channels)
{
    if (channels > static_cast<int> (values.size()))
        values.resize (static_cast<size_t> (channels), 0.0f);
}

namespace Corvalen
{
float updateGainReduction (LoudnessGainReductionMeter& meter, int channel, float targetGainDb, float appliedGainDb,
                           float limiterOffsetDb)
{
    if (channel < 0)
        return 0.0f;
    meter.ensureChannels (channel + 1);
    float& stored = meter.values[static_cast<size_t> (channel)];

    const float r = meter.referenceGainDb;
    const float d = std::max (std::max (-limiterOffsetDb, 0.0f), std::max (r - targetGainDb, 0.0f));
    const float c = std::isfinite (appliedGainDb) ? std::max (r - appliedGainDb, 0.0f) : 0.0f;

    float result = 0.0f;
    if (meter.limiterActive)
    {
        // With no pull left, a stored 3 dB falls to 2 when c is 2 but stays at 3 when c is 4.
        if (std::abs (d) < 0.001f)
            result = std::abs (stored) < 0.001f ? 0.0f : std::min (c, stored);
        else
            result = std::max (c, d);
    }
    stored = result;
    return result;
}
}
