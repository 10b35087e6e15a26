#include "zarnit_loudness/metering/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Coefficients this small add nothing measurable to a peak and only cost multiply-adds.
constexpr double negligibleCoefficient = 0.000001;
}

TruePeakInterpolator* TruePeakInterpolator::create (unsigned taps, unsigned factor, unsigned channels)
{
    if (taps == 0 || factor == 0 || channels == 0)
        return nullptr;

    TruePeakInterpolator* interpolator = nullptr;

    try
    {
        interpolator = new TruePeakInterpolator();
        interpolator->taps = taps;
        interpolator->factor = factor;
        interpolator->channels = channels;
        interpolator->delay = (taps + factor - 1) / factor;

        interpolator->phases.resize (factor);
        for (auto& phase : interpolator->phases)
        {
            phase.index.assign (interpolator->delay, 0);
            phase.coeff.assign (interpolator->delay, 0.0);
        }

        const double centre = (double) (taps - 1) / 2.0;

        for (unsigned k = 0; k < taps; ++k)
        {
            const double m = (double) k - centre;
            double c = 1.0;

            if (std::abs (m) > negligibleCoefficient)
            {
                const double x = m * M_PI / (double) factor;
                c = std::sin (x) / x;
            }

            // A single tap has no window span; keep it as the plain (unit) sinc centre.
            if (taps > 1)
                c *= 0.5 * (1.0 - std::cos (2.0 * M_PI * (double) k / (double) (taps - 1)));

            if (std::abs (c) > negligibleCoefficient)
            {
                auto& phase = interpolator->phases[k % factor];
                phase.index[phase.count] = k / factor;
                phase.coeff[phase.count] = c;
                ++phase.count;
            }
        }

        interpolator->z.assign (channels, std::vector<float> (interpolator->delay, 0.0f));
    }
    catch (const std::bad_alloc&)
    {
        delete interpolator;
        return nullptr;
    }

    return interpolator;
}

void TruePeakInterpolator::destroy (TruePeakInterpolator* interpolator)
{
    delete interpolator;
}

void TruePeakInterpolator::clear()
{
    for (auto& line : z)
        std::fill (line.begin(), line.end(), 0.0f);

    zi = 0;
}

size_t TruePeakInterpolator::process (size_t frames, const float* in, float* out)
{
    for (size_t frame = 0; frame < frames; ++frame)
    {
        for (unsigned ch = 0; ch < channels; ++ch)
        {
            float* line = z[ch].data();
            line[zi] = in[frame * channels + ch];

            for (unsigned f = 0; f < factor; ++f)
            {
                const Phase& phase = phases[f];
                double acc = 0.0;

                for (unsigned t = 0; t < phase.count; ++t)
                {
                    const unsigned back = phase.index[t];
                    const unsigned position = zi >= back ? zi - back : zi + delay - back;
                    acc += (double) line[position] * phase.coeff[t];
                }

                out[(frame * factor + f) * channels + ch] = (float) acc;
            }
        }

        zi = (zi + 1) % delay;
    }

    return frames * factor;
}
