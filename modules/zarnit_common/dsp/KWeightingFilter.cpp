/*
 * Designs a fourth-order weighting filter and runs it over mono doubles or interleaved floats.
 * designKWeighting multiplies a shelving section and a high-pass section into the five b and five
 * a coefficients and gives each channel a zeroed delay line. The process calls copy the
 * coefficients and a channel's state into locals, step once per sample and store the state back,
 * so consecutive blocks continue one signal. Until a design succeeds channelCount stays 0, which
 * turns processing into a no-op.
 */
#include "zarnit_common/dsp/KWeightingFilter.h"
#include "zarnit_common/dsp/PluginSampleLoops.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include <emmintrin.h>

namespace
{
// The published BS.1770 stage parameters; the pre-filter's band gain exponent reproduces the
// recommendation's 48 kHz coefficients exactly.
constexpr double shelfFrequency = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfBandExponent = 0.4996667741545416;
constexpr double highPassFrequency = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

// Evaluates both polynomials on the unit circle at omega radians per sample, term k being z^-k,
// and divides them. The design uses it to normalise, getMagnitude to report the gain.
std::complex<double> response (const double* b, const double* a, double omega)
{
    std::complex<double> numerator, denominator;

    for (int k = 0; k < 5; ++k)
    {
        const auto z = std::polar (1.0, -omega * k);
        numerator += b[k] * z;
        denominator += a[k] * z;
    }

    return numerator / denominator;
}

/** The coefficients copied out of the filter, so that writes to the output cannot alias them. */
struct Coefficients
{
    // a[0] is left out: a design makes it 1 * 1 = 1, so step never has to divide by it.
    double b0, b1, b2, b3, b4, a1, a2, a3, a4;

    Coefficients (const double* b, const double* a)
        : b0 (b[0]), b1 (b[1]), b2 (b[2]), b3 (b[3]), b4 (b[4]), a1 (a[1]), a2 (a[2]), a3 (a[3]), a4 (a[4]) {}
};

/** One channel's delay line, held in locals for the length of a call. */
struct Recursion
{
    double s1, s2, s3, s4;

    explicit Recursion (const std::array<double, 5>& s) : s1 (s[1]), s2 (s[2]), s3 (s[3]), s4 (s[4]) {}

    double step (const Coefficients& k, double x) noexcept
    {
        // The feedback part comes first because the output needs s0 as well as the old delay line.
        // From a zero state, x = 1 gives s0 = 1 and y = b0; a following x = 0 gives s0 = -a1 and y
        // = b1 - a1 * b0.
        const double s0 = x - k.a1 * s1 - k.a2 * s2 - k.a3 * s3 - k.a4 * s4;
        const double y = k.b0 * s0 + k.b1 * s1 + k.b2 * s2 + k.b3 * s3 + k.b4 * s4;
        // The shift runs from the oldest value down; the other way round, s0 would spread through
        // the whole line.
        s4 = s3;
        s3 = s2;
        s2 = s1;
        s1 = s0;
        return y;
    }

    // s0 is the latest intermediate value, which the last step also moved into s1.
    void store (std::array<double, 5>& s) const noexcept { s = { s1, s1, s2, s3, s4 }; }
};

/** Two channels' delay lines side by side, one channel per half of a register: every operation
    of Recursion::step in the same order, on both channels at once. */
struct PairedRecursion
{
    // The low half is the left channel, the high half the right; _mm_set_pd takes the high value
    // first.
    __m128d s1, s2, s3, s4;
    const __m128d b0, b1, b2, b3, b4, a1, a2, a3, a4;

    PairedRecursion (const std::array<double, 5>& left, const std::array<double, 5>& right, const Coefficients& k)
        : s1 (_mm_set_pd (right[1], left[1])), s2 (_mm_set_pd (right[2], left[2])), s3 (_mm_set_pd (right[3], left[3])),
          s4 (_mm_set_pd (right[4], left[4])), b0 (_mm_set1_pd (k.b0)), b1 (_mm_set1_pd (k.b1)), b2 (_mm_set1_pd (k.b2)),
          b3 (_mm_set1_pd (k.b3)), b4 (_mm_set1_pd (k.b4)), a1 (_mm_set1_pd (k.a1)), a2 (_mm_set1_pd (k.a2)),
          a3 (_mm_set1_pd (k.a3)), a4 (_mm_set1_pd (k.a4))
    {
    }

    __m128d step (__m128d x) noexcept
    {
        // The terms are taken one by one in the scalar expression's order, since regrouping the
        // sums could round differently from the other channel layouts.
        __m128d s0 = _mm_sub_pd (x, _mm_mul_pd (a1, s1));
        s0 = _mm_sub_pd (s0, _mm_mul_pd (a2, s2));
        s0 = _mm_sub_pd (s0, _mm_mul_pd (a3, s3));
        s0 = _mm_sub_pd (s0, _mm_mul_pd (a4, s4));
        __m128d y = _mm_mul_pd (b0, s0);
        y = _mm_add_pd (y, _mm_mul_pd (b1, s1));
        y = _mm_add_pd (y, _mm_mul_pd (b2, s2));
        y = _mm_add_pd (y, _mm_mul_pd (b3, s3));
        y = _mm_add_pd (y, _mm_mul_pd (b4, s4));
        s4 = s3;
        s3 = s2;
        s2 = s1;
        s1 = s0;
        return y;
    }

    void store (std::array<double, 5>& left, std::array<double, 5>& right) const noexcept
    {
        // Column 0 holds the left channel and column 1 the right. The unaligned stores let this be
        // a plain array.
        double lines[4][2];
        _mm_storeu_pd (lines[0], s1);
        _mm_storeu_pd (lines[1], s2);
        _mm_storeu_pd (lines[2], s3);
        _mm_storeu_pd (lines[3], s4);
        left = { lines[0][0], lines[0][0], lines[1][0], lines[2][0], lines[3][0] };
        right = { lines[0][1], lines[0][1], lines[1][1], lines[2][1], lines[3][1] };
    }
};

/** One stereo frame of floats as two doubles (left low), divided by the scale unless it is 1. */
template <bool unitScale>
__m128d loadFrame (const float* frame, __m128d scale) noexcept
{
    const __m128d x = _mm_cvtps_pd (PluginSampleLoops::loadTwoFloats (frame));
    return unitScale ? x : _mm_div_pd (x, scale);
}
} // namespace

// Zero channelCount and sampleRate are what the process guards and getMagnitude test for.
void KWeightingFilter::clear()
{
    state.clear();
    channelCount = 0;
    sampleRate = 0.0;
    std::fill (std::begin (b), std::end (b), 0.0);
    std::fill (std::begin (a), std::end (a), 0.0);
}

void KWeightingFilter::designKWeighting (int newChannelCount, double newSampleRate, bool normaliseAt1kHz)
{
    // Needed before the checks, so that a refused design leaves no old one behind, and before the
    // products below, which are added onto b and a.
    clear();

    // Written as a negated comparison so that a NaN rate is refused too.
    if (newChannelCount < 1 || ! (newSampleRate > 0.0))
        return;

    channelCount = newChannelCount;
    sampleRate = newSampleRate;
    state.assign ((size_t) channelCount, {});

    // Bilinear transform with the corner prewarped, so it lands on its frequency at any rate. At
    // 48 kHz ks is about 0.1105, vh about 1.585 and vb about 1.259. The section's gain is 1 at DC
    // and vh at half the sample rate.
    const double ks = std::tan (M_PI * shelfFrequency / sampleRate);
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, shelfBandExponent);
    const double a0 = 1.0 + ks / shelfQ + ks * ks;
    const double pb[3] = { (vh + vb * ks / shelfQ + ks * ks) / a0,
                           2.0 * (ks * ks - vh) / a0,
                           (vh - vb * ks / shelfQ + ks * ks) / a0 };
    const double pa[3] = { 1.0, 2.0 * (ks * ks - 1.0) / a0, (1.0 - ks / shelfQ + ks * ks) / a0 };

    const double kh = std::tan (M_PI * highPassFrequency / sampleRate);
    const double ha0 = 1.0 + kh / highPassQ + kh * kh;
    // A double zero at z = 1: the three values sum to 0, so DC is removed. They are not divided by
    // ha0, which leaves a gain of ha0 at half the sample rate, about 1.005 at 48 kHz.
    const double rb[3] = { 1.0, -2.0, 1.0 };
    const double ra[3] = { 1.0, 2.0 * (kh * kh - 1.0) / ha0, (1.0 - kh / highPassQ + kh * kh) / ha0 };

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // Polynomial product: each pair adds to the coefficient of z^-(i + j). b[2], for
            // instance, collects pb[0] * 1 + pb[1] * -2 + pb[2] * 1.
            b[i + j] += pb[i] * rb[j];
            a[i + j] += pa[i] * ra[j];
        }

    if (normaliseAt1kHz)
    {
        // Only b is scaled, which leaves the poles and a[0] = 1 as they are.
        const double gain = 1.0 / std::abs (response (b, a, 2.0 * M_PI * 1000.0 / sampleRate));

        for (auto& coefficient : b)
            coefficient *= gain;
    }
}

void KWeightingFilter::resetKWeighting()
{
    // Overwrites the entries in place, so the vector keeps its size and nothing is allocated.
    std::fill (state.begin(), state.end(), std::array<double, 5> {});
}

void KWeightingFilter::processKWeighting (const double* in, double* out, int count, double scale)
{
    if (channelCount < 1 || in == nullptr || out == nullptr || count < 1 || scale == 0.0)
        return;

    const Coefficients k { b, a };
    Recursion recursion (state[0]);

    // Each input is read before its output is written: out may alias in.
    for (int i = 0; i < count; ++i)
        out[i] = recursion.step (k, in[i] / scale);

    recursion.store (state[0]);
}

void KWeightingFilter::processFloat (const float* in, double* out, int frameCount, double scale)
{
    if (channelCount < 1 || in == nullptr || out == nullptr || frameCount < 1 || scale == 0.0)
        return;

    // x / 1 is x for every double, so unit scale skips the division.
    if (scale == 1.0)
        filterInterleaved<true> (in, out, frameCount, scale);
    else
        filterInterleaved<false> (in, out, frameCount, scale);
}

// The template argument settles the division at compile time, keeping the test out of the sample
// loop. Positions are computed in size_t, so frame * stride does not overflow an int on long
// blocks.
template <bool unitScale>
void KWeightingFilter::filterInterleaved (const float* in, double* out, int frameCount, double scale)
{
    const Coefficients k { b, a };
    const auto frames = (size_t) frameCount;
    const auto stride = (size_t) channelCount;
    auto input = [in, scale] (size_t position) { return unitScale ? (double) in[position] : (double) in[position] / scale; };

    // Stereo runs both recursions side by side; other counts one channel after the other.
    if (channelCount == 2)
    {
        PairedRecursion both (state[0], state[1], k);
        const __m128d divisor = _mm_set1_pd (scale);

        // Frame 3 reads floats 6 and 7 and writes doubles 6 and 7; neither buffer needs 16-byte
        // alignment for this.
        for (size_t frame = 0; frame < frames; ++frame)
            _mm_storeu_pd (out + 2 * frame, both.step (loadFrame<unitScale> (in + 2 * frame, divisor)));

        both.store (state[0], state[1]);
        return;
    }

    // Each channel walks the whole block with its own stride: with 6 channels, channel 2 touches
    // positions 2, 8, 14 and so on.
    for (size_t c = 0; c < stride; ++c)
    {
        Recursion recursion (state[c]);

        for (size_t frame = 0; frame < frames; ++frame)
            out[frame * stride + c] = recursion.step (k, input (frame * stride + c));

        recursion.store (state[c]);
    }
}

double KWeightingFilter::getMagnitude (double frequency) const
{
    // Without a design all coefficients are 0 and the response would be 0 / 0.
    if (! (sampleRate > 0.0))
        return 1.0;

    // Past half the sample rate the response mirrors: at 48 kHz, 30 kHz would read as 18 kHz,
    // whereas the clamp reports 24 kHz.
    const double f = std::clamp (frequency, 0.0, sampleRate / 2.0);
    return std::abs (response (b, a, 2.0 * M_PI * f / sampleRate));
}
