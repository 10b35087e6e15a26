#include "zarnit_loudness/metering/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>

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

namespace
{
// One group of `lanes` consecutive output samples of a phase, each summed from 0.0 over the
// phase's taps in tap order: the very multiplications and additions of one sample at a time.
// `x` is the input at the group's first output; tap t reads index[t] samples before it. With
// `raise` the magnitudes go into `target`'s per-lane maxima (maxpd (candidate, kept) keeps the
// kept value unless the candidate is larger: a NaN never is, as with keepLarger), else the sums
// are stored there.
using GroupKernel = void (*) (const double* x, const unsigned* index, const double* coeff, unsigned count, double* target);

// Two output samples per SSE2 register, in 12 registers.
template <bool raise>
void accumulateGroup (const double* x, const unsigned* index, const double* coeff, unsigned count, double* target)
{
    __m128d acc[pairs];
#pragma GCC unroll 12
    for (size_t k = 0; k < pairs; ++k)
        acc[k] = _mm_setzero_pd();

    for (unsigned t = 0; t < count; ++t)
    {
        const double* tap = x - index[t];
        const __m128d c = _mm_set1_pd (coeff[t]);
#pragma GCC unroll 12
        for (size_t k = 0; k < pairs; ++k)
            acc[k] = _mm_add_pd (acc[k], _mm_mul_pd (_mm_loadu_pd (tap + 2 * k), c));
    }

    const __m128d magnitudeMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll));
#pragma GCC unroll 12
    for (size_t k = 0; k < pairs; ++k)
        _mm_storeu_pd (target + 2 * k, raise ? _mm_max_pd (_mm_and_pd (acc[k], magnitudeMask), _mm_loadu_pd (target + 2 * k))
                                             : acc[k]);
}

// Four output samples per AVX register, in 6 registers: the same operations four at a time (no
// fused multiply-add). Called only where the processor and the system support AVX.
template <bool raise>
__attribute__ ((target ("avx"))) void accumulateGroupWide (const double* x, const unsigned* index, const double* coeff,
                                                          unsigned count, double* target)
{
    constexpr size_t quads = lanes / 4;
    __m256d acc[quads];
#pragma GCC unroll 6
    for (size_t k = 0; k < quads; ++k)
        acc[k] = _mm256_setzero_pd();

    for (unsigned t = 0; t < count; ++t)
    {
        const double* tap = x - index[t];
        // Keeps the tap's address whole, so that each load is one offset from it (the compiler
        // would otherwise rebuild it from the index for every load).
        __asm__ ("" : "+r" (tap));
        const __m256d c = _mm256_broadcast_sd (coeff + t);
#pragma GCC unroll 6
        for (size_t k = 0; k < quads; ++k)
            acc[k] = _mm256_add_pd (acc[k], _mm256_mul_pd (_mm256_loadu_pd (tap + 4 * k), c));
    }

    const __m256d magnitudeMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffll));
#pragma GCC unroll 6
    for (size_t k = 0; k < quads; ++k)
        _mm256_storeu_pd (target + 4 * k, raise ? _mm256_max_pd (_mm256_and_pd (acc[k], magnitudeMask),
                                                                 _mm256_loadu_pd (target + 4 * k))
                                                : acc[k]);
}

static_assert (lanes % 4 == 0, "whole AVX registers per group");

struct GroupKernels
{
    GroupKernel sums, magnitudes;
};

// The widest the machine runs, chosen once.
const GroupKernels& groupKernels()
{
    static const GroupKernels kernels = []
    {
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx"))
            return GroupKernels { &accumulateGroupWide<false>, &accumulateGroupWide<true> };
        return GroupKernels { &accumulateGroup<false>, &accumulateGroup<true> };
    }();
    return kernels;
}
} // namespace

template <typename Group>
void TruePeakInterpolator::run (size_t frames, const float* in, Group&& group)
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

            size_t i = 0;
            if (channels == 2)
            {
                // Two frames at a time: this channel's two samples out of four, widened.
                for (; i + 2 <= length; i += 2)
                {
                    const __m128 frames = _mm_loadu_ps (source + 2 * i - ch);
                    const __m128 own = ch == 0 ? _mm_shuffle_ps (frames, frames, _MM_SHUFFLE (2, 0, 2, 0))
                                               : _mm_shuffle_ps (frames, frames, _MM_SHUFFLE (3, 1, 3, 1));
                    _mm_storeu_pd (fresh + i, _mm_cvtps_pd (own));
                }
            }
            for (; i < length; ++i)
                fresh[i] = (double) source[i * channels];

            // Lanes past the chunk's end are computed but never used; zeros keep them cheap.
            std::fill (fresh + length, fresh + padded, 0.0);

            for (unsigned f = 0; f < factor; ++f)
                for (size_t first = 0; first < length; first += lanes)
                    group (ch, f, start + first, std::min (lanes, length - first), fresh + first, phases[f]);

            std::copy (line + length, line + length + history, line);
        }
    }
}

size_t TruePeakInterpolator::process (size_t frames, const float* in, float* out)
{
    run (frames, in, [this, out] (unsigned ch, unsigned f, size_t frame, size_t count, const double* x, const Phase& phase)
    {
        double sums[lanes];
        accumulateGroup<false> (x, phase.index.data(), phase.coeff.data(), phase.count, sums);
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
    const GroupKernels& kernels = groupKernels();

    run (frames, in, [this, &kernels] (unsigned ch, unsigned, size_t, size_t count, const double* x, const Phase& phase)
    {
        double* lane = largest.data() + ch * lanes;

        if (count == lanes)
        {
            kernels.magnitudes (x, phase.index.data(), phase.coeff.data(), phase.count, lane);
            return;
        }

        double sums[lanes];
        kernels.sums (x, phase.index.data(), phase.coeff.data(), phase.count, sums);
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
