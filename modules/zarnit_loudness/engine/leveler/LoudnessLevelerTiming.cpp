#include "zarnit_loudness/engine/leveler/LoudnessLevelerTiming.h"

#include <algorithm>
#include <cmath>

namespace Corvalen
{
namespace
{
    int msToSamples (double sampleRate, float ms)
    {
        const double samples = std::ceil (sampleRate / 1000.0 * ms);
        if (! (samples > 0.0))
            return 0;
        return static_cast<int> (std::min (samples, 2147483647.0));
    }

    // a x t + b x (1 - t) that keeps the endpoints exact even for infinite times.
    float blend (float a, float b, float t)
    {
        if (t >= 1.0f)
            return a;
        if (t <= 0.0f)
            return b;
        return a * t + b * (1.0f - t);
    }
}

void getAutoTiming (float windowMs, float& attackMs, float& releaseMs)
{
    if (! (windowMs > 0.0f))
    {
        attackMs = 20.0f;
        releaseMs = 200.0f;
        return;
    }
    attackMs = std::clamp (0.12f * windowMs, 15.0f, 100.0f);
    releaseMs = std::clamp (std::max (0.75f * windowMs, 6.0f * attackMs), 120.0f, 1800.0f);
}

float applyGateTiming (LoudnessGateState& gate, const LoudnessGateSide& side, double sampleRate, float loudness,
                       float threshold, float timeSamples, bool advance, int blockSize)
{
    const float ramp = static_cast<float> (msToSamples (sampleRate, side.rampMs));
    const float hold = static_cast<float> (msToSamples (sampleRate, side.holdMs));

    // Silence (and an unreadable loudness) closes the gate.
    const bool shouldOpen = loudness >= threshold;
    if (gate.open != shouldOpen)
    {
        gate.open = shouldOpen;
        gate.holdCounter = hold - std::min (gate.holdCounter, hold);
    }

    const float t = hold == 0.0f ? 1.0f : std::min (gate.holdCounter / hold, 1.0f);
    float result = timeSamples;
    if (side.mode == 1)
    {
        // Closing: the leveler's time until the hold has run, then the gate's ramp; opening: the
        // gate's ramp during the hold, then the leveler's time.
        const bool holding = t < 1.0f;
        result = (gate.open ? holding : ! holding) ? ramp : timeSamples;
    }
    else if (side.mode == 2)
        result = gate.open ? blend (timeSamples, ramp, t) : blend (ramp, timeSamples, t);

    if (advance)
        gate.holdCounter += static_cast<float> (blockSize);
    return result;
}
}
