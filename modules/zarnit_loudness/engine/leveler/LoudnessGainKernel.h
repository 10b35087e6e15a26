#pragma once

#include <cstdint>
#include <limits>

// The gain kernel: moves a channel's applied gain (dB) towards its target with holds after a
// change of direction, natural or inertial ballistics, optional linear rate limits and an
// optional cap on upward speed, and multiplies the delayed audio by it sample by sample.
// Gain falling is the attack direction, gain rising the release direction.

// How the gain may move in this sub-block, built per sub-block and channel.
struct LoudnessBallistics
{
    int32_t ballisticsType = 0;      // 0, 1 natural; 2, 3 inertial (dithered or direct)
    int32_t rateMode = 0;            // 0 off, 1 Peak, 2 Fixed
    float attackSamples = 0.0f;      // time constant while falling
    float releaseSamples = 0.0f;     // time constant while rising
    int32_t attackHoldSamples = 0;   // hold before falling after a rise
    int32_t releaseHoldSamples = 0;  // hold before rising after a fall
    float attackRate = 20.0f;        // dB per second
    float releaseRate = 20.0f;       // dB per second
    float sampleRate = 0.0f;
};

// The kernel's per-channel memory.
struct LoudnessKernelState
{
    float lastRate = 0.0f; // dB per sample
    double lastFallingTime = std::numeric_limits<double>::infinity(); // stream position, samples
    double lastRisingTime = std::numeric_limits<double>::infinity();
};

class LoudnessGainRampCache;

namespace Corvalen
{
    // Writes frames samples of in x gain to out (in-place allowed) while moving currentDb towards
    // targetDb; targetDb may be lowered by the upward cap `maximumUpwardRate` (dB per sample,
    // +infinity for none; a negative cap lowers the gain). `now` is the stream position in
    // samples. Returns the rate used (dB per sample). A ramp cache shared by the channels of a
    // sub-block lets a channel that ramps like the one before reuse its amplitudes. Audio
    // thread; does not allocate.
    float applyGainBallistics (LoudnessKernelState& state, const float* in, float* out, int frames, float& currentDb,
                               float& targetDb, float maximumUpwardRate, double now, const LoudnessBallistics& ballistics,
                               LoudnessGainRampCache* rampCache = nullptr);
    float applyGainBallistics (LoudnessKernelState& state, const double* in, double* out, int frames, float& currentDb,
                               float& targetDb, float maximumUpwardRate, double now, const LoudnessBallistics& ballistics,
                               LoudnessGainRampCache* rampCache = nullptr);

    // The rate (dB per sample) the kernel would use, updating the state's hold times as the
    // kernel does; exposed so the decision can be checked without audio.
    float computeBallisticsRate (LoudnessKernelState& state, int frames, float currentDb, float& targetDb,
                                 float maximumUpwardRate, double now, const LoudnessBallistics& ballistics);
}
