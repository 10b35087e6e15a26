/*
 * Checks loudness and noise weighting filters in two ways: their magnitude against published or
 * analytic curves, and their output against plain recursions written out here. The fourth-order K
 * filter and the cascade of second-order sections are tested on their own first, then through the
 * bank that holds one of them by weighting type. Exact comparisons are used where the arithmetic
 * must be the same in the same order, and decibel tolerances where a design only approximates a
 * curve. The streaming tests rely on filter state carrying over between calls until a reset. The
 * end covers rejected arguments, switching the weighting and reading a calibration level.
 */
#include "zarnit_common/dsp/WeightingFilterBank.h"

#include "support/SeededNoise.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double standardRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

double toDb (double magnitude) { return 20.0 * std::log10 (magnitude); }

std::complex<double> polynomialAt (const std::vector<double>& c, double omega)
{
    // Evaluates the coefficients as a polynomial in 1/z on the unit circle. Dividing a numerator
    // by a denominator at the same omega gives the filter's response there.
    std::complex<double> sum;
    for (size_t k = 0; k < c.size(); ++k)
        sum += c[k] * std::polar (1.0, -omega * (double) k);
    return sum;
}

// Direct-form I biquad, written independently of the code under test.
struct ReferenceBiquad
{
    // The leading denominator coefficient is taken as 1, and a1 and a2 are subtracted in the
    // recursion.
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double operator() (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value of each pair moves first, otherwise x1 and y1 would be lost before being
        // copied.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

weightingFilterBank preparedBank (int channels, double rate, int type)
{
    weightingFilterBank bank;
    // An ASSERT can't be used here because it returns without a value, so a failed prepare is
    // recorded and the bank is returned all the same.
    EXPECT_TRUE (bank.prepare (channels, rate, type));
    return bank;
}
} // namespace

// The recommendation publishes the two K stages at 48 kHz; the combined fourth-order design must be
// their product, both as coefficients and as a running filter.
TEST (KWeightingFilter, ReproducesPublishedStagesAt48k)
{
    const std::vector<double> preB { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const std::vector<double> preA { 1.0, -1.69065929318241, 0.73248077421585 };
    const std::vector<double> rlbB { 1.0, -2.0, 1.0 };
    const std::vector<double> rlbA { 1.0, -1.99004745483398, 0.99007225036621 };

    KWeightingFilter filter;
    filter.designKWeighting (1, 48000.0, false);

    std::vector<double> b (5, 0.0), a (5, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // Multiplying two polynomials adds the products whose powers sum to the same index, so
            // two sets of three make five. For example b[1] is -2.69170 * 1 + 1.53512 * -2 =
            // -5.76195.
            b[(size_t) (i + j)] += preB[(size_t) i] * rlbB[(size_t) j];
            a[(size_t) (i + j)] += preA[(size_t) i] * rlbA[(size_t) j];
        }

    // The published values carry 14 decimals.
    for (size_t k = 0; k < 5; ++k)
    {
        EXPECT_NEAR (filter.b[k], b[k], 1e-12) << "b" << k;
        EXPECT_NEAR (filter.a[k], a[k], 1e-12) << "a" << k;
    }

    ReferenceBiquad pre { preB[0], preB[1], preB[2], preA[1], preA[2] };
    ReferenceBiquad rlb { 1.0, -2.0, 1.0, rlbA[1], rlbA[2] };
    const auto noise = seededNoise (4800, 7);
    std::vector<double> in (noise.begin(), noise.end()), out (in.size());
    // The scale of 1 leaves the samples as they are, so the output can be compared directly with
    // the two stages run one after the other.
    filter.processKWeighting (in.data(), out.data(), (int) in.size(), 1.0);

    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out[i], rlb (pre (in[i])), 1e-9) << "sample " << i;

    // Without normalisation the measurement filter reads about +0.70 dB at 1 kHz.
    EXPECT_NEAR (toDb (filter.getMagnitude (1000.0)), 0.70, 0.01);
}

// Every rate's design follows the 48 kHz filter of the recommendation; the high-pass stage's
// unnormalised passband gain and the bilinear warping shift it by less than 0.1 dB between rates.
TEST (KWeightingFilter, FollowsThe48kCurveAtEveryRate)
{
    const std::vector<double> preB { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const std::vector<double> preA { 1.0, -1.69065929318241, 0.73248077421585 };
    const std::vector<double> rlbA { 1.0, -1.99004745483398, 0.99007225036621 };
    const auto reference = [&] (double f)
    {
        // The frequency is always taken relative to 48 kHz, because this curve is the fixed target
        // whatever rate the tested filter has.
        const double w = 2.0 * M_PI * f / 48000.0;
        return std::abs (polynomialAt (preB, w) / polynomialAt (preA, w) * polynomialAt ({ 1.0, -2.0, 1.0 }, w) / polynomialAt (rlbA, w));
    };
    constexpr double toleranceDb = 0.1;

    for (double rate : standardRates)
    {
        KWeightingFilter filter;
        filter.designKWeighting (2, rate, false);

        // Steps of 5% spread the points evenly on a logarithmic scale. The limit is 8000 Hz at
        // each listed rate, since even the lowest gives 0.4 * 22050 = 8820.
        for (double f = 10.0; f <= std::min (8000.0, rate * 0.4); f *= 1.05)
            EXPECT_NEAR (toDb (filter.getMagnitude (f)), toDb (reference (f)), toleranceDb) << rate << " Hz, " << f << " Hz";
    }
}

TEST (KWeightingFilter, NormalisedGainIsUnityAt1kHz)
{
    KWeightingFilter at48k;
    at48k.designKWeighting (1, 48000.0, true);
    EXPECT_NEAR (at48k.getMagnitude (1000.0), 1.0, 1e-12);

    // The fourth-order coefficients have a double zero at z = 1, so the response at 1 kHz is a
    // difference of nearly equal terms and loses a few digits at high rates.
    for (double rate : standardRates)
    {
        KWeightingFilter filter;
        filter.designKWeighting (1, rate, true);
        EXPECT_NEAR (filter.getMagnitude (1000.0), 1.0, 1e-9) << rate;
    }
}

// Both paths equal the fourth-order direct-form II recursion, evaluated term by term in the
// written order, bit for bit: any channel count, unit and other scales, calls of any length that
// continue the stream, and the mono path filtering in place.
TEST (KWeightingFilter, PathsEqualTheDirectRecursion)
{
    // The short lengths and the odd ones leave remainders for a path that works in groups.
    // Together they make 288 frames, which the expected output treats as one unbroken stream.
    const int lengths[] = { 1, 3, 4, 5, 11, 64, 200 };
    int total = 0;
    for (int length : lengths)
        total += length;

    for (int channels : { 1, 2, 3 })
        for (double scale : { 1.0, 0.5, -3.0 })
        {
            // The second filter is designed for one channel and used only in the single-channel
            // round, so that it has a state of its own.
            KWeightingFilter filter, mono;
            filter.designKWeighting (channels, 44100.0, false);
            mono.designKWeighting (1, 44100.0, false);
            // Taking the coefficients from the filter itself leaves the recursion as the only
            // thing compared, so exact equality is possible.
            const double* b = filter.b;
            const double* a = filter.a;

            const auto noise = seededNoise ((size_t) (total * channels), (unsigned) channels);
            std::vector<double> expected (noise.size());
            for (int c = 0; c < channels; ++c)
            {
                double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
                for (int i = 0; i < total; ++i)
                {
                    // The input is divided by the scale, so 0.5 doubles it and -3 also flips its
                    // sign.
                    const double x = (double) noise[(size_t) (i * channels + c)] / scale;
                    // Floating-point addition depends on its order, so regrouping these terms
                    // would change the last bits and break the exact comparison.
                    const double s0 = x - a[1] * s1 - a[2] * s2 - a[3] * s3 - a[4] * s4;
                    expected[(size_t) (i * channels + c)] = b[0] * s0 + b[1] * s1 + b[2] * s2 + b[3] * s3 + b[4] * s4;
                    // The delay line moves from the oldest value to the newest, so that none is
                    // overwritten before it has been passed on.
                    s4 = s3; s3 = s2; s2 = s1; s1 = s0;
                }
            }

            std::vector<double> actual (noise.size());
            std::vector<double> inPlace (noise.begin(), noise.end());
            int frame = 0;
            for (int length : lengths)
            {
                // Samples are interleaved, so a frame position becomes an array offset by
                // multiplying with the channel count.
                const size_t at = (size_t) (frame * channels);
                filter.processFloat (noise.data() + at, actual.data() + at, length, scale);
                // Source and destination are the same buffer, so each input sample must be read
                // before its output is written.
                if (channels == 1)
                    mono.processKWeighting (inPlace.data() + at, inPlace.data() + at, length, scale);
                frame += length;
            }

            EXPECT_EQ (actual, expected) << channels << " channels, scale " << scale;
            if (channels == 1)
                EXPECT_EQ (inPlace, expected) << "scale " << scale;
        }
}

TEST (BiquadCascade, SingleSectionMagnitudeAndFiltering)
{
    BiquadCascade cascade;
    // The values are b0, b1, b2, a1 and a2, which makes y = x + 0.5 * previous y.
    cascade.setSections (2, 48000.0, { { 1.0, 0.0, 0.0, -0.5, 0.0 } });

    // At 0 Hz the gain is 1 / (1 - 0.5) = 2, and at half the sample rate it is 1 / (1 + 0.5) =
    // 2/3.
    EXPECT_NEAR (cascade.getMagnitude (0.0), 2.0, 1e-12);
    EXPECT_NEAR (cascade.getMagnitude (24000.0), 2.0 / 3.0, 1e-12);
    // Frequencies outside the range from zero to half the sample rate are held at the nearer end.
    EXPECT_EQ (cascade.getMagnitude (30000.0), cascade.getMagnitude (24000.0));
    EXPECT_EQ (cascade.getMagnitude (-5.0), cascade.getMagnitude (0.0));

    // Two channels are interleaved: 1, 0, 0 becomes 1, 0.5, 0.25, and 2, 0, 0 becomes 2, 1, 0.5.
    const float in[] = { 1, 2, 0, 0, 0, 0 };
    const double expected[] = { 1, 2, 0.5, 1, 0.25, 0.5 };

    for (int pass = 0; pass < 2; ++pass)
    {
        double out[6] {};
        cascade.processFloat (in, out, 3, 1.0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (out[i], expected[i]) << "pass " << pass << ", sample " << i;
        // Without clearing the state the second pass would start from the decaying tail of the
        // first and miss the expected values.
        cascade.reset();
    }
}

// A many-section design filters every sample through the sections in order, each a direct-form II
// step evaluated in the written order, bit for bit: any channel count and scale, calls of any
// length that continue the stream.
TEST (BiquadCascade, InterleavedPathEqualsSampleBySampleSections)
{
    const int lengths[] = { 1, 2, 7, 64, 300 };
    int total = 0;
    for (int length : lengths)
        total += length;

    for (int channels : { 1, 2, 3 })
        for (double scale : { 1.0, 0.5 })
        {
            BiquadCascade cascade;
            cascade.designEcma418 (channels, 48000.0);
            // More than two sections are required, so the design really takes samples through a
            // longer chain.
            ASSERT_GT (cascade.sections.size(), 2u);

            const auto noise = seededNoise ((size_t) (total * channels), 20 + (unsigned) channels);
            std::vector<double> expected (noise.size());
            for (int c = 0; c < channels; ++c)
            {
                // Each section remembers its last two intermediate values, newest first, and each
                // channel starts again from zeros.
                std::vector<std::array<double, 2>> w (cascade.sections.size(), { 0.0, 0.0 });
                for (int i = 0; i < total; ++i)
                {
                    double x = (double) noise[(size_t) (i * channels + c)] / scale;
                    for (size_t k = 0; k < w.size(); ++k)
                    {
                        const auto& s = cascade.sections[k];
                        const double w0 = x - s.a1 * w[k][0] - s.a2 * w[k][1];
                        // The output of one section becomes the input of the next, so x holds the
                        // filtered sample once the loop ends.
                        x = s.b0 * w0 + s.b1 * w[k][0] + s.b2 * w[k][1];
                        w[k] = { w0, w[k][0] };
                    }
                    expected[(size_t) (i * channels + c)] = x;
                }
            }

            std::vector<double> actual (noise.size());
            int frame = 0;
            for (int length : lengths)
            {
                const size_t at = (size_t) (frame * channels);
                cascade.processFloat (noise.data() + at, actual.data() + at, length, scale);
                frame += length;
            }
            EXPECT_EQ (actual, expected) << channels << " channels, scale " << scale;
        }
}

TEST (BiquadCascade, NearestStandardRate)
{
    // A rate halfway between two standard ones goes to the lower: 27025 lies between 22050 and
    // 32000 and gives index 0, while 27026 gives 1. Rates beyond either end take the first or last
    // index.
    const struct { double rate; int index; } cases[] = {
        { 1.0, 0 }, { 22050.0, 0 }, { 27025.0, 0 }, { 27026.0, 1 }, { 46050.0, 2 }, { 46051.0, 3 },
        { 48000.0, 3 }, { 96000.0, 5 }, { 184200.0, 6 }, { 1.0e6, 7 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getNearestStandardRateIndex (c.rate), c.index) << c.rate;
}

// Design gains at the normalisation frequencies: unity at 1 kHz for A and C, +12.2 dB at 6.3 kHz
// for ITU-R 468.
TEST (WeightingFilterBank, GainAtNormalisationFrequency)
{
    // A level of 12.2 dB is a factor of 10^(12.2 / 20) = 10^0.61, about 4.07.
    const struct { int type; double frequency, gain; } cases[] = {
        { WEIGHTING_A, 1000.0, 1.0 },
        { WEIGHTING_C, 1000.0, 1.0 },
        { WEIGHTING_ITU_R_468, 6300.0, std::pow (10.0, 0.61) },
    };

    for (double rate : standardRates)
        for (const auto& c : cases)
        {
            auto bank = preparedBank (1, rate, c.type);
            // The tolerance scales with the gain, so the precision asked for is relative and equal
            // in all three cases.
            EXPECT_NEAR (bank.getMagnitude (c.frequency), c.gain, 1e-12 * c.gain) << rate << " type " << c.type;
        }
}

// ITU-R 468 weighting curve (dB).
TEST (WeightingFilterBank, Itu468FollowsTheStandardCurve)
{
    const struct { double f, db; } curve[] = {
        { 31.5, -29.9 }, { 63, -23.9 }, { 100, -19.8 }, { 200, -13.8 }, { 400, -7.8 }, { 800, -1.9 },
        { 1000, 0.0 }, { 2000, 5.6 }, { 3150, 9.0 }, { 4000, 10.5 }, { 5000, 11.7 }, { 6300, 12.2 },
        { 7100, 12.0 }, { 8000, 11.4 }, { 9000, 10.1 }, { 10000, 8.1 }, { 12500, 0.0 }, { 14000, -5.3 },
        { 16000, -11.7 },
    };

    // Upper end of the band the fitted pole set of each rate covers.
    const auto bandTop = [] (double rate) { return rate < 30000.0 ? 8000.0 : rate < 40000.0 ? 12500.0 : 16000.0; };
    // Curve values carry one decimal; the fit itself is good to about 0.3 dB.
    constexpr double toleranceDb = 0.3;

    for (double rate : standardRates)
    {
        auto bank = preparedBank (1, rate, WEIGHTING_ITU_R_468);
        for (const auto& point : curve)
        {
            // Points above the fitted band are left out. At 22050 Hz the check ends at 8000 Hz,
            // although the curve goes on to 16000.
            if (point.f <= bandTop (rate))
            {
                EXPECT_NEAR (toDb (bank.getMagnitude (point.f)), point.db, toleranceDb) << rate << " Hz, " << point.f << " Hz";
            }
        }
    }
}

// A and C against the analytic curves of the sound-level-meter standard. The matched pole mapping is
// exact at low frequencies and drifts upward towards Nyquist, so the check stops at fs/12.
TEST (WeightingFilterBank, AAndCFollowTheAnalyticCurves)
{
    const auto a = [] (double f)
    {
        const double f2 = f * f;
        // The curve is a magnitude, so it works on squared frequencies; the square root covers the
        // two middle poles, which count once each, while the outer two are double.
        return 12194.0 * 12194.0 * f2 * f2
               / ((f2 + 20.6 * 20.6) * std::sqrt ((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    };
    const auto c = [] (double f)
    {
        const double f2 = f * f;
        // The C curve has the same outer pole pairs as A but not the two middle poles, so its
        // numerator has f squared instead of its fourth power.
        return 12194.0 * 12194.0 * f2 / ((f2 + 20.6 * 20.6) * (f2 + 12194.0 * 12194.0));
    };

    constexpr double toleranceDb = 0.2;

    for (double rate : standardRates)
        for (int type : { (int) WEIGHTING_A, (int) WEIGHTING_C })
        {
            // The unary plus turns both lambdas into plain function pointers. Their own types
            // differ, so the conditional expression would have no common type without it.
            const auto curve = type == WEIGHTING_A ? +a : +c;
            auto bank = preparedBank (1, rate, type);

            // At 48 kHz this stops at 4000 Hz. The curve is divided by its own value at 1000 Hz
            // because the filters are normalised to unity there.
            for (double f = 10.0; f <= rate / 12.0; f *= 1.1)
                EXPECT_NEAR (toDb (bank.getMagnitude (f)), toDb (curve (f) / curve (1000.0)), toleranceDb)
                    << rate << " Hz, type " << type << ", " << f << " Hz";
        }
}

// ECMA-418 ear weighting: the 48 kHz set realises the published response; every other rate's set
// realises the 48 kHz set's response.
TEST (WeightingFilterBank, Ecma418FollowsTheResponseAtEveryRate)
{
    const struct { double f, db; } response[] = {
        { 20, -24.2 }, { 25, -22.3 }, { 31.5, -20.3 }, { 40, -18.3 }, { 50, -16.4 }, { 63, -14.6 },
        { 80, -12.7 }, { 100, -11.1 }, { 125, -9.6 }, { 160, -8.1 }, { 200, -6.9 }, { 250, -5.7 },
        { 315, -4.4 }, { 400, -2.8 }, { 500, -1.3 }, { 630, 0.2 }, { 800, 1.5 }, { 1000, 0.1 },
        { 1250, -2.9 }, { 1600, -1.8 }, { 2000, 1.4 }, { 2500, 3.6 }, { 3150, 5.3 }, { 4000, 6.5 },
        { 5000, 3.8 }, { 6300, -3.1 }, { 8000, -8.9 }, { 10000, -10.0 }, { 12500, -10.4 },
        { 16000, -15.0 }, { 20000, -22.9 },
    };

    auto reference = preparedBank (1, 48000.0, WEIGHTING_ECMA_418);
    // The bank holds its filter as one of several alternatives, and std::get throws if this
    // weighting isn't realised as a cascade.
    ASSERT_EQ (std::get<BiquadCascade> (reference.getForm()).sections.size(), 22u);

    // The response values carry one decimal.
    for (const auto& point : response)
        EXPECT_NEAR (toDb (reference.getMagnitude (point.f)), point.db, 0.06) << point.f << " Hz";

    for (double rate : standardRates)
    {
        auto bank = preparedBank (1, rate, WEIGHTING_ECMA_418);
        EXPECT_EQ (std::get<BiquadCascade> (bank.getForm()).sections.size(), 22u) << rate;

        // The comparison ends below half the sample rate: 8000 Hz at 22050, and 12500 Hz at the
        // higher rates.
        const double top = rate < 30000.0 ? 8000.0 : 12500.0;
        for (double f = 20.0; f <= top; f *= 1.02)
        {
            // The lowest frequencies are allowed a much larger deviation between rates; from 25 Hz
            // up the sets must agree within 0.2 dB.
            const double toleranceDb = f < 25.0 ? 1.6 : 0.2;
            EXPECT_NEAR (toDb (bank.getMagnitude (f)), toDb (reference.getMagnitude (f)), toleranceDb) << rate << " Hz, " << f << " Hz";
        }
    }
}

// Every design at every rate is stable: finite magnitudes across the band, bounded output for
// full-scale noise, and a reset returns it to the freshly designed state.
TEST (WeightingFilterBank, EveryDesignIsStableAndResetRestoresIt)
{
    constexpr int channels = 2, frames = 4096;
    const auto noise = seededNoise ((size_t) (channels * frames), 3);

    for (double rate : standardRates)
        for (int type = WEIGHTING_K; type <= WEIGHTING_C; ++type)
        {
            // Counting from one type to the next relies on the weighting constants being
            // consecutive, with K first and C last.
            auto bank = preparedBank (channels, rate, type);
            for (double f = 1.0; f < rate / 2.0; f *= 1.1)
                ASSERT_TRUE (std::isfinite (bank.getMagnitude (f))) << rate << " type " << type;
            // The bank limits frequencies to the range from zero to half the sample rate, as the
            // cascade does on its own.
            EXPECT_EQ (bank.getMagnitude (rate), bank.getMagnitude (rate / 2.0));
            EXPECT_EQ (bank.getMagnitude (-100.0), bank.getMagnitude (0.0));

            std::vector<double> first ((size_t) (channels * frames)), again (first.size());
            bank.process (noise.data(), first.data(), frames, 1.0);
            for (double y : first)
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 100.0) << rate << " type " << type;

            // The second pass can only repeat the first bit for bit if the reset clears the state
            // and leaves the design alone.
            bank.reset();
            bank.process (noise.data(), again.data(), frames, 1.0);
            EXPECT_EQ (first, again) << rate << " type " << type;
        }
}

// The interleaved bank path keeps one state per channel and is independent of block splitting.
TEST (WeightingFilterBank, ChannelsAreIndependentAndBlocksSplitFreely)
{
    constexpr int channels = 3, frames = 1000;
    const auto noise = seededNoise ((size_t) (channels * frames), 5);

    for (int type = WEIGHTING_K; type <= WEIGHTING_C; ++type)
    {
        auto whole = preparedBank (channels, 48000.0, type);
        std::vector<double> expected ((size_t) (channels * frames));
        whole.process (noise.data(), expected.data(), frames, 2.0);

        auto split = preparedBank (channels, 48000.0, type);
        std::vector<double> actual (expected.size());
        // Block lengths run 1, 3, 7, 15 and so on. The ninth block starts at frame 502 and would
        // be 511 long, so it is cut to the remaining 498.
        for (int start = 0, length = 1; start < frames; start += length, length = length * 2 + 1)
        {
            const int n = std::min (length, frames - start);
            split.process (noise.data() + start * channels, actual.data() + start * channels, n, 2.0);
        }
        // Equality is exact because splitting may change only where the state is stored between
        // calls, not the arithmetic.
        EXPECT_EQ (actual, expected) << "type " << type;

        for (int c = 0; c < channels; ++c)
        {
            auto mono = preparedBank (1, 48000.0, type);
            std::vector<float> in ((size_t) frames);
            std::vector<double> out ((size_t) frames);
            // Picks one channel out of the interleaved noise, so that a single-channel bank sees
            // the same samples as that channel of the larger one.
            for (int i = 0; i < frames; ++i)
                in[(size_t) i] = noise[(size_t) (i * channels + c)];
            mono.process (in.data(), out.data(), frames, 2.0);
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (out[(size_t) i], expected[(size_t) (i * channels + c)]) << "type " << type << " channel " << c;
        }
    }
}

TEST (WeightingFilterBank, InvalidArgumentsLeaveNothingToFilter)
{
    const float in[4] = { 1, 1, 1, 1 };
    // The cases are no channels, a zero and a negative rate, and a type above and below the known
    // ones.
    const struct { int channels; double rate; int type; } cases[] = {
        { 0, 48000.0, WEIGHTING_K }, { 2, 0.0, WEIGHTING_K }, { 2, -1.0, WEIGHTING_A }, { 2, 48000.0, 5 }, { 2, 48000.0, -1 },
    };

    for (const auto& c : cases)
    {
        weightingFilterBank bank;
        EXPECT_FALSE (bank.prepare (c.channels, c.rate, c.type));
        EXPECT_FALSE (bank.isPrepared());
        EXPECT_EQ (bank.channelCount, 0);

        // The 7s mark the buffer as untouched: a bank that isn't prepared must write nothing, not
        // even silence.
        double out[4] = { 7, 7, 7, 7 };
        bank.process (in, out, 2, 1.0);
        for (double y : out)
            EXPECT_EQ (y, 7.0);
        // Without a filter the magnitude reads as 1, the gain of a signal passed through
        // unchanged.
        EXPECT_EQ (bank.getMagnitude (1000.0), 1.0);
    }

    // A prepared bank writes nothing for a zero scale, null buffers or an empty block.
    auto bank = preparedBank (2, 48000.0, WEIGHTING_C);
    double out[4] = { 7, 7, 7, 7 };
    bank.process (in, out, 2, 0.0);
    bank.process (nullptr, out, 2, 1.0);
    bank.process (in, out, 0, 1.0);
    bank.process (in, nullptr, 2, 1.0);
    for (double y : out)
        EXPECT_EQ (y, 7.0);
}

TEST (WeightingFilterBank, SetWeightingSwitchesOrRefuses)
{
    auto bank = preparedBank (2, 44100.0, WEIGHTING_A);
    // The magnitude is kept to show that a refused type leaves the filter itself alone, not just
    // the reported type.
    const double before = bank.getMagnitude (100.0);

    EXPECT_FALSE (bank.setWeighting (5));
    EXPECT_EQ (bank.getWeightingType(), WEIGHTING_A);
    EXPECT_EQ (bank.getMagnitude (100.0), before);

    EXPECT_TRUE (bank.setWeighting (WEIGHTING_K));
    EXPECT_EQ (bank.getWeightingType(), WEIGHTING_K);
    EXPECT_TRUE (std::holds_alternative<KWeightingFilter> (bank.getForm()));
    // Switching builds the new filter for the channel count given at prepare, so callers don't
    // have to pass it again.
    EXPECT_EQ (std::get<KWeightingFilter> (bank.getForm()).channelCount, 2);

    bank.release();
    // The type is valid here, so the refusal comes from the release: there is no rate or channel
    // count left to design for.
    EXPECT_FALSE (bank.setWeighting (WEIGHTING_C));
    EXPECT_FALSE (bank.isPrepared());
}

TEST (SplCalibration, ReadsTheEntryOrFallsBack)
{
    // The returned var shares ownership of the object through its reference count, so the object
    // lives as long as the table entry and needs no delete.
    const auto entryWith = [] (const juce::var& value)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("spl", value);
        return juce::var (object);
    };
    auto* withoutSpl = new juce::DynamicObject();
    withoutSpl->setProperty ("name", "Cinema");

    // A finite number under "spl" is used, whether stored as a double or an integer. An object
    // without it, an empty var, a bare number and non-finite values all give 83.
    const struct { juce::var entry; double expected; } cases[] = {
        { entryWith (79.5), 79.5 },
        { entryWith (85), 85.0 },
        { juce::var (withoutSpl), 83.0 },
        { juce::var(), 83.0 },
        { juce::var (90.0), 83.0 },
        { entryWith (std::numeric_limits<double>::infinity()), 83.0 },
        { entryWith (std::numeric_limits<double>::quiet_NaN()), 83.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getSplCalibration (c.entry), c.expected) << juce::JSON::toString (c.entry);
}
