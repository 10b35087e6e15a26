/*
 * Checks the crossfade of two sample buffers against a plain per-sample formula, (1 - alpha) *
 * from + alpha * to. The tests take fresh inputs from one shared helper, run a block, then compare
 * both the written samples and the returned ratio, which is the weight reached at the block's end.
 * They cover a fixed ratio, a moving one, an empty block and output that overlaps an input.
 */
#include "zarnit_common/dsp/PluginRampProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct Buffers
{
    // The -99 prefill lies outside the range of both inputs at the sizes used here, so a sample
    // that is never written fails the comparison.
    std::vector<float> from, to, output;

    explicit Buffers (int count) : from ((size_t) count), to ((size_t) count), output ((size_t) count, -99.0f)
    {
        for (int k = 0; k < count; ++k)
        {
            // One input rises while the other falls, and they are equal at no whole k (they cross
            // at k = 17.33), so a wrong weight changes every sample.
            from[(size_t) k] = 0.25f * (float) k - 3.0f;
            to[(size_t) k] = 10.0f - 0.5f * (float) k;
        }
    }
};
} // namespace

TEST (PluginRampProcessor, ConstantRatioMixes)
{
    // With a step of 0 the target 0.9 plays no part: the ratio is only limited to [0, 1], so 1.5
    // mixes as 1 and -0.2 as 0.
    const struct { float ratio, alpha; } cases[] = { { 0.5f, 0.5f }, { 1.5f, 1.0f }, { -0.2f, 0.0f }, { 0.0f, 0.0f } };

    for (int count : { 1, 15, 16, 37 })
        for (const auto& c : cases)
        {
            Buffers b (count);
            EXPECT_EQ (PluginRampProcessor::crossfade (c.ratio, 0.9f, 0.0f, count, b.output.data(), b.from.data(), b.to.data()), c.alpha);
            for (size_t k = 0; k < (size_t) count; ++k)
                EXPECT_EQ (b.output[k], (1.0f - c.alpha) * b.from[k] + c.alpha * b.to[k]) << c.ratio << " sample " << k;
        }
}

// A ramp moves one step per sample, stops at the target and never leaves [0, 1].
TEST (PluginRampProcessor, RampReachesTheTargetAndStays)
{
    const struct { float ratio, target, step; int count; float result; } cases[] = {
        { 0.0f, 1.0f, 0.125f, 20, 1.0f },   // reaches the target after 8 samples
        { 0.0f, 1.0f, 0.125f, 7, 0.875f },  // still on the way
        { 1.0f, 0.25f, -0.25f, 9, 0.25f },  // downward
        { 0.5f, 2.0f, 0.25f, 5, 1.0f },     // a target beyond 1 is limited
        { 0.5f, -1.0f, -0.25f, 5, 0.0f },   // and below 0
    };

    for (const auto& c : cases)
    {
        Buffers b (c.count);
        const float result = PluginRampProcessor::crossfade (c.ratio, c.target, c.step, c.count, b.output.data(), b.from.data(), b.to.data());
        EXPECT_FLOAT_EQ (result, c.result) << c.ratio << " -> " << c.target;

        for (int k = 0; k < c.count; ++k)
        {
            // The first sample already has one step applied: from 0 by 0.125, sample 0 mixes at
            // 0.125 and sample 7 reaches 1.
            const float raw = c.ratio + (float) (k + 1) * c.step;
            // The step's sign decides which side of the target is the limit; the clamp then
            // handles targets outside [0, 1].
            const float alpha = std::clamp (c.step > 0 ? std::min (raw, c.target) : std::max (raw, c.target), 0.0f, 1.0f);
            EXPECT_EQ (b.output[(size_t) k], (1.0f - alpha) * b.from[(size_t) k] + alpha * b.to[(size_t) k]) << "sample " << k;
        }
    }
}

TEST (PluginRampProcessor, EmptyBlockWritesNothing)
{
    float output = -1.0f, from = 1.0f, to = 2.0f;
    EXPECT_EQ (PluginRampProcessor::crossfade (0.3f, 1.0f, 0.1f, 0, &output, &from, &to), 0.3f);
    // Even with no samples the returned ratio is limited, but not stepped.
    EXPECT_EQ (PluginRampProcessor::crossfade (1.7f, 1.0f, 0.0f, 0, &output, &from, &to), 1.0f);
    EXPECT_EQ (output, -1.0f);
}

// Writing over one of the inputs, or with overlapping buffers, gives the separate-buffer result.
TEST (PluginRampProcessor, InPlaceGivesTheSameResult)
{
    constexpr int count = 40;
    // At 0.03 the ramp from 0.2 needs about 20 of the 40 samples to reach 0.8, so both the moving
    // and the settled part run in place.
    for (float step : { 0.0f, 0.03f })
    {
        Buffers reference (count);
        PluginRampProcessor::crossfade (0.2f, 0.8f, step, count, reference.output.data(), reference.from.data(), reference.to.data());

        Buffers overFrom (count);
        PluginRampProcessor::crossfade (0.2f, 0.8f, step, count, overFrom.from.data(), overFrom.from.data(), overFrom.to.data());
        EXPECT_EQ (overFrom.from, reference.output) << step;

        Buffers overTo (count);
        PluginRampProcessor::crossfade (0.2f, 0.8f, step, count, overTo.to.data(), overTo.from.data(), overTo.to.data());
        EXPECT_EQ (overTo.to, reference.output) << step;
    }

    // Output shifted one sample behind its input: every sample still reads the input before it is
    // overwritten.
    std::vector<float> shared (33);
    for (size_t k = 0; k < shared.size(); ++k)
        shared[k] = (float) k;
    const std::vector<float> to (32, 100.0f);
    // Computed before the call, which overwrites shared; sample 0 is 0.75 * 1 + 0.25 * 100 =
    // 25.75.
    std::vector<float> expected (32);
    for (size_t k = 0; k < 32; ++k)
        expected[k] = 0.75f * shared[k + 1] + 0.25f * to[k];

    PluginRampProcessor::crossfade (0.25f, 0.0f, 0.0f, 32, shared.data(), shared.data() + 1, to.data());
    EXPECT_EQ (std::vector<float> (shared.begin(), shared.begin() + 32), expected);
}
