/*
 * Sizes the look-ahead in blocks, maps scan positions to timeline blocks and reduces a pair of
 * results to one value. The header's templates do the scanning; predictLookahead combines the pair
 * last.
 */
#include "zarnit_loudness/engine/leveler/LoudnessLookaheadEvaluator.h"

namespace Corvalen
{
float detail::meanOfRange (const std::vector<float>& sorted, long from, long to)
{
    // Needs a non-empty vector, since clamp requires low <= high; the evaluator leaves before this
    // call when no value was finite.
    const long last = static_cast<long> (sorted.size()) - 1;
    from = std::clamp (from, 0L, last);
    to = std::clamp (to, 0L, last);
    double sum = 0.0;
    for (long i = from; i <= to; ++i)
        sum += sorted[static_cast<size_t> (i)];
    return to >= from ? static_cast<float> (sum / static_cast<double> (to - from + 1))
                      : -std::numeric_limits<float>::infinity();
}

float combineLookaheadResults (int mode, float first, float second)
{
    if (mode == LOOKAHEAD_MODE_PEAK)
        return std::max (first, second);
    if (mode == LOOKAHEAD_MODE_FLOOR)
        return std::min (first, second);
    // Percentile is the one mode here whose two values can differ; its upper band, held in first,
    // wins.
    return first;
}

int getLookaheadScanIndex (long long base, int k, int offset, long long timeBase, int blockCount, bool cycling)
{
    if (blockCount < 1)
        return -1;
    long long index = base + k;
    // With base 100, timeBase 3 and offset -8, position k = -5 reads block 97 instead of 95.
    if (offset < 0 && timeBase < -static_cast<long long> (offset))
        index = std::max (index, base - timeBase);
    if (cycling)
    {
        const long long wrapped = index % blockCount;
        return static_cast<int> (wrapped < 0 ? wrapped + blockCount : wrapped);
    }
    return static_cast<int> (std::clamp<long long> (index, 0, blockCount - 1));
}

int getLookaheadBlockCount (uint32_t lookaheadBudget, int attackBudgetSamples, int blockSize)
{
    const long long total = static_cast<long long> (lookaheadBudget) + std::max (attackBudgetSamples, 0);
    if (total == 0 || blockSize <= 0)
        return 1;
    // Rounds up, then adds one: 1000 samples in blocks of 512 give 2 + 1 = 3.
    return static_cast<int> ((total + blockSize - 1) / blockSize) + 1;
}

int getLookaheadBlocks (double sampleRate, int blockSize, uint32_t lookaheadBudget, float windowMs,
                        float lookaheadPercent)
{
    if (! (sampleRate > 0.0) || blockSize <= 0 || lookaheadBudget == 0)
        return 0;
    const double samples = std::ceil (sampleRate / 1000.0 * windowMs * lookaheadPercent * 0.01);
    if (! (samples > 0.0))
        return 0;
    // Capped before the cast, which is undefined beyond int range. Partial blocks are dropped:
    // 9600 samples in blocks of 512 give 18.
    return static_cast<int> (std::min (samples, 2147483647.0)) / blockSize;
}
}
