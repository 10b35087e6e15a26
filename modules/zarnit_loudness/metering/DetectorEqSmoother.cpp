/*
 * Moves the detector EQ's controls one block nearer to their targets on each call. smoothTowards
 * holds the current values and one velocity per gliding control, and sends each through
 * stepTowards, with frequencies converted to octaves on the way in and out. In the dithered modes
 * the gain and trim targets first pass through snapToStep, offset by the value XorshiftDither drew
 * for that block. Each call starts from the result of the last one.
 */
#include "zarnit_loudness/metering/DetectorEqSmoother.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t ditherSeed = 0x3B92DC1Cu;

uint32_t xorshift32 (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Frequencies glide in octaves.
float stepFrequency (float value, float target, float& velocity, const SmoothingTiming& timing) noexcept
{
    // The floor keeps log2 finite for a zero or negative frequency. Velocity and the 0.001 dead
    // zone are in octaves here, so a glide near 1000 Hz stops within about 0.7 Hz.
    const float from = std::log2 (std::max (value, 0.000001f));
    const float to = std::log2 (std::max (target, 0.000001f));
    return std::exp2 (stepTowards (from, to, velocity, timing));
}
} // namespace

void XorshiftDither::next (uintptr_t blockKey, float amplitude, uint32_t seed) noexcept
{
    if (amplitude <= 0.0f)
        return;

    // Xorshift maps zero to zero, so the state must never start there; a nonzero state never
    // becomes zero again, so seeding happens once.
    if (state == 0)
        state = seed != 0 ? seed : 0xA5A5A5A5u;

    if (blockKey == key)
        return;

    key = blockKey;
    const uint32_t s1 = xorshift32 (state);
    const uint32_t s2 = xorshift32 (s1);
    state = s2;

    // The difference of two uniform draws is triangular around zero. With amplitude 0.25 and draws
    // at 0.75 and 0.25 of the range, the offset is 0.5 * 0.25 * 0.5 = 0.0625.
    constexpr float toUnit = 1.0f / 4294967296.0f;
    value = ((float) s1 * toUnit - (float) s2 * toUnit) * amplitude * 0.5f;
}

float stepTowards (float value, float target, float& velocity, const SmoothingTiming& timing) noexcept
{
    const float d = target - value;
    if (d == 0.0f || std::abs (d) < 0.001f)
    {
        velocity = 0.0f;
        return value;
    }

    const bool rising = d > 0.0f;
    const int duration = rising ? timing.riseSamples : timing.fallSamples;
    // Without a duration or a block length there is no rate to compute, so the value jumps to the
    // target; this also avoids dividing by zero.
    if (duration <= 0 || timing.blockSamples <= 0)
    {
        velocity = 0.0f;
        return target;
    }

    // Going from 0 to 12 with 4800 rise samples and blocks of 480, the natural modes move 1.2,
    // then 1.08, and so on; the inertial ones keep 1.2 per block. After a reversal the old
    // velocity has the wrong sign and loses the max or min below.
    float perSample = d / (float) duration;

    // Inertial ballistics keep the speed a glide started with instead of slowing down near the
    // target; natural ones cover the same fraction of the remaining distance every block.
    if (timing.ballistics == 2 || timing.ballistics == 3)
        perSample = rising ? std::max (velocity, perSample) : std::min (velocity, perSample);

    velocity = perSample;
    const float next = value + (float) timing.blockSamples * perSample;
    // A block longer than the duration would overshoot, so the step ends at the target.
    return rising ? std::min (target, next) : std::max (target, next);
}

// From 0 towards 0.3 with step 0.25, no dither gives 0.25, while an offset of 0.1 gives round
// (1.6) = 2 steps, or 0.5. The step must not be zero.
float snapToStep (float current, float target, float step, float ditherOffset) noexcept
{
    if (! std::isfinite (current) || ! std::isfinite (target))
        return target;
    return current + step * std::round ((target - current + ditherOffset) / step);
}

const DetectorEqSettings& DetectorEqSmoother::smoothTowards (const DetectorEqSettings& target, const SmoothingTiming& timing,
                                                             uintptr_t key, float ditherStrength) noexcept
{
    if (! initialised)
    {
        current = lastTarget = target;
        initialised = true;
        return current;
    }

    float gainTarget = target.midBandGain;
    float trimTarget = target.trim;

    // Strength 1 gives a grid of 0.25 dB.
    const float step = ditherStrength * 0.25f;
    const bool direct = timing.ballistics == 1 || timing.ballistics == 3;
    if (! direct && step > 0.0f)
    {
        dither.next (key, step, ditherSeed);
        gainTarget = snapToStep (current.midBandGain, target.midBandGain, step, dither.value);
        trimTarget = snapToStep (current.trim, target.trim, step, dither.value);
    }

    current.lowPassFreq = stepFrequency (current.lowPassFreq, target.lowPassFreq, velocity[lowPassFreq], timing);
    current.midBandFreq = stepFrequency (current.midBandFreq, target.midBandFreq, velocity[midBandFreq], timing);
    current.highPassFreq = stepFrequency (current.highPassFreq, target.highPassFreq, velocity[highPassFreq], timing);

    current.midBandGain = stepTowards (current.midBandGain, gainTarget, velocity[midBandGain], timing);
    current.midBandQ = stepTowards (current.midBandQ, target.midBandQ, velocity[midBandQ], timing);
    current.trim = stepTowards (current.trim, trimTarget, velocity[trim], timing);
    current.mix = stepTowards (current.mix, target.mix, velocity[mix], timing);

    current.lowPassEnabled = target.lowPassEnabled;
    current.midBandEnabled = target.midBandEnabled;
    current.highPassEnabled = target.highPassEnabled;
    current.lowPassSlope = target.lowPassSlope;
    current.highPassSlope = target.highPassSlope;
    current.midBandShape = target.midBandShape;

    // Keeps the target as passed in, before any snapping to the dither grid.
    lastTarget = target;
    return current;
}
