/*
 * Runs the detector EQ's high-pass, low-pass, mid band, trim and mix, and compares the magnitude
 * it reports with analogue formulas and with sines sent through the filters. An EQ is prepared
 * with channel count, rate and block size before it gets its settings, which makeEq does in that
 * order. The pointer handed back by processMixed is either the caller's input or a buffer the EQ
 * reuses, so tests that need an earlier result copy it. Filter memory belongs to a channel and
 * lives on between calls until resetState.
 */
#include "zarnit_loudness/metering/DetectorEqState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr double rate48k = 48000.0;
constexpr int blockSize = 512;

// Settings are applied after prepare, so the filters are designed for the given rate. The EQ is
// returned with empty filter memory, since no audio has passed through it yet.
DetectorEqState makeEq (const DetectorEqSettings& settings, double sampleRate = rate48k, int channels = 1)
{
    DetectorEqState eq;
    eq.prepare (channels, sampleRate, blockSize);
    eq.setSettings (settings);
    return eq;
}

// Gain in dB that the EQ applies to a steady sine, measured by running it through processMixed
// and comparing RMS after the filters have settled.
double measuredGainDb (DetectorEqState& eq, double frequency, double sampleRate = rate48k)
{
    // Two seconds are discarded before one is measured, which also lets the ringing from an
    // earlier measurement on the same EQ die away. Only whole blocks are run, so the measured
    // stretch may be slightly longer than a second: at 48 kHz it is 282 blocks, or 48384 samples.
    const int settle = (int) (sampleRate * 2.0);
    const int measure = (int) (sampleRate * 1.0);
    std::vector<float> block (blockSize);
    double inEnergy = 0.0, outEnergy = 0.0;
    int n = 0;
    while (n < settle + measure)
    {
        // The phase is computed from n + i, the sample count since the start, so the sine
        // continues across block borders. A jump there would add energy at other frequencies and
        // spoil the reading.
        for (int i = 0; i < blockSize; ++i)
            block[(size_t) i] = (float) std::sin (2.0 * std::numbers::pi * frequency * (n + i) / sampleRate);
        const float* out = eq.processMixed (0, block.data(), blockSize);
        for (int i = 0; i < blockSize; ++i, ++n)
            if (n >= settle)
            {
                // Input and output energy are summed over the same samples, so the sine's level
                // and any incomplete last period largely cancel in the ratio.
                inEnergy += (double) block[(size_t) i] * block[(size_t) i];
                outEnergy += (double) out[i] * out[i];
            }
    }
    return 10.0 * std::log10 (outEnergy / inEnergy);
}

// Analogue Butterworth response, the reference the digital design must match away from Nyquist.
double butterworthDb (double frequency, double corner, int order, bool highPass)
{
    // Turning the ratio round for the high-pass makes it exceed 1 in the stop band of either type.
    // At the corner it is 1, giving -3.01 dB for any order; an octave out with order 2 it is 2,
    // giving -10 log10 (1 + 16) = -12.3 dB.
    const double ratio = highPass ? corner / frequency : frequency / corner;
    return -10.0 * std::log10 (1.0 + std::pow (ratio, 2.0 * order));
}

// The slope is a choice index, not an order: 0 to 5 stand for orders 1, 2, 3, 4, 6 and 8, as the
// rows of the Butterworth test spell out.
DetectorEqSettings highPass (float frequency, int slope)
{
    DetectorEqSettings s;
    s.highPassEnabled = true;
    s.highPassFreq = frequency;
    s.highPassSlope = slope;
    return s;
}

DetectorEqSettings lowPass (float frequency, int slope)
{
    DetectorEqSettings s;
    s.lowPassEnabled = true;
    s.lowPassFreq = frequency;
    s.lowPassSlope = slope;
    return s;
}

DetectorEqSettings midBand (int shape, float gain, float frequency = 1000.0f, float q = 0.707f)
{
    DetectorEqSettings s;
    s.midBandEnabled = true;
    s.midBandShape = shape;
    s.midBandGain = gain;
    s.midBandFreq = frequency;
    s.midBandQ = q;
    return s;
}
} // namespace

TEST (DetectorEq, InactiveChainPassesTheInputPointer)
{
    // With nothing enabled the input comes back by address, so a caller gets its own buffer, a
    // null pointer or an empty block returned untouched.
    auto eq = makeEq ({});
    std::vector<float> x (64, 0.25f);
    EXPECT_EQ (eq.processMixed (0, x.data(), 64), x.data());
    EXPECT_EQ (eq.processMixed (0, nullptr, 64), nullptr);
    EXPECT_EQ (eq.processMixed (0, x.data(), 0), x.data());
    EXPECT_FLOAT_EQ (eq.getMagnitudeDb (1000.0), 0.0f);

    DetectorEqState unprepared;
    // Settings given before prepare must not activate anything: the response stays flat and the
    // audio passes by address.
    unprepared.setSettings (highPass (1000.0f, 3));
    EXPECT_FLOAT_EQ (unprepared.getMagnitudeDb (100.0), 0.0f);
    EXPECT_EQ (unprepared.processMixed (0, x.data(), 64), x.data());

    // Without a usable rate the filters stay at identity.
    for (double rate : { 0.0, -1.0, std::nan ("") })
    {
        auto broken = makeEq (highPass (1000.0f, 3), rate);
        EXPECT_FLOAT_EQ (broken.getMagnitudeDb (100.0), 0.0f) << rate;
        // The high-pass is enabled here, so the samples are compared instead of the pointers.
        // Identity filters have to reproduce them exactly, without rounding.
        const float* y = broken.processMixed (0, x.data(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (y[i], x[(size_t) i]) << rate;
    }
}

TEST (DetectorEq, TrimScalesTheFilteredBuffer)
{
    DetectorEqSettings s;
    // -6.0206 dB is a factor of 0.5, so 0.5 becomes 0.25. Trim alone is enough to make the chain
    // active although no filter is enabled.
    s.trim = -6.0206f;
    auto eq = makeEq (s);
    std::vector<float> x (64, 0.5f);

    const auto [dry, wet] = eq.processChannel (0, x.data(), 64);
    EXPECT_NE (wet, x.data());
    // The second call writes into the same buffer but starts from x again. If trim were applied to
    // the earlier output, the samples would read 0.125 in the check that follows.
    EXPECT_EQ (eq.processMixed (0, x.data(), 64), wet);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (wet[i], 0.25f, 1e-5f);
    EXPECT_NEAR (eq.getMagnitudeDb (50.0), -6.0206f, 1e-4f);
}

// Digital Butterworth cascades against the analogue prototype: exactly -3 dB at the corner for
// every slope, the prototype's attenuation an octave away, at several rates; the magnitude query
// and a sine run through the filters must agree.
TEST (DetectorEq, ButterworthSlopesMatchThePrototype)
{
    struct Row { bool isHighPass; float corner; int slope; int order; double rate; };
    const Row rows[] {
        { true, 90.0f, 1, 2, 48000.0 },  // default high-pass
        { true, 90.0f, 0, 1, 48000.0 },
        { true, 200.0f, 2, 3, 44100.0 },
        { true, 200.0f, 3, 4, 96000.0 },
        { true, 300.0f, 4, 6, 48000.0 },
        { true, 300.0f, 5, 8, 48000.0 },
        { false, 1000.0f, 0, 1, 48000.0 },
        { false, 1000.0f, 1, 2, 44100.0 },
        { false, 1000.0f, 2, 3, 48000.0 },
        { false, 1000.0f, 5, 8, 96000.0 },
        { true, 150.0f, 9, 1, 48000.0 }, // unknown slope choice: first order
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << (row.isHighPass ? "high-pass " : "low-pass ") << row.corner << " Hz slope " << row.slope
                                         << " at " << row.rate);
        auto eq = makeEq (row.isHighPass ? highPass (row.corner, row.slope) : lowPass (row.corner, row.slope), row.rate);
        // One octave into the stop band: below the corner for a high-pass, above it for a
        // low-pass.
        const double away = row.isHighPass ? row.corner / 2.0 : row.corner * 2.0;

        EXPECT_NEAR (eq.getMagnitudeDb (row.corner), -3.0103, 0.01);
        // The wider tolerance leaves room for the digital response drifting from the analogue one
        // away from the corner. The sine is then held against the query instead of the prototype,
        // so that this drift is not counted again.
        EXPECT_NEAR (eq.getMagnitudeDb (away), butterworthDb (away, row.corner, row.order, row.isHighPass), 0.15);
        EXPECT_NEAR (measuredGainDb (eq, row.corner, row.rate), -3.0103, 0.03);
        EXPECT_NEAR (measuredGainDb (eq, away, row.rate), eq.getMagnitudeDb (away), 0.05);
    }
}

TEST (DetectorEq, OddOrdersUseAFirstOrderSection)
{
    struct Row { int slope; bool firstOrder; int sections; std::vector<float> q; };
    // The order equals twice the number of sections, plus one if there is a first-order section.
    // Each Q is 1 / (2 cos a) for a pole pair at angle a, in rising order: order 4 has pairs at
    // 22.5 and 67.5 degrees, giving 0.5412 and 1.3066, and order 3 has one at 60 degrees, giving
    // 1.
    const Row rows[] {
        { 0, true, 0, {} },
        { 1, false, 1, { 0.70710678f } },
        { 2, true, 1, { 1.0f } },
        { 3, false, 2, { 0.54119610f, 1.30656296f } },
        { 4, false, 3, { 0.51763809f, 0.70710678f, 1.93185165f } },
        { 5, false, 4, { 0.50979558f, 0.60134489f, 0.89997622f, 2.56291545f } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.slope);
        auto eq = makeEq (highPass (90.0f, row.slope));
        EXPECT_EQ (eq.hasHighPassFirstOrder(), row.firstOrder);
        EXPECT_EQ (eq.getHighPassSections(), row.sections);
        for (size_t i = 0; i < row.q.size(); ++i)
            EXPECT_NEAR (eq.getHighPassQs()[i], row.q[i], 1e-6f);
        // The unused first-order slot stays an identity section.
        EXPECT_EQ (eq.getSections (0)[0].b1 != 0.0f, row.firstOrder);
    }
}

TEST (DetectorEq, CornersAreClampedAndOrdered)
{
    struct Row { float highPassFreq; float lowPassFreq; double rate; float highCorner; float lowCorner; };
    // The upper limit follows the rate: 0.49 x 48000 = 23520 and 0.49 x 32000 = 15680, whereas
    // 20000 Hz at 44.1 kHz is under its limit of 21609 and stays. Swapping crossed corners keeps a
    // pass band between 1000 and 5000 Hz.
    const Row rows[] {
        { 90.0f, 30000.0f, 48000.0, 90.0f, 23520.0f },    // low-pass above Nyquist: 0.49 x rate
        { 5000.0f, 1000.0f, 48000.0, 1000.0f, 5000.0f },  // high-pass above low-pass: swapped
        { 5.0f, 20000.0f, 44100.0, 20.0f, 20000.0f },     // below 20 Hz
        { 90.0f, 20000.0f, 32000.0, 90.0f, 15680.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.highPassFreq << " / " << row.lowPassFreq << " at " << row.rate);
        auto s = highPass (row.highPassFreq, 1);
        s.lowPassEnabled = true;
        s.lowPassFreq = row.lowPassFreq;
        auto eq = makeEq (s, row.rate);
        EXPECT_NEAR (eq.getHighPassCorner(), row.highCorner, 0.01f);
        EXPECT_NEAR (eq.getLowPassCorner(), row.lowCorner, 0.01f);
    }

    // Designed at the clamp: -3 dB there, not a filter that folds back below Nyquist.
    auto eq = makeEq (lowPass (30000.0f, 1));
    EXPECT_NEAR (eq.getMagnitudeDb (23520.0), -3.0103, 0.01);
    EXPECT_NEAR (eq.getMagnitudeDb (1000.0), 0.0, 0.01);
}

TEST (DetectorEq, MidBandShapes)
{
    struct Row { const char* what; int shape; float gain; double frequency; double expectedDb; double tolerance; };
    // A shelf reaches half its gain in dB at the corner, hence 3 of 6. Gain 0 switches a bell off
    // but not a band-pass, which still filters. At 50 Hz the band-pass gives -10 log10 (1 + 0.5 x
    // (0.05 - 20)^2), about -23 dB, with 0.5 being the squared Q.
    const Row rows[] {
        { "bell at centre", DetectorEqSettings::bell, 6.0f, 1000.0, 6.0, 0.01 },
        { "bell far below", DetectorEqSettings::bell, 6.0f, 30.0, 0.0, 0.05 },
        { "cut bell at centre", DetectorEqSettings::bell, -9.0f, 1000.0, -9.0, 0.01 },
        { "bell with gain 0 is inactive", DetectorEqSettings::bell, 0.0f, 1000.0, 0.0, 1e-6 },
        { "low shelf below", DetectorEqSettings::lowShelf, 6.0f, 20.0, 6.0, 0.05 },
        { "low shelf at corner", DetectorEqSettings::lowShelf, 6.0f, 1000.0, 3.0, 0.05 },
        { "low shelf above", DetectorEqSettings::lowShelf, 6.0f, 20000.0, 0.0, 0.05 },
        { "high shelf above", DetectorEqSettings::highShelf, -6.0f, 20000.0, -6.0, 0.1 },
        { "high shelf below", DetectorEqSettings::highShelf, -6.0f, 20.0, 0.0, 0.05 },
        { "band-pass with gain 0 passes its band", DetectorEqSettings::bandPass, 0.0f, 1000.0, 0.0, 0.01 },
        { "band-pass rejects far off", DetectorEqSettings::bandPass, 0.0f, 50.0, -23.0, 0.3 },
        { "band-pass gain applied after the filter", DetectorEqSettings::bandPass, 4.0f, 1000.0, 4.0, 0.01 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto eq = makeEq (midBand (row.shape, row.gain));
        EXPECT_NEAR (eq.getMagnitudeDb (row.frequency), row.expectedDb, row.tolerance);
        // The extra 0.02 dB covers the error of measuring with a finite sine in single precision,
        // which the 1e-6 of the inactive bell would not allow.
        EXPECT_NEAR (measuredGainDb (eq, row.frequency), row.expectedDb, row.tolerance + 0.02);
    }
}

TEST (DetectorEq, MixBlendsDryAndWet)
{
    auto s = lowPass (1000.0f, 1);
    s.mix = 0.5f;
    auto eq = makeEq (s);
    // Far above the corner the wet path vanishes and half the dry signal is left.
    EXPECT_NEAR (eq.getMagnitudeDb (20000.0), 20.0 * std::log10 (0.5), 0.1);
    // Dry and wet are added as signals, so the phase of the low-pass counts as well as its level.
    // The query has to account for it to agree with the sine.
    EXPECT_NEAR (measuredGainDb (eq, 15000.0), eq.getMagnitudeDb (15000.0), 0.05);

    s.mix = 0.0f;
    eq.setSettings (s);
    std::vector<float> x (64, 0.5f);
    const auto [dry, wet] = eq.processChannel (0, x.data(), 64);
    // At mix 0 the dry pointer itself is returned, without blending into another buffer.
    EXPECT_EQ (eq.processMixed (0, x.data(), 64), dry);

    s.mix = 3.0f; // clamped to fully wet
    eq.setSettings (s);
    // The clamp shows in the stored settings too, so reading them back gives 1, not 3.
    EXPECT_FLOAT_EQ (eq.getSettings().mix, 1.0f);
    EXPECT_NEAR (eq.getMagnitudeDb (1000.0), -3.0103, 0.01);
}

TEST (DetectorEq, ChannelsKeepTheirOwnMemory)
{
    auto eq = makeEq (highPass (500.0f, 3), rate48k, 2);
    std::vector<float> impulse (blockSize, 0.0f), silent (blockSize, 0.0f);
    impulse[0] = 1.0f;

    const float* first = eq.processMixed (0, impulse.data(), blockSize);
    // A copy is needed because later calls may overwrite the buffer that first points to.
    const std::vector<float> reference (first, first + blockSize);
    const float* other = eq.processMixed (1, silent.data(), blockSize);
    // Exact zeros: any trace of channel 0's impulse in channel 1 would mean shared filter memory.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (other[i], 0.0f) << i;

    // Channel 0 still rings from its impulse, so another impulse differs from the first reply ...
    const float* again = eq.processMixed (0, impulse.data(), blockSize);
    EXPECT_NE (std::vector<float> (again, again + blockSize), reference);

    // ... until the memory is cleared.
    eq.resetState();
    const float* afterReset = eq.processMixed (0, impulse.data(), blockSize);
    EXPECT_EQ (std::vector<float> (afterReset, afterReset + blockSize), reference);

    // A channel that was not prepared passes through.
    EXPECT_EQ (eq.processMixed (5, impulse.data(), blockSize), impulse.data());
}

TEST (DetectorEq, ChangesBelowTheToleranceDoNotRedesign)
{
    auto s = midBand (DetectorEqSettings::bell, 6.0f);
    auto eq = makeEq (s);

    // Creep upwards by one float step at a time: every change is below 0.000001, so the design
    // stays at 6 dB although the setting has moved by about 0.01 dB.
    for (int i = 0; i < 21000; ++i)
    {
        // Near 6 a float step is 2^-21, about 4.8e-7, so 21000 steps add up to 0.01. The design
        // can stay put over that distance only if each setting is compared with the one before it,
        // not with the one last designed for.
        s.midBandGain = std::nextafter (s.midBandGain, 100.0f);
        eq.setSettings (s);
    }
    ASSERT_GT (s.midBandGain, 6.009f);
    EXPECT_NEAR (eq.getMagnitudeDb (1000.0), 6.0, 0.001);

    // One change above the tolerance is enough to design again, and it uses the whole current gain
    // of about 6.02 dB, so the skipped creep is made up as well.
    s.midBandGain += 0.01f;
    eq.setSettings (s);
    EXPECT_NEAR (eq.getMagnitudeDb (1000.0), s.midBandGain, 0.001);
}
