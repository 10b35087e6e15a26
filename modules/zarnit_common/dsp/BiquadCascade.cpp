#include "zarnit_common/dsp/BiquadCascade.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double standardRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int standardRateCount = (int) std::size (standardRates);

// Fitted 22-section sets per standard rate (order of standardRates); every set realises the
// response of the 48 kHz set.
constexpr BiquadSection ecma418Sections[standardRateCount][22] = {
#include "zarnit_common/dsp/WeightingEcma418Sections.inc"
};

// Analog pole sets (rad/s) per standard rate: P1, C1 re, C1 im, ..., C4 re, C4 im, P2.
constexpr double itu468Poles[standardRateCount][10] = {
#include "zarnit_common/dsp/WeightingItu468Poles.inc"
};

constexpr double itu468PeakFrequency = 6300.0;
constexpr double itu468PeakGainExponent = 0.61; // +12.2 dB at the peak frequency

double magnitudeProduct (const std::vector<BiquadSection>& sections, double omega)
{
    double magnitude = 1.0;

    for (const auto& section : sections)
        magnitude *= BiquadCascade::getSectionMagnitude (section, omega);

    return magnitude;
}

// Scales the first section's numerator so that the cascade has unit gain at 1 kHz.
void normaliseAt1kHz (std::vector<BiquadSection>& sections, double sampleRate)
{
    const double gain = 1.0 / magnitudeProduct (sections, 2.0 * M_PI * 1000.0 / sampleRate);
    sections.front().b0 *= gain;
    sections.front().b1 *= gain;
    sections.front().b2 *= gain;
}

// Coefficients (c1, c2) of the monic quadratic with the given roots.
std::pair<double, double> quadraticFromRoots (const std::complex<double>* roots, int count)
{
    if (count == 2)
        return { -(roots[0].real() + roots[1].real()), roots[0].real() * roots[1].real() - roots[0].imag() * roots[1].imag() };

    if (count == 1)
        return { -roots[0].real(), 0.0 };

    return { 0.0, 0.0 };
}

/** One direct-form II step of a section; w holds (w1, w2). */
inline double filterSection (const BiquadSection& s, std::array<double, 2>& w, double x) noexcept
{
    const double w0 = x - s.a1 * w[0] - s.a2 * w[1];
    const double y = s.b0 * w0 + s.b1 * w[0] + s.b2 * w[1];
    w[1] = w[0];
    w[0] = w0;
    return y;
}
} // namespace

int getNearestStandardRateIndex (double sampleRate)
{
    int best = 0;

    for (int i = 1; i < standardRateCount; ++i)
        if (std::abs (standardRates[i] - sampleRate) < std::abs (standardRates[best] - sampleRate))
            best = i;

    return best;
}

void BiquadCascade::clear()
{
    sections.clear();
    states.clear();
    channelCount = 0;
    sampleRate = 0.0;
}

void BiquadCascade::setSections (int newChannelCount, double newSampleRate, const std::vector<BiquadSection>& newSections)
{
    clear();

    if (newChannelCount <= 0 || ! (newSampleRate > 0.0))
        return;

    sampleRate = newSampleRate;
    channelCount = newChannelCount;
    sections = newSections;
    states.assign ((size_t) channelCount, std::vector<std::array<double, 2>> (sections.size(), { 0.0, 0.0 }));
}

void BiquadCascade::reset()
{
    for (auto& channelStates : states)
        std::fill (channelStates.begin(), channelStates.end(), std::array<double, 2> { 0.0, 0.0 });
}

double BiquadCascade::filterSample (std::vector<std::array<double, 2>>& channelStates, double x) const
{
    const size_t count = sections.size();

    for (size_t i = 0; i < count; ++i)
        x = filterSection (sections[i], channelStates[i], x);

    return x;
}

void BiquadCascade::processDouble (const double* in, double* out, int count, double scale)
{
    if (channelCount < 1 || in == nullptr || out == nullptr || count < 1 || scale == 0.0)
        return;

    for (int i = 0; i < count; ++i)
        out[i] = filterSample (states[0], in[i] / scale);
}

void BiquadCascade::processFloat (const float* in, double* out, int frameCount, double scale)
{
    if (channelCount < 1 || in == nullptr || out == nullptr || frameCount < 1 || scale == 0.0)
        return;

    const auto samples = (size_t) frameCount * (size_t) channelCount;

    // x / 1 is x for every double.
    if (scale == 1.0)
        std::copy (in, in + samples, out);
    else
        for (size_t i = 0; i < samples; ++i)
            out[i] = (double) in[i] / scale;

    // Section by section over the whole call: each sample still passes the sections in order with
    // the same operations, but a section's recursion no longer waits for the sections after it.
    const auto frames = (size_t) frameCount;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const BiquadSection s = sections[i];

        if (channelCount == 2)
        {
            auto left = states[0][i], right = states[1][i];

            for (size_t frame = 0; frame < frames; ++frame)
            {
                out[2 * frame] = filterSection (s, left, out[2 * frame]);
                out[2 * frame + 1] = filterSection (s, right, out[2 * frame + 1]);
            }

            states[0][i] = left;
            states[1][i] = right;
            continue;
        }

        const auto stride = (size_t) channelCount;

        for (size_t c = 0; c < stride; ++c)
        {
            auto w = states[c][i];

            for (size_t frame = 0; frame < frames; ++frame)
                out[frame * stride + c] = filterSection (s, w, out[frame * stride + c]);

            states[c][i] = w;
        }
    }
}

double BiquadCascade::getSectionMagnitude (const BiquadSection& section, double omega)
{
    const auto z1 = std::polar (1.0, -omega);
    const auto z2 = std::polar (1.0, -2.0 * omega);
    const auto numerator = section.b0 + section.b1 * z1 + section.b2 * z2;
    const auto denominator = 1.0 + section.a1 * z1 + section.a2 * z2;

    if (std::abs (denominator) < 1e-12)
        return 0.0;

    return std::abs (numerator / denominator);
}

double BiquadCascade::getMagnitude (double frequency) const
{
    if (! (sampleRate > 0.0))
        return 1.0;

    const double f = std::clamp (frequency, 0.0, sampleRate / 2.0);
    return magnitudeProduct (sections, 2.0 * M_PI * f / sampleRate);
}

void BiquadCascade::designAWeighting (int newChannelCount, double newSampleRate)
{
    if (newChannelCount <= 0 || ! (newSampleRate > 0.0))
        return clear();

    const auto pole = [newSampleRate] (double f) { return std::exp (-2.0 * M_PI * f / newSampleRate); };
    const double p1 = pole (20.598997), p2 = pole (107.65265), p3 = pole (737.86223), p4 = pole (12194.217);

    std::vector<BiquadSection> designed { { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
                                          { 1.0, -2.0, 1.0, -(p2 + p3), p2 * p3 },
                                          { 1.0, 0.0, 0.0, -2.0 * p4, p4 * p4 } };
    normaliseAt1kHz (designed, newSampleRate);
    setSections (newChannelCount, newSampleRate, designed);
}

void BiquadCascade::designCWeighting (int newChannelCount, double newSampleRate)
{
    if (newChannelCount <= 0 || ! (newSampleRate > 0.0))
        return clear();

    const double p1 = std::exp (-2.0 * M_PI * 20.6 / newSampleRate);
    const double p2 = std::exp (-2.0 * M_PI * 12200.0 / newSampleRate);

    std::vector<BiquadSection> designed { { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
                                          { 1.0, 0.0, 0.0, -2.0 * p2, p2 * p2 } };
    normaliseAt1kHz (designed, newSampleRate);
    setSections (newChannelCount, newSampleRate, designed);
}

void BiquadCascade::designItu468 (int newChannelCount, double newSampleRate)
{
    if (newChannelCount <= 0 || ! (newSampleRate > 0.0))
        return clear();

    using Complex = std::complex<double>;
    const double* row = itu468Poles[getNearestStandardRateIndex (newSampleRate)];

    // The fitted sets hold a few poles with the wrong sign or on an axis; force every pole into
    // the left half-plane and keep the conjugate pairs apart.
    const auto realPart = [] (double re) { return -std::max (std::abs (re), 1e-9); };
    const auto imagPart = [] (double im) { return std::copysign (std::max (std::abs (im), 1e-9), im); };

    Complex analogPoles[10];
    analogPoles[0] = { realPart (row[0]), 0.0 };
    for (int pair = 0; pair < 4; ++pair)
    {
        const Complex pole { realPart (row[1 + 2 * pair]), imagPart (row[2 + 2 * pair]) };
        analogPoles[1 + 2 * pair] = pole;
        analogPoles[2 + 2 * pair] = std::conj (pole);
    }
    analogPoles[9] = { realPart (row[9]), 0.0 };

    // Bilinear transform without pre-warping; the zero at s = 0 maps to z = 1 and the remaining
    // nine zeros sit at Nyquist so that zeros and poles are equal in number.
    const double twoFs = 2.0 * newSampleRate;
    const auto bilinear = [twoFs] (Complex s) { return (twoFs + s) / (twoFs - s); };

    Complex poles[10], zeros[10];
    for (int i = 0; i < 10; ++i)
    {
        poles[i] = bilinear (analogPoles[i]);
        zeros[i] = i == 0 ? bilinear (Complex (0.0, 0.0)) : Complex (-1.0, 0.0);
    }

    const Complex z0 = std::polar (1.0, 2.0 * M_PI * itu468PeakFrequency / newSampleRate);
    Complex response (1.0, 0.0);
    for (int i = 0; i < 10; ++i)
        response *= (z0 - zeros[i]) / (z0 - poles[i]);

    const double gain = std::pow (10.0, itu468PeakGainExponent) / (std::abs (response) + 1e-30);

    // Real poles together first, then the conjugate pairs; zeros pairwise in order.
    const Complex realPoles[2] = { poles[0], poles[9] };
    std::vector<BiquadSection> designed;
    for (int i = 0; i < 5; ++i)
    {
        const auto [a1, a2] = quadraticFromRoots (i == 0 ? realPoles : poles + 2 * i - 1, 2);
        const auto [b1, b2] = quadraticFromRoots (zeros + 2 * i, 2);
        const double b0 = i == 0 ? gain : 1.0;
        designed.push_back ({ b0, b1 * b0, b2 * b0, a1, a2 });
    }

    setSections (newChannelCount, newSampleRate, designed);
}

void BiquadCascade::designEcma418 (int newChannelCount, double newSampleRate)
{
    if (newChannelCount <= 0 || ! (newSampleRate > 0.0))
        return clear();

    const auto& table = ecma418Sections[getNearestStandardRateIndex (newSampleRate)];
    setSections (newChannelCount, newSampleRate, std::vector<BiquadSection> (std::begin (table), std::end (table)));
}
