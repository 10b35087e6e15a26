/*
 * Applies constant gains and dB ramps to float or double samples through shared templates. A ramp
 * computes each level from its index, converts it to an amplitude and multiplies the input by it.
 * With a cache, the amplitudes are converted once and reused while the arguments stay identical;
 * without one, or for a block the cache refuses, they are converted sample by sample. Both paths
 * take their levels from RampLevels, so they follow the same curve and return the same last level.
 */
#include "zarnit_loudness/engine/leveler/LoudnessRampProcessor.h"

#include "zarnit_common/dsp/PluginSampleLoops.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The amplitude of a level, inline where the ramps convert one per sample.
inline float amplitudeOf (float levelDb, bool loudnessDomain) noexcept
{
    const float amplitude = loudnessToAmplitude (levelDb, loudnessDomain);
    // Without this, an overflowing conversion would multiply samples by infinity.
    return std::isinf (amplitude) ? 0.0f : amplitude;
}

template <typename Sample>
void constantGain (const Sample* in, Sample* out, float gain, int count)
{
    PluginSampleLoops::scale (in, out, static_cast<Sample> (gain), count);
}

// Level i of a ramp: (startDb + stepDb) + i x stepDb, not past the limit in the step's direction.
struct RampLevels
{
    // Levels come from the index instead of a running sum, so rounding errors do not build up and
    // the last level can be asked for directly. With start -6, limit -5 and step 0.5 the levels
    // are -5.5, -5, -5 and so on.
    float first, limitDb, stepDb;
    bool rising;

    RampLevels (float startDb, float limit, float step)
        : first (startDb + step), limitDb (limit), stepDb (step), rising (step > 0.0f) {}

    float operator() (int i) const
    {
        const float unlimited = first + static_cast<float> (i) * stepDb;
        return rising ? std::min (unlimited, limitDb) : std::max (unlimited, limitDb);
    }
};

template <typename Sample>
float ramp (const Sample* in, Sample* out, float startDb, float limitDb, float stepDb, int count, bool loudnessDomain,
            LoudnessGainRampCache* cache)
{
    if (count <= 0)
        return startDb;
    // A zero step has no direction, so the limit is ignored and the start level holds for the
    // whole block.
    if (stepDb == 0.0f)
    {
        constantGain (in, out, amplitudeOf (startDb, loudnessDomain), count);
        return startDb;
    }

    float lastDb = 0.0f;
    // A null result, from having no cache or a count above its capacity, falls through to the
    // direct conversion below.
    if (const float* amplitude = cache != nullptr ? cache->amplitudes (startDb, limitDb, stepDb, count, loudnessDomain, lastDb)
                                                  : nullptr)
    {
        PluginSampleLoops::multiply (amplitude, in, out, count);
        return lastDb;
    }

    const RampLevels levelAt (startDb, limitDb, stepDb);
    for (int i = 0; i < count; ++i)
    {
        const float level = levelAt (i);
        const float amplitude = amplitudeOf (level, loudnessDomain);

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

// Comparing bits makes the cache key exact: +0 and -0 count as different, while a NaN with the
// same bits matches itself, which a float comparison would deny.
uint32_t bitsOf (float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}
}

const float* LoudnessGainRampCache::amplitudes (float startDb, float limitDb, float stepDb, int count, bool loudnessDomain,
                                                float& lastDb)
{
    // Refusing here leaves the stored ramp and its key untouched, so a later call with the earlier
    // arguments can still reuse them.
    if (count < 1 || count > capacity)
        return nullptr;

    const Key wanted { bitsOf (startDb), bitsOf (limitDb), bitsOf (stepDb), count, loudnessDomain };
    if (! valid || ! (key == wanted))
    {
        const RampLevels levelAt (startDb, limitDb, stepDb);
        int i = 0;
        for (; i < count; ++i)
        {
            const float level = levelAt (i);
            values[(size_t) i] = amplitudeOf (level, loudnessDomain);
            // From the limit on, every level is the limit (see the ramp).
            if (level == limitDb)
                break;
        }
        // i is below count only when the loop stopped at the limit, so values[i] holds the limit's
        // amplitude and fills the rest. Entries from count on may be left from an older ramp;
        // count is part of the key, so they are not taken for this one.
        if (i < count)
            std::fill (values.begin() + i + 1, values.begin() + count, values[(size_t) i]);
        last = levelAt (count - 1);
        key = wanted;
        valid = true;
    }
    lastDb = last;
    // Points into the cache's own array, so the next ramp with other arguments overwrites it.
    return values.data();
}

float LoudnessRampProcessor::levelToAmplitude (float levelDb, bool loudnessDomain)
{
    return amplitudeOf (levelDb, loudnessDomain);
}

float LoudnessRampProcessor::applyGainRamp (const float* in, float* out, float startDb, float limitDb, float stepDb,
                                            int count, bool loudnessDomain, LoudnessGainRampCache* cache)
{
    return ramp (in, out, startDb, limitDb, stepDb, count, loudnessDomain, cache);
}

float LoudnessRampProcessor::applyGainRamp (const double* in, double* out, float startDb, float limitDb, float stepDb,
                                            int count, LoudnessGainRampCache* cache)
{
    // Double samples are always converted in the dB domain.
    return ramp (in, out, startDb, limitDb, stepDb, count, false, cache);
}

void LoudnessRampProcessor::applyConstantGain (const float* in, float* out, float gain, int count)
{
    constantGain (in, out, gain, count);
}

void LoudnessRampProcessor::applyConstantGain (const double* in, double* out, float gain, int count)
{
    constantGain (in, out, gain, count);
}
