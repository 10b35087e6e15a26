#include "zarnit_loudness/metering/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace
{
// Coefficients this small add nothing measurable to a peak and only cost multiply-adds.
constexpr double negligibleCoefficient = 0.000001;

// Input frames per pass over the delay line, and output samples accumulated side by side.
constexpr size_t chunkFrames = 256;
constexpr size_t lanes = 24;
constexpr size_t pairs = lanes / 2;
// A chunk's groups of lanes reach up to this many samples past the history.
constexpr size_t paddedChunkFrames = (chunkFrames + lanes - 1) / lanes * lanes;

// A NaN candidate is never taken, as a plain running maximum would not take it either.
inline double keepLarger (double current, double candidate) noexcept
{
    return current < candidate ? candidate : current;
}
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

        interpolator->lines.assign (channels, std::vector<double> (interpolator->delay - 1 + paddedChunkFrames, 0.0));
        interpolator->largest.assign (channels * lanes, 0.0);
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
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0);
}

bool TruePeakInterpolator::sameHistory (unsigned channel, const TruePeakInterpolator& other, unsigned otherChannel) const noexcept
{
    return taps == other.taps && factor == other.factor && channel < channels && otherChannel < other.channels
        && std::memcmp (lines[channel].data(), other.lines[otherChannel].data(), (delay - 1) * sizeof (double)) == 0;
}

void TruePeakInterpolator::copyHistory (unsigned channel, const TruePeakInterpolator& source, unsigned sourceChannel) noexcept
{
    if (taps != source.taps || factor != source.factor || channel >= channels || sourceChannel >= source.channels)
        return;

    const double* from = source.lines[sourceChannel].data();
    std::copy (from, from + delay - 1, lines[channel].data());
}

template <typename Sink>
void TruePeakInterpolator::run (size_t frames, const float* in, Sink&& sink)
{
    const size_t history = delay - 1;

    for (size_t start = 0; start < frames; start += chunkFrames)
    {
        const size_t length = std::min (chunkFrames, frames - start);
        const size_t padded = (length + lanes - 1) / lanes * lanes;

        for (unsigned ch = 0; ch < channels; ++ch)
        {
            double* line = lines[ch].data();
            double* fresh = line + history;
            const float* source = in + start * channels + ch;

            for (size_t i = 0; i < length; ++i)
                fresh[i] = (double) source[i * channels];

            // Lanes past the chunk's end are computed but never used; zeros keep them cheap.
            std::fill (fresh + length, fresh + padded, 0.0);

            for (unsigned f = 0; f < factor; ++f)
            {
                const Phase& phase = phases[f];
                const unsigned* index = phase.index.data();
                const double* coeff = phase.coeff.data();

                for (size_t group = 0; group < length; group += lanes)
                {
                    // Two output samples per register, each summed from 0.0 in tap order: the
                    // very additions of one sample at a time.
                    __m128d acc[pairs];

#pragma GCC unroll 12
                    for (size_t k = 0; k < pairs; ++k)
                        acc[k] = _mm_setzero_pd();

                    for (unsigned t = 0; t < phase.count; ++t)
                    {
                        const double* x = fresh + group - index[t];
                        const __m128d c = _mm_set1_pd (coeff[t]);

#pragma GCC unroll 12
                        for (size_t k = 0; k < pairs; ++k)
                            acc[k] = _mm_add_pd (acc[k], _mm_mul_pd (_mm_loadu_pd (x + 2 * k), c));
                    }

                    sink (ch, f, start + group, std::min (lanes, length - group), acc);
                }
            }

            std::copy (line + length, line + length + history, line);
        }
    }
}

size_t TruePeakInterpolator::process (size_t frames, const float* in, float* out)
{
    run (frames, in, [this, out] (unsigned ch, unsigned f, size_t frame, size_t count, const __m128d* acc)
    {
        double sums[lanes];
        for (size_t k = 0; k < pairs; ++k)
            _mm_storeu_pd (sums + 2 * k, acc[k]);
        for (size_t n = 0; n < count; ++n)
            out[((frame + n) * factor + f) * channels + ch] = (float) sums[n];
    });

    return frames * factor;
}

void TruePeakInterpolator::raisePeaks (size_t frames, const float* in, float* peaks)
{
    // Rounding to float preserves order, so the largest magnitude may be taken in double and
    // rounded once per channel. Each lane keeps its own largest so that the comparisons of a
    // group are independent of each other; the maximum (NaN never taken) does not depend on the
    // order in which outputs are compared.
    std::fill (largest.begin(), largest.end(), 0.0);
    const __m128d magnitudeMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll));

    run (frames, in, [this, magnitudeMask] (unsigned ch, unsigned, size_t, size_t count, const __m128d* acc)
    {
        double* lane = largest.data() + ch * lanes;

        if (count == lanes)
        {
            // maxpd (candidate, kept) keeps the kept value unless the candidate is larger; a
            // NaN candidate compares false and leaves it, as keepLarger does.
#pragma GCC unroll 12
            for (size_t k = 0; k < pairs; ++k)
                _mm_storeu_pd (lane + 2 * k, _mm_max_pd (_mm_and_pd (acc[k], magnitudeMask), _mm_loadu_pd (lane + 2 * k)));
            return;
        }

        double sums[lanes];
        for (size_t k = 0; k < pairs; ++k)
            _mm_storeu_pd (sums + 2 * k, acc[k]);
        for (size_t n = 0; n < count; ++n)
            lane[n] = keepLarger (lane[n], std::abs (sums[n]));
    });

    for (unsigned ch = 0; ch < channels; ++ch)
    {
        const double* lane = largest.data() + ch * lanes;
        double peak = 0.0;
        for (size_t n = 0; n < lanes; ++n)
            peak = keepLarger (peak, lane[n]);

        const auto magnitude = (float) peak;
        peaks[ch] = peaks[ch] < magnitude ? magnitude : peaks[ch];
    }
}
