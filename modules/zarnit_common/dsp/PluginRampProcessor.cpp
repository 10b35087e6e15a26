/*
 * Mixes two signals with a ratio that either moves per sample or stays fixed. The sign of step
 * picks the limit handed to ramp, a minimum for rising and a maximum for falling ratios; otherwise
 * one clamped ratio serves the whole block, through a vectorisable loop when the buffers are
 * separate.
 */
#include "zarnit_common/dsp/PluginRampProcessor.h"

#include <algorithm>

namespace
{
inline float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }

inline float mix (float alpha, float from, float to) noexcept { return (1.0f - alpha) * from + alpha * to; }

// Ranges that merely touch do not overlap.
bool overlaps (const float* a, const float* b, int count) noexcept
{
    return a < b + count && b < a + count;
}

// Separate buffers let the compiler vectorise the constant mix.
void mixConstant (float alpha, int count, float* __restrict output, const float* __restrict from, const float* __restrict to) noexcept
{
    for (int k = 0; k < count; ++k)
        output[k] = mix (alpha, from[k], to[k]);
}

template <typename Limit>
float ramp (float ratio, float step, int count, float* output, const float* from, const float* to, Limit limit) noexcept
{
    float alpha = ratio;
    int k = 0;

    for (; k + 4 <= count; k += 4)
    {
        // Each ratio is computed from the start rather than from its predecessor, so rounding does
        // not accumulate and the four are independent. With ratio 0.2, step 0.25 and target 0.5
        // they are 0.45, 0.5, 0.5, 0.5.
        const float a0 = clamp01 (limit (ratio + (float) (k + 1) * step));
        const float a1 = clamp01 (limit (ratio + (float) (k + 2) * step));
        const float a2 = clamp01 (limit (ratio + (float) (k + 3) * step));
        const float a3 = clamp01 (limit (ratio + (float) (k + 4) * step));
        output[k] = mix (a0, from[k], to[k]);
        output[k + 1] = mix (a1, from[k + 1], to[k + 1]);
        output[k + 2] = mix (a2, from[k + 2], to[k + 2]);
        output[k + 3] = mix (a3, from[k + 3], to[k + 3]);
        alpha = a3;
    }

    // The last 0 to 3 samples, by the same formula.
    for (; k < count; ++k)
    {
        alpha = clamp01 (limit (ratio + (float) (k + 1) * step));
        output[k] = mix (alpha, from[k], to[k]);
    }

    return alpha;
}
} // namespace

float PluginRampProcessor::crossfade (float ratio, float targetRatio, float step, int count, float* output, const float* from, const float* to) noexcept
{
    // A ratio already beyond the target jumps to it on the first sample: 0.8 with step 0.1 and
    // target 0.5 gives 0.5.
    if (step > 0.0f)
        return ramp (ratio, step, count, output, from, to, [targetRatio] (float a) { return std::min (a, targetRatio); });

    if (step < 0.0f)
        return ramp (ratio, step, count, output, from, to, [targetRatio] (float a) { return std::max (a, targetRatio); });

    const float alpha = clamp01 (ratio);

    if (count < 1)
        return alpha;

    // In-place use (output equal to from or to) is element-wise and safe; only a shifted overlap
    // needs the plain loop.
    const bool separate = ! overlaps (output, from, count) && ! overlaps (output, to, count) && ! overlaps (from, to, count);

    // Equal pointers count as overlapping, so in-place calls take the plain loop too;
    // mixConstant's __restrict rules them out.
    if (separate)
        mixConstant (alpha, count, output, from, to);
    else
        for (int k = 0; k < count; ++k)
            output[k] = mix (alpha, from[k], to[k]);

    return alpha;
}
