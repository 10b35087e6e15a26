/*
 * Maps block offsets and sample spans onto block indices and counts, and picks which of two level
 * values the limiter reads.
 */
#include "zarnit_loudness/engine/leveler/LoudnessLimiterLookahead.h"

namespace Corvalen
{
int getLimiterBlockIndex (long long index, int blockCount, bool cycling)
{
    if (blockCount < 1)
        return -1;
    if (cycling)
    {
        // The remainder keeps the sign of index: -1 with 8 blocks gives -1, then 7.
        const long long wrapped = index % blockCount;
        return static_cast<int> (wrapped < 0 ? wrapped + blockCount : wrapped);
    }
    return static_cast<int> (std::clamp<long long> (index, 0, blockCount - 1));
}

float selectLimiterValue (float source, float normal, bool sidechainEnabled, bool dbfsType)
{
    if (! sidechainEnabled)
        return source;
    // Infinity of either sign triggers the fallback; NaN is passed on.
    if (dbfsType)
        return std::isinf (normal) ? source : normal;
    return std::isinf (source) ? normal : source;
}

int getLimiterScanBlocks (int spanSamples, int blockSize)
{
    if (blockSize <= 0)
        return 1;
    return std::max (spanSamples / blockSize, 1);
}
}
