#include "zarnit_loudness/engine/leveler/LoudnessRampProcessor.h"

#include "zarnit_loudness/metering/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename Sample>
void constantGain (const Sample* in, Sample* out, float gain, int count)
{
    const Sample g = static_cast<Sample> (gain);
    for (int i = 0; i < count; ++i)
        out[i] = g * in[i];
}

template <typename Sample>
float ramp (const Sample* in, Sample* out, float startDb, float limitDb, float stepDb, int count, bool loudnessDomain)
{
    if (count <= 0)
        return startDb;
    if (stepDb == 0.0f)
    {
        constantGain (in, out, LoudnessRampProcessor::levelToAmplitude (startDb, loudnessDomain), count);
        return startDb;
    }

    const bool rising = stepDb > 0.0f;
    const float first = startDb + stepDb;
    auto levelAt = [=] (int i) {
        const float unlimited = first + static_cast<float> (i) * stepDb;
        return rising ? std::min (unlimited, limitDb) : std::max (unlimited, limitDb);
    };

    for (int i = 0; i < count; ++i)
    {
        const float level = levelAt (i);
        const float amplitude = LoudnessRampProcessor::levelToAmplitude (level, loudnessDomain);

        // The unlimited levels move monotonically in the step's direction, so once one reaches
        // the limit every later level is the limit: the rest of the block takes one amplitude.
        if (level == limitDb)
        {
            constantGain (in + i, out + i, amplitude, count - i);
            return levelAt (count - 1);
        }

        out[i] = static_cast<Sample> (amplitude) * in[i];
    }
    return levelAt (count - 1);
}
}

float LoudnessRampProcessor::levelToAmplitude (float levelDb, bool loudnessDomain)
{
    const float amplitude = loudnessToAmplitude (levelDb, loudnessDomain);
    return std::isinf (amplitude) ? 0.0f : amplitude;
}

float LoudnessRampProcessor::applyGainRamp (const float* in, float* out, float startDb, float limitDb, float stepDb,
                                            int count, bool loudnessDomain)
{
    return ramp (in, out, startDb, limitDb, stepDb, count, loudnessDomain);
}

float LoudnessRampProcessor::applyGainRamp (const double* in, double* out, float startDb, float limitDb, float stepDb,
                                            int count)
{
    return ramp (in, out, startDb, limitDb, stepDb, count, false);
}

void LoudnessRampProcessor::applyConstantGain (const float* in, float* out, float gain, int count)
{
    constantGain (in, out, gain, count);
}

void LoudnessRampProcessor::applyConstantGain (const double* in, double* out, float gain, int count)
{
    constantGain (in, out, gain, count);
}
