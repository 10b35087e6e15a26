/*
 * Turns a time setting into samples: the selected unit is scaled to a float length, which can then
 * be rounded up and saturated to an integer.
 */
#include "zarnit_common/params/PluginTimeUnits.h"

#include <cmath>
#include <limits>

float pluginUsableBpm (float bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0f ? bpm : pluginFallbackBpm;
}

float pluginTimeToSamples (const PluginTimeValue& time, float sampleRate, float bpm, float lookaheadMs) noexcept
{
    const float samplesPerMs = sampleRate / 1000.0f;

    switch (time.units)
    {
        case PLUGIN_TIME_UNITS_MS:
            return samplesPerMs * time.ms;

        case PLUGIN_TIME_UNITS_BEATS:
            // At 120 BPM, 1/4 beat and 48000 Hz: 60000 / 120 / 4 * 1 = 125 ms, times 48 gives 6000
            // samples.
            return 60000.0f / pluginUsableBpm (bpm) / time.beatsDenominator * time.beatsNumerator * samplesPerMs;

        case PLUGIN_TIME_UNITS_LOOKAHEAD_PERCENT:
            return std::abs (lookaheadMs * (time.lookaheadPercent * 0.01f)) * samplesPerMs;

        default:
            return time.samples;
    }
}

int32_t pluginCeilToInt32 (float x) noexcept
{
    const double rounded = std::ceil ((double) x);

    if (std::isnan (rounded))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined.
    if (rounded >= (double) std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (rounded <= (double) std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();

    return (int32_t) rounded;
}

int32_t pluginTimeToSampleCount (const PluginTimeValue& time, float sampleRate, float bpm, float lookaheadMs) noexcept
{
    // Rounding comes first: 0.2 samples counts as 1, while zero and negative lengths give 0.
    const int32_t count = pluginCeilToInt32 (pluginTimeToSamples (time, sampleRate, bpm, lookaheadMs));
    return count < 1 ? 0 : count;
}
