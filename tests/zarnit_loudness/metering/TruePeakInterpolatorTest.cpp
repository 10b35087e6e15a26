#include "zarnit_loudness/metering/TruePeakInterpolator.h"

#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
struct Deleter
{
    void operator() (TruePeakInterpolator* p) const { TruePeakInterpolator::destroy (p); }
};
using Interpolator = std::unique_ptr<TruePeakInterpolator, Deleter>;

Interpolator make (unsigned factor, unsigned channels) { return Interpolator (TruePeakInterpolator::create (49, factor, channels)); }

// Hann-windowed sinc of 49 taps for the oversampling factor, from its textbook definition.
double referenceTap (int k, unsigned factor)
{
    const double m = k - 24;
    const double x = m * M_PI / factor;
    const double sinc = m == 0 ? 1.0 : std::sin (x) / x;
    return sinc * 0.5 * (1.0 - std::cos (2.0 * M_PI * k / 48.0));
}

// The interpolator as a plain ring of `delay` samples per channel, one output sample at a time:
// each output is its phase's taps summed in tap order from 0.0.
std::vector<float> referenceOutput (const TruePeakInterpolator& tp, const std::vector<float>& in)
{
    const size_t frames = in.size() / tp.channels;
    std::vector<std::vector<float>> z (tp.channels, std::vector<float> (tp.delay, 0.0f));
    std::vector<float> out (in.size() * tp.factor);
    unsigned zi = 0;

    for (size_t frame = 0; frame < frames; ++frame)
    {
        for (unsigned ch = 0; ch < tp.channels; ++ch)
        {
            z[ch][zi] = in[frame * tp.channels + ch];

            for (unsigned f = 0; f < tp.factor; ++f)
            {
                const auto& phase = tp.phases[f];
                double acc = 0.0;
                for (unsigned t = 0; t < phase.count; ++t)
                    acc += (double) z[ch][(zi + tp.delay - phase.index[t]) % tp.delay] * phase.coeff[t];
                out[(frame * tp.factor + f) * tp.channels + ch] = (float) acc;
            }
        }
        zi = (zi + 1) % tp.delay;
    }
    return out;
}

// Equal bit for bit, any NaN standing for every NaN.
bool sameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! (std::isnan (a[i]) && std::isnan (b[i])) && std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return false;
    return true;
}

std::vector<float> run (TruePeakInterpolator& tp, const std::vector<float>& in)
{
    const size_t frames = in.size() / tp.channels;
    std::vector<float> out (in.size() * tp.factor);
    EXPECT_EQ (tp.process (frames, in.data(), out.data()), frames * tp.factor);
    return out;
}
} // namespace

TEST (TruePeakInterpolator, PhaseFiltersOfTheUsedFactors)
{
    const struct { unsigned factor, delay, phase0Index, otherCount; } cases[] = {
        { 4, 13, 6, 12 },  // taps at m = ±4, ±8, ... and both window ends are zero
        { 2, 25, 12, 24 },
    };

    for (const auto& c : cases)
    {
        auto tp = make (c.factor, 2);
        ASSERT_NE (tp, nullptr);
        EXPECT_EQ (tp->delay, c.delay);
        ASSERT_EQ (tp->phases.size(), c.factor);
        EXPECT_EQ (tp->phases[0].count, 1u);
        EXPECT_EQ (tp->phases[0].index[0], c.phase0Index);
        EXPECT_DOUBLE_EQ (tp->phases[0].coeff[0], 1.0);

        for (unsigned f = 1; f < c.factor; ++f)
            EXPECT_EQ (tp->phases[f].count, c.otherCount) << "factor " << c.factor << " phase " << f;
    }
}

TEST (TruePeakInterpolator, ImpulseGivesTheKernelOnItsChannelOnly)
{
    constexpr unsigned channels = 3, hot = 1;

    for (unsigned factor : { 2u, 4u })
    {
        auto tp = make (factor, channels);
        std::vector<float> in (20 * channels, 0.0f);
        in[hot] = 1.0f;
        const auto out = run (*tp, in);

        for (size_t i = 0; i < out.size() / channels; ++i)
        {
            const double expected = i < 49 ? referenceTap ((int) i, factor) : 0.0;
            EXPECT_NEAR (out[i * channels + hot], expected, 2e-6) << "factor " << factor << " output " << i;
            EXPECT_EQ (out[i * channels + 0], 0.0f);
            EXPECT_EQ (out[i * channels + 2], 0.0f);
        }
    }
}

// A full-scale sine at fs/4 sampled at ±45° reads 0.707 per sample but peaks at 1.0 between them.
TEST (TruePeakInterpolator, RecoversThePeakBetweenSamples)
{
    for (unsigned factor : { 2u, 4u })
    {
        auto tp = make (factor, 2);
        std::vector<float> in (2 * 400);
        for (size_t n = 0; n < 400; ++n)
            in[2 * n] = in[2 * n + 1] = (float) std::sin (M_PI / 2.0 * (double) n + M_PI / 4.0);

        const auto out = run (*tp, in);
        const float samplePeak = *std::max_element (in.begin(), in.end());
        // Skip the filter's start-up.
        const float truePeak = *std::max_element (out.begin() + 2 * 100 * factor, out.end());

        EXPECT_NEAR (samplePeak, 0.7071, 1e-4);
        // Factor 2 lands exactly on the crest; factor 4 straddles it within 0.1 dB.
        EXPECT_NEAR (truePeak, 1.0, factor == 2 ? 0.005 : 0.012) << "factor " << factor;
    }
}

// A constant settles to each phase's DC gain: exactly 1 on the input phase, slightly above 1
// (about 1.0005 to 1.0009) on the others.
TEST (TruePeakInterpolator, ConstantInputSettles)
{
    auto tp = make (4, 1);
    const auto out = run (*tp, std::vector<float> (40, 1.0f));

    for (size_t f = 0; f < 4; ++f)
    {
        double dcGain = 0.0;
        for (size_t k = f; k < 49; k += 4)
            dcGain += referenceTap ((int) k, 4);

        if (f > 0)
        {
            EXPECT_NEAR (dcGain, 1.0007, 0.0003) << f;
        }
        for (size_t frame = 20; frame < 40; ++frame)
            EXPECT_NEAR (out[frame * 4 + f], dcGain, 1e-6) << frame << ":" << f;
    }
    EXPECT_EQ (out[20 * 4], 1.0f);
}

// Consecutive calls form one continuous stream, and clear() starts a fresh one.
TEST (TruePeakInterpolator, CallsContinueTheStreamAndClearRestarts)
{
    constexpr unsigned channels = 2;
    const auto in = seededNoise (channels * 257, 1);

    auto whole = make (4, channels);
    const auto expected = run (*whole, in);

    auto pieces = make (4, channels);
    std::vector<float> actual (expected.size());
    pieces->process (16, seededNoise (16 * channels, 5).data(), actual.data());
    pieces->clear();
    size_t frame = 0;
    for (size_t length : { 1, 2, 13, 14, 100, 127 })
    {
        pieces->process (length, in.data() + frame * channels, actual.data() + frame * channels * 4);
        frame += length;
    }
    ASSERT_EQ (frame, 257u);
    EXPECT_EQ (actual, expected);

    whole->clear();
    EXPECT_EQ (run (*whole, in), expected);
}

// Outputs equal the one-sample-at-a-time sums bit for bit, whatever the channel count, factor
// and call lengths (short calls, calls across the internal chunk size); the peaks equal the
// largest output magnitudes exactly, NaN outputs (from a NaN or an infinity in the input) never
// counting.
TEST (TruePeakInterpolator, OutputsAndPeaksEqualTheDirectSums)
{
    const size_t lengths[] = { 1, 7, 8, 9, 250, 256, 257, 600, 3, 1000 };
    size_t totalFrames = 0;
    for (size_t length : lengths)
        totalFrames += length;

    for (unsigned factor : { 1u, 2u, 3u, 4u })
        for (unsigned channels : { 1u, 2u, 3u, 6u })
        {
            auto tp = make (factor, channels);
            auto in = seededNoise (totalFrames * channels, factor * 10 + channels);
            in[37 * channels] = std::numeric_limits<float>::quiet_NaN();
            in[900 * channels + channels - 1] = std::numeric_limits<float>::infinity();
            const auto expected = referenceOutput (*tp, in);

            std::vector<float> actual (expected.size());
            auto peaks = make (factor, channels);
            size_t frame = 0;
            for (size_t length : lengths)
            {
                const float* block = in.data() + frame * channels;
                tp->process (length, block, actual.data() + frame * channels * factor);

                std::vector<float> peak (channels, 0.0f), expectedPeak (channels, 0.0f);
                for (size_t i = frame * factor; i < (frame + length) * factor; ++i)
                    for (unsigned c = 0; c < channels; ++c)
                        expectedPeak[c] = std::max (expectedPeak[c], std::abs (expected[i * channels + c]));
                peaks->raisePeaks (length, block, peak.data());
                ASSERT_TRUE (sameSamples (peak, expectedPeak)) << "factor " << factor << " channels " << channels << " frame " << frame;

                frame += length;
            }
            ASSERT_TRUE (sameSamples (actual, expected)) << "factor " << factor << " channels " << channels;
        }
}

TEST (TruePeakInterpolator, RejectsEmptyShapes)
{
    EXPECT_EQ (TruePeakInterpolator::create (49, 0, 2), nullptr);
    EXPECT_EQ (TruePeakInterpolator::create (49, 4, 0), nullptr);
    EXPECT_EQ (TruePeakInterpolator::create (0, 4, 2), nullptr);
    TruePeakInterpolator::destroy (nullptr);
}
