#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// The limiter's look-ahead check. The limiter acts on the gain in dB once per sub-block and
// channel, before the gain kernel: it looks at the peaks of the sub-blocks already metered but
// not yet levelled and settles the make-up, an immediate offset and a cap on the upward rate.

// The limiter's state for the channel being levelled. The per-channel step stores threshold,
// ceiling and gain and clears offset and rate before every check.
struct LoudnessLimiterRecord
{
    float threshold = 0.0f;      // dB
    float ceiling = 0.0f;        // dB
    float gain = 0.0f;           // applied gain before this sub-block, dB
    float offset = 0.0f;         // immediate gain change requested, dB
    float maximumGainRate = std::numeric_limits<float>::infinity(); // dB per sample; +inf = no cap
};

namespace Corvalen
{
    // Block index of a scan offset brought into 0 .. blockCount - 1: wrapped for a ring, clamped
    // for a file timeline. -1 when there are no blocks.
    int getLimiterBlockIndex (long long index, int blockCount, bool cycling);

    // The value the limiter reads from a record: the detector's (source) value without a
    // sidechain; with a sidechain the main input's own (normal) value for dBFS types, falling
    // back to the other column where the preferred one is infinite.
    float selectLimiterValue (float source, float normal, bool sidechainEnabled, bool dbfsType);

    // A span in samples as a block count: the integer part of span / block size, at least 1.
    int getLimiterScanBlocks (int spanSamples, int blockSize);

    // Raises `targetGain` by ceiling - threshold and sets the record's offset and maximum gain
    // rate. `values` is float operator() (int offset) const: the peak value (dB) `offset`
    // blocks ahead, -infinity where nothing was measured. `count` and `n` are block counts
    // (at least 1). Audio thread; keeps nothing between calls; does not allocate.
    template <typename ValueSource>
    void checkLimiterLookahead (LoudnessLimiterRecord& limiter, float& targetGain, int blockSize, int count, int n,
                                bool dbfsType, const ValueSource& values)
    {
        targetGain += limiter.ceiling - limiter.threshold;
        count = std::max (count, 1);
        n = std::max (n, 1);
        const int samplesPerBlock = std::max (blockSize, 1);

        for (int i = 0; i < count; ++i)
        {
            // Sliding maximum over offsets i .. n + i; unmeasured blocks (and NaN) never move it.
            float f = -std::numeric_limits<float>::infinity();
            for (int k = i; k <= n + i; ++k)
            {
                const float v = values (k);
                if (v > f)
                    f = v;
            }

            const float m = (limiter.ceiling - 0.01f) - (f + limiter.gain);
            if (dbfsType && i == 0 && m < -0.01f)
            {
                // The nearest blocks pass the ceiling already: drop by the excess and hold.
                limiter.offset = std::min (m, limiter.offset);
                if (limiter.maximumGainRate > 0.0f)
                    limiter.maximumGainRate = 0.0f;
                return;
            }
            const float h = static_cast<float> (std::max (i, 1) * samplesPerBlock);
            const float r = m / h;
            if (r < limiter.maximumGainRate)
                limiter.maximumGainRate = r;
        }
    }
}
