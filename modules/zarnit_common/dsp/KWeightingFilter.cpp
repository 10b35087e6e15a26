#include "zarnit_common/dsp/KWeightingFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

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
        const double s0 = x - k.a1 * s1 - k.a2 * s2 - k.a3 * s3 - k.a4 * s4;
        const double y = k.b0 * s0 + k.b1 * s1 + k.b2 * s2 + k.b3 * s3 + k.b4 * s4;
        s4 = s3;
        s3 = s2;
        s2 = s1;
        s1 = s0;
        return y;
    }

    // s0 is the latest intermediate value, which the last step also moved into s1.
    void store (std::array<double, 5>& s) const noexcept { s = { s1, s1, s2, s3, s4 }; }
};
} // namespace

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
    clear();

    if (newChannelCount < 1 || ! (newSampleRate > 0.0))
        return;

    channelCount = newChannelCount;
    sampleRate = newSampleRate;
    state.assign ((size_t) channelCount, {});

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
    const double rb[3] = { 1.0, -2.0, 1.0 };
    const double ra[3] = { 1.0, 2.0 * (kh * kh - 1.0) / ha0, (1.0 - kh / highPassQ + kh * kh) / ha0 };

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            b[i + j] += pb[i] * rb[j];
            a[i + j] += pa[i] * ra[j];
        }

    if (normaliseAt1kHz)
    {
        const double gain = 1.0 / std::abs (response (b, a, 2.0 * M_PI * 1000.0 / sampleRate));

        for (auto& coefficient : b)
            coefficient *= gain;
    }
}

void KWeightingFilter::resetKWeighting()
{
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
        Recursion left (state[0]), right (state[1]);

        for (size_t frame = 0; frame < frames; ++frame)
        {
            out[2 * frame] = left.step (k, input (2 * frame));
            out[2 * frame + 1] = right.step (k, input (2 * frame + 1));
        }

        left.store (state[0]);
        right.store (state[1]);
        return;
    }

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
    if (! (sampleRate > 0.0))
        return 1.0;

    const double f = std::clamp (frequency, 0.0, sampleRate / 2.0);
    return std::abs (response (b, a, 2.0 * M_PI * f / sampleRate));
}
