#pragma once

#include <cstdint>
#include <vector>

// The limiter's gain-reduction reading per channel, kept by the leveler feature and used only
// by the publishing context.
struct LoudnessGainReductionMeter
{
    std::vector<float> values; // dB per channel; grown on demand, never shrunk
    int32_t channel = -1;
    float referenceGainDb = 0.0f; // target gain of the current channel before the limiter
    bool limiterActive = false;
    float runningMaximumDb = 0.0f; // largest value of the current host block

    // The block-result reset; keeps the capacity.
    void reset();
    // Grows the per-channel values to at least `channels` entries (new ones 0). May allocate.
    void ensureChannels (int channels);
};

namespace Corvalen
{
    // The reduction (dB, >= 0) the limiter applies to channel `channel`: from the reference gain,
    // the target gain after the kernel, the applied gain and the limiter's offset (negative
    // while it pulls down). While the limiter rests a reading only falls. Stores and returns it.
    float updateGainReduction (LoudnessGainReductionMeter& meter, int channel, float targetGainDb, float appliedGainDb,
                               float limiterOffsetDb);
}
