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

inline double step (std::array<double, 5>& s, const double* b, const double* a, double x)
{
    s[0] = x - a[1] * s[1] - a[2] * s[2] - a[3] * s[3] - a[4] * s[4];
    const double y = b[0] * s[0] + b[1] * s[1] + b[2] * s[2] + b[3] * s[3] + b[4] * s[4];
    s[4] = s[3];
    s[3] = s[2];
    s[2] = s[1];
    s[1] = s[0];
    return y;
}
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

    auto& s = state[0];
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        // Read all four inputs first: out may alias in.
        const double x0 = in[i] / scale, x1 = in[i + 1] / scale, x2 = in[i + 2] / scale, x3 = in[i + 3] / scale;
        out[i] = step (s, b, a, x0);
        out[i + 1] = step (s, b, a, x1);
        out[i + 2] = step (s, b, a, x2);
        out[i + 3] = step (s, b, a, x3);
    }

    for (; i < count; ++i)
        out[i] = step (s, b, a, in[i] / scale);
}

void KWeightingFilter::processFloat (const float* in, double* out, int frameCount, double scale)
{
    if (channelCount < 1 || in == nullptr || out == nullptr || frameCount < 1 || scale == 0.0)
        return;

    for (int frame = 0; frame < frameCount; ++frame)
        for (int c = 0; c < channelCount; ++c)
        {
            const size_t position = (size_t) frame * (size_t) channelCount + (size_t) c;
            out[position] = step (state[(size_t) c], b, a, (double) in[position] / scale);
        }
}

double KWeightingFilter::getMagnitude (double frequency) const
{
    if (! (sampleRate > 0.0))
        return 1.0;

    const double f = std::clamp (frequency, 0.0, sampleRate / 2.0);
    return std::abs (response (b, a, 2.0 * M_PI * f / sampleRate));
}
