#pragma once

#include "zarnit_loudness/metering/DetectorEqSettings.h"

#include <array>
#include <cstdint>

// How fast one smoothing step moves, in samples.
struct SmoothingTiming
{
    int blockSamples = 0; // samples in the current block
    int fallSamples = 0;  // time to reach a lower target
    int riseSamples = 0;  // time to reach a higher target
    int ballistics = 0;   // 0 natural dithered, 1 natural direct, 2 inertial dithered, 3 inertial direct
};

// Triangular dither that changes at most once per block: a new value is drawn only for a key
// other than the last one.
struct XorshiftDither
{
    uintptr_t key = ~uintptr_t {};
    uint32_t state = 0; // 0 = not seeded
    float value = 0.0f; // current offset, within (-amplitude / 2, amplitude / 2)

    void next (uintptr_t blockKey, float amplitude, uint32_t seed) noexcept;
};

// One step of one value towards its target over a block; velocity is the last change per sample.
// Values within 0.001 of the target stay where they are.
float stepTowards (float value, float target, float& velocity, const SmoothingTiming& timing) noexcept;

// Target rounded to the grid of step anchored at current, after adding dither; non-finite
// values give the target.
float snapToStep (float current, float target, float step, float dither) noexcept;

// Glides the detector-EQ settings towards the parameter values, once per block: frequencies in
// octaves, gains, Q, trim and mix linearly; switches and choices at once. Audio thread, no
// allocation.
class DetectorEqSmoother
{
public:
    // One smoothing step; the first call adopts the target. The key identifies the block, so the
    // dither of the gain and trim targets changes once per block. Returns the smoothed settings.
    const DetectorEqSettings& smoothTowards (const DetectorEqSettings& target, const SmoothingTiming& timing,
                                             uintptr_t key, float ditherStrength) noexcept;

    // Back to the creation state: default settings, not initialised, dither unseeded.
    void reset() noexcept { *this = DetectorEqSmoother {}; }

    const DetectorEqSettings& getCurrent() const noexcept { return current; }
    const DetectorEqSettings& getLastTarget() const noexcept { return lastTarget; }

private:
    enum Velocity
    {
        lowPassFreq,
        midBandFreq,
        highPassFreq,
        midBandGain,
        midBandQ,
        trim,
        mix,
        velocityCount
    };

    DetectorEqSettings current;
    DetectorEqSettings lastTarget;
    XorshiftDither dither;
    std::array<float, velocityCount> velocity {};
    bool initialised = false;
};
