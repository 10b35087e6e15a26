#pragma once

#include "zarnit_common/dsp/PluginRampProcessor.h"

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
    static float applyGainRamp (const float* in, float* out, float startDb, float limitDb, float stepDb, int count,
                                bool loudnessDomain);
    static float applyGainRamp (const double* in, double* out, float startDb, float limitDb, float stepDb, int count);

    // Amplitude of a level in dB (or LUFS in the loudness domain); 0 for -infinity and for a
    // level whose amplitude overflows.
    static float levelToAmplitude (float levelDb, bool loudnessDomain);

    // out[i] = in[i] x gain for count samples; in-place use is allowed.
    static void applyConstantGain (const float* in, float* out, float gain, int count);
    static void applyConstantGain (const double* in, double* out, float gain, int count);
};
