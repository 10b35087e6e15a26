#pragma once

#include <cstdint>

// The one rule by which a time parameter given in one of several units becomes a length in
// samples. Single precision throughout, in a fixed order of operations: the results are
// compared exactly against expected sample counts.
enum PluginTimeUnits : int32_t
{
    PLUGIN_TIME_UNITS_SAMPLES = 0,
    PLUGIN_TIME_UNITS_MS = 1,
    PLUGIN_TIME_UNITS_BEATS = 2,
    PLUGIN_TIME_UNITS_LOOKAHEAD_PERCENT = 3
};

// One time parameter in all its units; the selector says which value counts.
struct PluginTimeValue
{
    int32_t units = PLUGIN_TIME_UNITS_SAMPLES;
    float samples = 0.0f;
    float ms = 0.0f;
    float beatsNumerator = 0.0f;
    float beatsDenominator = 0.0f;
    float lookaheadPercent = 0.0f;
};

// The tempo assumed while none is known (or the known one is unusable).
inline constexpr float pluginFallbackBpm = 128.0f;

// The tempo to compute beats with: a non-finite or non-positive tempo counts as unknown.
float pluginUsableBpm (float bpm) noexcept;

// The length in samples before rounding. Units outside 0..3 count as samples.
float pluginTimeToSamples (const PluginTimeValue& time, float sampleRate, float bpm, float lookaheadMs) noexcept;

// ceil(x) as an int32, saturated at the type's ends; NaN gives 0.
int32_t pluginCeilToInt32 (float x) noexcept;

// pluginTimeToSamples rounded up; a result below 1 sample gives 0.
int32_t pluginTimeToSampleCount (const PluginTimeValue& time, float sampleRate, float bpm, float lookaheadMs) noexcept;
