/*
 * Moves a channel's gain in dB towards its target and multiplies the audio by it. Both public
 * overloads run one template, which either applies a constant gain or asks computeBallisticsRate
 * for a speed and ramps with it. That speed is built in order: hold, time constant, inertia,
 * linear limit, upward cap. The state carries the last rate and the last time of each direction
 * between calls, so `now` has to advance with the stream.
 */
#include "zarnit_loudness/engine/leveler/LoudnessGainKernel.h"

#include "zarnit_loudness/engine/leveler/LoudnessRampProcessor.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Corvalen
{
namespace
{
    // Matches the state's default times and means that no move in that direction has been recorded
    // yet.
    constexpr double unset = std::numeric_limits<double>::infinity();

    // Time constant for this block, or +infinity while the direction's hold runs.
    float heldTimeConstant (LoudnessKernelState& state, bool rising, double now, const LoudnessBallistics& b)
    {
        // The hold counts from the last call that wanted the opposite direction. If there was
        // none, it counts from now, so even the first move waits out its hold.
        double& opposite = rising ? state.lastFallingTime : state.lastRisingTime;
        if (opposite == unset)
            opposite = now;
        const double hold = rising ? b.releaseHoldSamples : b.attackHoldSamples;
        // With a last fall at 1000 and a release hold of 480, a rise at 1400 gets +infinity, which
        // makes the step 0; at 1480 the hold is over and the release time applies.
        const float timeConstant = now - opposite < hold ? std::numeric_limits<float>::infinity()
                                                         : (rising ? b.releaseSamples : b.attackSamples);
        (rising ? state.lastRisingTime : state.lastFallingTime) = now;
        return timeConstant;
    }

    float limitLinearRate (float rate, bool rising, const LoudnessBallistics& b)
    {
        const float inf = std::numeric_limits<float>::infinity();
        float r = 0.0f;
        // Converts dB per second to signed dB per sample: 20 at 48000 gives about 0.000417.
        // Without a sample rate the limit is infinite, so mode 1 limits nothing and mode 2 jumps.
        if (b.sampleRate > 0.0f)
            r = rising ? b.releaseRate / b.sampleRate : -b.attackRate / b.sampleRate;
        else
            r = rising ? inf : -inf;
        // Mode 1 keeps whichever rate is closer to zero, hence min for rising and max for falling;
        // mode 2 discards the incoming rate.
        switch (b.rateMode)
        {
            case 0: return rate;
            case 1: return rising ? std::min (rate, r) : std::max (rate, r);
            case 2: return r;
            default: return 0.0f;
        }
    }

    template <typename Sample>
    float run (LoudnessKernelState& state, const Sample* in, Sample* out, int frames, float& currentDb, float& targetDb,
               float maximumUpwardRate, double now, const LoudnessBallistics& b, LoudnessGainRampCache* cache)
    {
        const bool amplitudeOnly = maximumUpwardRate == std::numeric_limits<float>::infinity()
                                   && std::abs (currentDb - targetDb) < 0.001f;
        // Within 0.001 dB no ramp is needed. Resetting the state also drops inertia and hold
        // times. A finite cap rules this shortcut out, because it may still have to pull the gain
        // down.
        if (amplitudeOnly)
        {
            LoudnessRampProcessor::applyConstantGain (in, out, LoudnessRampProcessor::levelToAmplitude (targetDb, false),
                                                      frames);
            currentDb = targetDb;
            state = {};
            return 0.0f;
        }

        const float rate = computeBallisticsRate (state, frames, currentDb, targetDb, maximumUpwardRate, now, b);
        // A time constant of 0 divides to an infinite rate, which means the target is reached at
        // once. targetDb is read after the rate call because the cap may have lowered it.
        if (std::isinf (rate))
        {
            LoudnessRampProcessor::applyConstantGain (in, out, LoudnessRampProcessor::levelToAmplitude (targetDb, false),
                                                      frames);
            currentDb = targetDb;
        }
        else if constexpr (std::is_same_v<Sample, float>)
            currentDb = LoudnessRampProcessor::applyGainRamp (in, out, currentDb, targetDb, rate, frames, false, cache);
        else
            currentDb = LoudnessRampProcessor::applyGainRamp (in, out, currentDb, targetDb, rate, frames, cache);
        return rate;
    }
}

float computeBallisticsRate (LoudnessKernelState& state, int frames, float currentDb, float& targetDb,
                             float maximumUpwardRate, double now, const LoudnessBallistics& b)
{
    const bool rising = currentDb < targetDb;
    const bool falling = currentDb > targetDb;
    float rate = 0.0f;
    if (rising || falling)
    {
        const float timeConstant = heldTimeConstant (state, rising, now, b);
        // In dB per sample: from -10 to -4 with 48000 samples gives 0.000125. The distance is
        // taken anew on each call, so natural ballistics slow down near the target.
        const float step = (targetDb - currentDb) / timeConstant;
        switch (b.ballisticsType)
        {
            case 0:
            case 1: rate = step; break;
            case 2:
            // Inertia keeps the earlier speed when it is faster than the step. After a change of
            // direction the old rate has the other sign, so the step wins.
            case 3: rate = rising ? std::max (state.lastRate, step) : std::min (state.lastRate, step); break;
            default: rate = 0.0f; break;
        }
        rate = limitLinearRate (rate, rising, b);
    }

    // With current -10, target -4, 512 frames, rate 0.002 and cap 0.001, the target becomes -9.488
    // and the rate 0.001. This stands outside the rising test so that a negative cap also lowers a
    // gain already at its target.
    const float capped = currentDb + static_cast<float> (frames) * maximumUpwardRate;
    if (maximumUpwardRate < rate && capped < targetDb)
    {
        targetDb = capped;
        rate = maximumUpwardRate;
    }
    // Stored after limit and cap, so inertia continues from the speed really used.
    state.lastRate = rate;
    return rate;
}

float applyGainBallistics (LoudnessKernelState& state, const float* in, float* out, int frames, float& currentDb,
                           float& targetDb, float maximumUpwardRate, double now, const LoudnessBallistics& ballistics,
                           LoudnessGainRampCache* rampCache)
{
    return run (state, in, out, frames, currentDb, targetDb, maximumUpwardRate, now, ballistics, rampCache);
}

float applyGainBallistics (LoudnessKernelState& state, const double* in, double* out, int frames, float& currentDb,
                           float& targetDb, float maximumUpwardRate, double now, const LoudnessBallistics& ballistics,
                           LoudnessGainRampCache* rampCache)
{
    return run (state, in, out, frames, currentDb, targetDb, maximumUpwardRate, now, ballistics, rampCache);
}
}
