/*
 * Runs each sample loop next to a plain scalar loop over the same input and compares the outputs
 * bit for bit, in float and in double. The inputs mix ordinary values with special ones, at
 * lengths from 0 to 101, so both whole registers and leftovers are met. The expected and actual
 * buffers are shared by the checks in turn. They are set back to the same start data before the
 * loops that also read their destination.
 */
#include "zarnit_common/dsp/PluginSampleLoops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

// Every loop gives bit for bit what its plain one-sample-at-a-time loop gives, for lengths around
// the register widths and for the samples that behave differently: NaN, infinities, signed zeros,
// denormals and the largest finite values.
namespace
{
template <typename Sample>
std::vector<Sample> awkwardSamples (size_t count, unsigned seed)
{
    using L = std::numeric_limits<Sample>;
    const Sample special[] = { L::quiet_NaN(), L::infinity(), -L::infinity(), Sample (0), -Sample (0), L::denorm_min(),
                               -L::min(), L::max(), -L::max(), Sample (1) };
    std::mt19937 rng (seed);
    std::uniform_real_distribution<Sample> value (Sample (-2), Sample (2));
    std::vector<Sample> v (count);
    // About one sample in five is a special value. The fixed seed makes a failure repeatable.
    for (auto& x : v)
        x = rng() % 5 == 0 ? special[rng() % std::size (special)] : value (rng);
    return v;
}

template <typename Sample>
bool sameBits (const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    // Comparing bytes lets a NaN match an identical NaN and tells 0 from -0, neither of which ==
    // would do. The empty case is taken first because data() may then be null, which memcmp
    // doesn't accept.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (Sample)) == 0);
}

template <typename Sample>
void checkEveryLoop()
{
    for (int count : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 48, 101 })
    {
        SCOPED_TRACE (testing::Message() << "count " << count);
        const auto n = (size_t) count;
        const auto in = awkwardSamples<Sample> (n, 3u + (unsigned) count);
        const auto start = awkwardSamples<Sample> (n, 7u + (unsigned) count);
        std::vector<float> gains (n);
        // Each gain comes from the next sample, wrapping at the end, so special gains mostly meet
        // unrelated samples. For one sample the index wraps to the sample itself.
        for (size_t i = 0; i < n; ++i)
            gains[i] = (float) in[(i + 1) % n] * 0.5f;
        const Sample gain = Sample (0.7), dry = Sample (0.25), wet = Sample (0.75);

        // Both buffers begin with the same non-trivial data, so an element the loop fails to write
        // would differ from the expected result.
        auto expected = start, actual = start;
        for (size_t i = 0; i < n; ++i)
            expected[i] = gain * in[i];
        PluginSampleLoops::scale (in.data(), actual.data(), gain, count);
        EXPECT_TRUE (sameBits (actual, expected)) << "scale";

        for (size_t i = 0; i < n; ++i)
            expected[i] = static_cast<Sample> (gains[i]) * in[i];
        PluginSampleLoops::multiply (gains.data(), in.data(), actual.data(), count);
        EXPECT_TRUE (sameBits (actual, expected)) << "multiply";

        // Mixing reads the destination as its wet input, so both sides need the same data again
        // after the previous loops have overwritten them.
        expected = actual = start;
        for (size_t i = 0; i < n; ++i)
            expected[i] = (dry * in[i] + wet * expected[i]) * gain;
        PluginSampleLoops::mix (in.data(), actual.data(), dry, wet, gain, count);
        EXPECT_TRUE (sameBits (actual, expected)) << "mix";

        expected = actual = start;
        for (size_t i = 0; i < n; ++i)
            expected[i] = expected[i] - in[i];
        PluginSampleLoops::subtract (in.data(), actual.data(), count);
        EXPECT_TRUE (sameBits (actual, expected)) << "subtract";

        // NaN fails the comparison just as the infinities do, so all three become zero. The
        // largest finite value passes, and -0 keeps its sign.
        for (size_t i = 0; i < n; ++i)
            expected[i] = std::abs (in[i]) <= std::numeric_limits<Sample>::max() ? in[i] : Sample (0);
        PluginSampleLoops::copyFinite (in.data(), actual.data(), count);
        EXPECT_TRUE (sameBits (actual, expected)) << "copyFinite";

        for (size_t i = 0; i < n; ++i)
        {
            // The finite test comes after the scaling: the largest finite value times 3 overflows
            // to infinity and is written as zero although the input was finite.
            const Sample x = in[i] * Sample (3);
            expected[i] = std::abs (x) <= std::numeric_limits<Sample>::max() ? x : Sample (0);
        }
        PluginSampleLoops::copyFiniteScaled (in.data(), actual.data(), Sample (3), count);
        EXPECT_TRUE (sameBits (actual, expected)) << "copyFiniteScaled";

        // The search starts from a given floor. With no samples, or none above it, a start of 1.5
        // comes back unchanged.
        for (const Sample from : { Sample (0), Sample (1.5) })
        {
            Sample peak = from;
            // std::max (peak, x) returns its first argument when x is NaN, so NaN samples are
            // skipped here, while an infinity becomes the peak.
            for (size_t i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (in[i]));
            const Sample found = PluginSampleLoops::peak (in.data(), count, from);
            EXPECT_EQ (std::memcmp (&found, &peak, sizeof peak), 0) << "peak from " << from;
        }
    }
}
} // namespace

TEST (PluginSampleLoops, EveryLoopEqualsItsPlainLoop)
{
    checkEveryLoop<float>();
    checkEveryLoop<double>();
}
