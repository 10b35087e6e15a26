#pragma once

#include "zarnit_common/dsp/PluginRampProcessor.h"

#include <array>
#include <cstdint>

// The amplitudes of the latest gain ramp. Every channel of a linked loudness type moves along the
// same levels, so the next channel's ramp multiplies by the amplitudes the first one converted
// instead of converting each level again (a power function per sample). Ramps longer than the
// cache convert as without one.
class LoudnessGainRampCache
{
public:
    static constexpr int capacity = 1024;

    // The amplitudes of levels 0 .. count - 1 of the ramp and the level of its last sample
    // (count >= 1, stepDb != 0), from the previous ramp when it had the same arguments to the
    // bit, else converted now. Null when count exceeds the capacity.
    const float* amplitudes (float startDb, float limitDb, float stepDb, int count, bool loudnessDomain, float& lastDb);

private:
    struct Key
    {
        uint32_t start = 0, limit = 0, step = 0;
        int count = 0;
        bool loudnessDomain = false;
        bool operator== (const Key&) const = default;
    };

    Key key;
    bool valid = false;
    float last = 0.0f;
    std::array<float, capacity> values {};
};

// The product's ramp processor: beside the framework's crossfade, the sample-accurate gain ramp
// in dB that the gain kernel and the self-tests run. Stateless; any thread; does not allocate.
class LoudnessRampProcessor : public PluginRampProcessor
{
public:
    // out[i] = in[i] x the amplitude of level i, where level i = (startDb + stepDb) + i x stepDb,
    // limited to limitDb (not past it in the step's direction); a step of 0 applies startDb to
    // the whole block. In the loudness domain a level is read as LUFS (0.691 dB above the dB
    // level). In-place use is allowed. Returns the level of the last sample, or startDb for a
    // step of 0 or no samples.
    // With a cache, the amplitudes of an identical previous ramp are reused.
    static float applyGainRamp (const float* in, float* out, float startDb, float limitDb, float stepDb, int count,
                                bool loudnessDomain, LoudnessGainRampCache* cache = nullptr);
    static float applyGainRamp (const double* in, double* out, float startDb, float limitDb, float stepDb, int count,
                                LoudnessGainRampCache* cache = nullptr);

    // Amplitude of a level in dB (or LUFS in the loudness domain); 0 for -infinity and for a
    // level whose amplitude overflows.
    static float levelToAmplitude (float levelDb, bool loudnessDomain);

    // out[i] = in[i] x gain for count samples; in-place use is allowed.
    static void applyConstantGain (const float* in, float* out, float gain, int count);
    static void applyConstantGain (const double* in, double* out, float gain, int count);
};
