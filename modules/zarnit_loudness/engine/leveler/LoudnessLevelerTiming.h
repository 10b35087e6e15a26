#pragma once

#include <cstdint>
#include <limits>

// Attack and release times the leveler derives for itself: the automatic times from the
// measurement window, and the low-level gate's times while it opens and closes.

// Gate state per channel: open or closed, and the samples since the last change
// (+infinity: any hold counts as elapsed).
struct LoudnessGateState
{
    bool open = false;
    float holdCounter = std::numeric_limits<float>::infinity();
};

// One side of the gate. mode: 0 "sync" (keep the leveler's time), 1 "ms" (switch after the
// hold), 2 "ms-soft" (blend over the hold).
struct LoudnessGateSide
{
    int32_t mode = 0;
    float rampMs = 0.0f;
    float holdMs = 0.0f;
};

namespace Corvalen
{
    // Automatic attack and release (ms) for a measurement window of windowMs (20 and 200 ms
    // without a window).
    void getAutoTiming (float windowMs, float& attackMs, float& releaseMs);

    // Updates the gate from the loudness against the threshold and returns the time (samples)
    // to use instead of `timeSamples` on this side. With `advance` the hold counter grows by
    // blockSize afterwards (the second of the two calls per block passes it).
    float applyGateTiming (LoudnessGateState& gate, const LoudnessGateSide& side, double sampleRate, float loudness,
                           float threshold, float timeSamples, bool advance, int blockSize);
}
