/*
 * Filters and blends a signal through a chain of biquads and can report that chain's response.
 * prepare fixes rate and channel count and resets the sections; setSettings then limits the
 * values, derives the corners and, if something changed, has designCoefficients fill the same
 * coefficients into every channel. processChannel trims a block and runs it through the active
 * sections, and processMixed blends the result with the trimmed input. Audio and getMagnitudeDb
 * both walk the chain with forEachActiveSection, so the reported curve follows the same order and
 * switches as the sound.
 */
#include "zarnit_loudness/metering/DetectorEqState.h"

#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace
{
constexpr int highPassFirstOrderIndex = 0;
constexpr int lowPassFirstOrderIndex = 5;
// Stored last, but run between the high-pass and the low-pass; forEachActiveSection sets the
// signal order, not the index.
constexpr int midBandIndex = 10;
constexpr float changeTolerance = 0.000001f;

bool differs (float a, float b) noexcept { return std::abs (a - b) > changeTolerance; }

float decibelsToGain (float dB) noexcept { return std::pow (10.0f, dB / 20.0f); }

// Leaves s1 and s2 alone. With these coefficients any leftover memory drains into the output
// within two samples.
void setIdentity (DetectorEqState::Section& s) noexcept
{
    s.b0 = 1.0f;
    s.b1 = s.b2 = s.a1 = s.a2 = 0.0f;
}

// Normalises by a0 and stores, keeping the section's memory.
void setCoefficients (DetectorEqState::Section& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    s.b0 = (float) (b0 / a0);
    s.b1 = (float) (b1 / a0);
    s.b2 = (float) (b2 / a0);
    s.a1 = (float) (a1 / a0);
    s.a2 = (float) (a2 / a0);
}

// Bilinear first-order high- or low-pass at the corner (K = tan (pi fc / fs)).
void designFirstOrder (DetectorEqState::Section& s, bool highPass, double corner, double rate) noexcept
{
    // The corner must lie below half the rate, where the tangent is still finite and positive;
    // clampFrequency sees to that. At a quarter of the rate k is 1, so the low-pass becomes b0 =
    // b1 = 0.5 with a1 = 0, the mean of two neighbouring samples.
    const double k = std::tan (std::numbers::pi * corner / rate);
    if (highPass)
        setCoefficients (s, 1.0, -1.0, 0.0, k + 1.0, k - 1.0, 0.0);
    else
        setCoefficients (s, k, k, 0.0, k + 1.0, k - 1.0, 0.0);
}

// Bilinear second-order high- or low-pass, where b2 equals b0 and b1 is twice b0, negated for the
// high-pass. A low-pass at a quarter of the rate with Q 0.7071 has cosW = 0 and alpha = 0.7071,
// giving b0 = 0.5 / 1.7071 = 0.293 and b1 = 0.586.
void designSecondOrder (DetectorEqState::Section& s, bool highPass, double corner, double rate, double q) noexcept
{
    const double w = 2.0 * std::numbers::pi * corner / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * std::max (q, 0.0001));
    const double b0 = highPass ? (1.0 + cosW) / 2.0 : (1.0 - cosW) / 2.0;
    const double b1 = highPass ? -(1.0 + cosW) : 1.0 - cosW;
    setCoefficients (s, b0, b1, b0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

// Filters in place, so sections can be chained on one buffer. The memory is worked on in locals
// and written back at the end, which lets the next block continue without a break.
void runSection (DetectorEqState::Section& s, float* data, int count) noexcept
{
    float s1 = s.s1, s2 = s.s2;
    for (int i = 0; i < count; ++i)
    {
        const float x = data[i];
        const float y = s.b0 * x + s1;
        // Needs the s2 of the previous sample, so it has to run before s2 is overwritten.
        s1 = s.b1 * x - s.a1 * y + s2;
        s2 = s.b2 * x - s.a2 * y;
        data[i] = y;
    }
    s.s1 = s1;
    s.s2 = s2;
}

// Here z stands for one sample of delay, e^(-jw), not its inverse. A zero denominator gives 0
// instead of a division by zero.
std::complex<double> sectionResponse (const DetectorEqState::Section& s, std::complex<double> z) noexcept
{
    const auto numerator = (double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z;
    const auto denominator = 1.0 + (double) s.a1 * z + (double) s.a2 * z * z;
    return std::abs (denominator) == 0.0 ? std::complex<double> {} : numerator / denominator;
}

// Only ever grows, so blocks within the size already reached do not allocate.
void growTo (std::vector<float>& buffer, int count)
{
    if ((int) buffer.size() < count)
        buffer.resize ((size_t) count);
}
} // namespace

void DetectorEqState::prepare (int numChannels, double newSampleRate, int newMaxBlockSize)
{
    // An unusable rate is stored as 0, which the other methods read as not prepared: corners stay
    // unclamped and no filters are designed.
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 0.0;
    channels = std::max (0, numChannels);
    maxBlockSize = std::max (0, newMaxBlockSize);
    sections.assign ((size_t) channels, {});

    for (auto* buffer : { &gained, &processed, &mixed })
    {
        buffer->clear();
        if (maxBlockSize > 0)
            buffer->resize ((size_t) maxBlockSize);
    }

    // The sections are identities now and the rate may differ, so the next setSettings must
    // redesign even if it brings the same settings.
    dirty = true;
}

void DetectorEqState::resetState() noexcept
{
    for (auto& channelSections : sections)
        for (auto& s : channelSections)
            s.s1 = s.s2 = 0.0f;
}

float DetectorEqState::clampFrequency (float frequency) const noexcept
{
    // Stops 2 % short of half the rate, for example at 23520 Hz for 48 kHz. The lower bound drops
    // with it at very low rates, because std::clamp needs low <= high.
    const float limit = (float) (0.5 * sampleRate) * 0.98f;
    const float low = std::min (20.0f, limit);
    return std::clamp (frequency, low, limit);
}

// A bell or shelf at 0 dB is flat and can be skipped; a band-pass still filters at 0 dB.
bool DetectorEqState::midBandActive() const noexcept
{
    return settings.midBandEnabled
        && (settings.midBandShape == DetectorEqSettings::bandPass || std::abs (settings.midBandGain) > 0.0001f);
}

bool DetectorEqState::changedFromPrevious() const noexcept
{
    const auto& s = settings;
    const auto& p = previous;
    return s.lowPassEnabled != p.lowPassEnabled || s.midBandEnabled != p.midBandEnabled
        || s.highPassEnabled != p.highPassEnabled || s.lowPassSlope != p.lowPassSlope
        || s.highPassSlope != p.highPassSlope || s.midBandShape != p.midBandShape
        || differs (s.lowPassFreq, p.lowPassFreq) || differs (s.midBandFreq, p.midBandFreq)
        || differs (s.highPassFreq, p.highPassFreq) || differs (s.midBandGain, p.midBandGain)
        || differs (s.midBandQ, p.midBandQ) || differs (s.trim, p.trim) || differs (s.mix, p.mix);
}

void DetectorEqState::setSettings (const DetectorEqSettings& newSettings)
{
    settings = newSettings;
    // Limits are applied before the comparison with the previous settings, so a move from Q 25 to
    // Q 30 counts as no change: both become 20.
    settings.mix = std::clamp (settings.mix, 0.0f, 1.0f);
    settings.midBandQ = std::clamp (settings.midBandQ, 0.2f, 20.0f);

    if (sampleRate > 0.0)
    {
        // The high-pass corner never lies above the low-pass corner.
        const float highPass = clampFrequency (settings.highPassFreq);
        const float lowPass = clampFrequency (settings.lowPassFreq);
        // Crossed corners trade places: a high-pass at 5000 Hz with a low-pass at 200 Hz is
        // designed as 200 and 5000 Hz, which leaves a pass band between them.
        highPassCorner = std::min (highPass, lowPass);
        lowPassCorner = std::max (highPass, lowPass);
        midCorner = clampFrequency (settings.midBandFreq);
    }
    else
    {
        highPassCorner = settings.highPassFreq;
        lowPassCorner = settings.lowPassFreq;
        midCorner = settings.midBandFreq;
    }

    // Only ever raises the flag, so a redesign requested by prepare is not lost when the settings
    // are equal.
    if (changedFromPrevious())
        dirty = true;
    previous = settings;

    if (dirty)
        designCoefficients();
}

// Splits a Butterworth filter into a first-order section and second-order ones whose Qs come from
// the pole angles. Order 0 or less gives no sections.
DetectorEqState::Butterworth DetectorEqState::splitButterworth (int order) noexcept
{
    Butterworth split;
    if (order <= 0)
        return split;

    if (order == 1)
    {
        split.firstOrder = true;
        return split;
    }

    // A third-order Butterworth is one real pole plus a pole pair with Q 1.
    if (order == 3)
    {
        split.firstOrder = true;
        split.secondOrderSections = 1;
        split.q[0] = 1.0f;
        return split;
    }

    const int even = order - order % 2;
    split.secondOrderSections = std::min (even / 2, maxSecondOrderSections);
    for (int i = 0; i < split.secondOrderSections; ++i)
    {
        // For order 4 the angles are pi/8 and 3 pi/8, giving Qs of 0.541 and 1.307. Together they
        // are 3 dB down at the corner, which equal Qs of 0.707 would not be.
        const double c = std::cos ((2.0 * i + 1.0) * std::numbers::pi / (2.0 * even));
        split.q[(size_t) i] = c == 0.0 ? 0.70710678f : (float) (1.0 / (2.0 * c));
    }
    return split;
}

void DetectorEqState::designMidBand (Section& s) const noexcept
{
    const double w = 2.0 * std::numbers::pi * midCorner / sampleRate;
    const double cosW = std::cos (w);
    const double sinW = std::sin (w);
    // The square root of the linear gain, hence 40 and not 20. The bell multiplies alpha by it
    // above and divides by it below, so its peak is a squared: at 12 dB a is 1.995 and the peak
    // 3.98.
    const double a = std::pow (10.0, settings.midBandGain / 40.0);
    const double q = std::clamp (settings.midBandQ, 0.2f, 20.0f);

    switch (settings.midBandShape)
    {
        case DetectorEqSettings::lowShelf:
        case DetectorEqSettings::highShelf:
        {
            // Q serves as the shelf slope, limited so that the square root stays real.
            const double g = a + 1.0 / a;
            // The term under the root below reaches zero at slope g / (g - 2). The added 0.0025
            // keeps it at 0.0025 or more and avoids dividing by zero at 0 dB, where g is 2. For a
            // = 2, g is 2.5 and the limit is 2.5 / 0.5025 = 4.98.
            const double slope = std::clamp (q, 0.01, g / (g - 2.0 + 0.0025));
            const double alpha = sinW / 2.0 * std::sqrt (std::max (0.0, (1.0 / slope - 1.0) * g + 2.0));
            const double root = 2.0 * std::sqrt (a) * alpha;
            if (settings.midBandShape == DetectorEqSettings::lowShelf)
                setCoefficients (s,
                                 a * ((a + 1.0) - (a - 1.0) * cosW + root),
                                 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                                 a * ((a + 1.0) - (a - 1.0) * cosW - root),
                                 (a + 1.0) + (a - 1.0) * cosW + root,
                                 -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                                 (a + 1.0) + (a - 1.0) * cosW - root);
            else
                setCoefficients (s,
                                 a * ((a + 1.0) + (a - 1.0) * cosW + root),
                                 -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                                 a * ((a + 1.0) + (a - 1.0) * cosW - root),
                                 (a + 1.0) - (a - 1.0) * cosW + root,
                                 2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                                 (a + 1.0) - (a - 1.0) * cosW - root);
            break;
        }
        case DetectorEqSettings::bandPass:
        {
            // 0 dB peak gain; the band's gain is applied after the section.
            const double alpha = sinW / (2.0 * std::max (q, 0.0001));
            setCoefficients (s, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
            break;
        }
        // Bell, and also the fallback for any shape value outside the enum.
        default:
        {
            const double alpha = sinW / (2.0 * std::max (q, 0.0001));
            setCoefficients (s, 1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
            break;
        }
    }
}

void DetectorEqState::designCoefficients() noexcept
{
    // Cleared even when there is nothing to design yet; channels and rate change only in prepare,
    // which sets it again.
    dirty = false;
    if (channels == 0 || sampleRate <= 0.0)
        return;

    const auto highPass = splitButterworth (getFilterOrderForSlope (settings.highPassSlope));
    const auto lowPass = splitButterworth (getFilterOrderForSlope (settings.lowPassSlope));
    highPassSections = highPass.secondOrderSections;
    lowPassSections = lowPass.secondOrderSections;
    highPassFirstOrder = highPass.firstOrder;
    lowPassFirstOrder = lowPass.firstOrder;
    highPassQs = highPass.q;

    for (auto& channelSections : sections)
    {
        // Every slot starts as an identity, so sections that a gentler slope or a switched-off
        // band no longer uses do not keep old coefficients.
        for (auto& s : channelSections)
            setIdentity (s);

        if (settings.highPassEnabled)
        {
            if (highPass.firstOrder)
                designFirstOrder (channelSections[highPassFirstOrderIndex], true, highPassCorner, sampleRate);
            for (int i = 0; i < highPass.secondOrderSections; ++i)
                designSecondOrder (channelSections[(size_t) (highPassFirstOrderIndex + 1 + i)], true, highPassCorner, sampleRate, highPass.q[(size_t) i]);
        }

        if (settings.lowPassEnabled)
        {
            if (lowPass.firstOrder)
                designFirstOrder (channelSections[lowPassFirstOrderIndex], false, lowPassCorner, sampleRate);
            for (int i = 0; i < lowPass.secondOrderSections; ++i)
                designSecondOrder (channelSections[(size_t) (lowPassFirstOrderIndex + 1 + i)], false, lowPassCorner, sampleRate, lowPass.q[(size_t) i]);
        }

        if (midBandActive())
            designMidBand (channelSections[midBandIndex]);
    }
}

// Calls visit (index) for every section in signal order, and visit (-1) for the band-pass gain
// that follows the mid band. An unused first-order slot is an identity section and passes the
// signal unchanged.
template <typename Visitor>
void DetectorEqState::forEachActiveSection (Visitor&& visit) const
{
    // The bound is inclusive because the first-order slot comes before the second-order ones: with
    // two of those, slots 0, 1 and 2 are visited.
    if (settings.highPassEnabled)
        for (int i = 0; i <= highPassSections; ++i)
            visit (highPassFirstOrderIndex + i);

    if (midBandActive())
    {
        visit (midBandIndex);
        if (settings.midBandShape == DetectorEqSettings::bandPass)
            visit (-1);
    }

    if (settings.lowPassEnabled)
        for (int i = 0; i <= lowPassSections; ++i)
            visit (lowPassFirstOrderIndex + i);
}

std::pair<const float*, const float*> DetectorEqState::processChannel (int channel, const float* samples, int count)
{
    if (count <= 0 || samples == nullptr)
        return { samples, samples };

    // Done before the early returns. mixed is not used here, but processMixed writes count samples
    // into it after this call.
    growTo (gained, count);
    growTo (processed, count);
    growTo (mixed, count);

    // Hands back the input without copying; filter memory does not advance meanwhile. With trim
    // alone, the code goes on and both outputs hold the trimmed signal.
    if (! settings.lowPassEnabled && ! settings.midBandEnabled && ! settings.highPassEnabled
        && std::abs (settings.trim) <= changeTolerance)
        return { samples, samples };

    // A channel the filters were not prepared for has no memory to run with.
    if (channel < 0 || channel >= channels)
        return { samples, samples };

    // Trim comes before the split into dry and wet, so it raises both equally and the mix does not
    // change its effect.
    const float trimGain = decibelsToGain (settings.trim);
    for (int i = 0; i < count; ++i)
        gained[(size_t) i] = trimGain * samples[i];
    std::copy_n (gained.begin(), count, processed.begin());

    auto& channelSections = sections[(size_t) channel];
    const float bandGain = decibelsToGain (settings.midBandGain);
    // Each section reads what the one before it wrote to processed, while gained keeps the dry
    // signal intact.
    forEachActiveSection ([&] (int index) {
        if (index < 0)
            for (int i = 0; i < count; ++i)
                processed[(size_t) i] *= bandGain;
        else
            runSection (channelSections[(size_t) index], processed.data(), count);
    });

    return { gained.data(), processed.data() };
}

const float* DetectorEqState::processMixed (int channel, const float* samples, int count)
{
    const auto [dry, wet] = processChannel (channel, samples, count);
    if (count <= 0)
        return samples;
    if (dry == nullptr)
        return nullptr;
    if (wet == nullptr)
        return dry;

    const float m = std::clamp (settings.mix, 0.0f, 1.0f);
    // At either end of the mix the existing buffer is returned without blending. Equal pointers
    // mean the input was passed through, so there is nothing to blend.
    if (std::abs (m - 1.0f) <= changeTolerance)
        return wet;
    if (std::abs (m) <= changeTolerance || dry == wet)
        return dry;

    for (int i = 0; i < count; ++i)
        mixed[(size_t) i] = (1.0f - m) * dry[i] + m * wet[i];
    return mixed.data();
}

float DetectorEqState::getMagnitudeDb (double frequency) const
{
    if (sampleRate <= 0.0 || channels < 1)
        return 0.0f;

    // Keeps the query just inside the range from 1 Hz to half the rate.
    const double f = std::clamp (frequency, 1.0, 0.49 * sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const auto z = std::polar (1.0, -w);

    std::complex<double> h { 1.0, 0.0 };
    // Channel 0 can speak for all, since designCoefficients gives every channel the same
    // coefficients.
    const auto& channelSections = sections[0];
    forEachActiveSection ([&] (int index) {
        h *= index < 0 ? std::complex<double> { std::pow (10.0, settings.midBandGain / 20.0), 0.0 }
                       : sectionResponse (channelSections[(size_t) index], z);
    });

    const double m = std::clamp (settings.mix, 0.0f, 1.0f);
    const double g = std::pow (10.0, settings.trim / 20.0);
    // Blends complex values, not magnitudes, because dry and wet add with their phases in
    // processMixed too. If the filters remove a frequency entirely (h = 0), a mix of 0.5 without
    // trim still leaves 0.5, or about -6 dB.
    const double v = std::abs (g * ((1.0 - m) + m * h));
    return v <= 0.0 ? -std::numeric_limits<float>::infinity() : (float) (20.0 * std::log10 (v));
}
