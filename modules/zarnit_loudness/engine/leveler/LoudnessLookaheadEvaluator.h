#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The look-ahead mode evaluator: turns the loudness of the coming (or, with a negative offset,
// the past) sub-blocks into the single value the gain computer and the guard use.
// Modes: 0 OFF, 1 Offset, 2 Avg, 3 Peak, 4 Floor, 5 Percentile, 6 Trimmed Mean,
// 7 Weighted Average, 8 Trend.
namespace Corvalen
{
    constexpr int LOOKAHEAD_MODE_OFFSET = 1;
    constexpr int LOOKAHEAD_MODE_PEAK = 3;
    constexpr int LOOKAHEAD_MODE_FLOOR = 4;

    // Band factor (one-sided 95 % normal quantile) and change limit (dB) of the predictions.
    constexpr float lookaheadBandFactor = 1.6448536f;
    constexpr float lookaheadChangeLimitDb = 12.0f;

    // Evaluates `mode` over the window k = 0, s, 2s, ..., offset (s the sign of offset) of
    // `values` (float operator() (int k) const; -infinity where nothing was measured). `scratch`
    // is the sort buffer; reserve |offset| + 1 values up front to keep the audio thread free of
    // allocation. Returns whether either result is finite.
    template <typename ValueSource>
    bool evaluateLookaheadMode (int mode, int offset, const ValueSource& values, std::vector<float>& scratch,
                                float& first, float& second);

    // The evaluator's pair as one value: Peak takes the larger, Floor the smaller, every other
    // mode the first.
    float combineLookaheadResults (int mode, float first, float second);

    // Timeline block read by a scan at window position k: never before the stream's first block
    // for a negative offset, wrapped on a ring, clamped on a file timeline. -1 without blocks.
    int getLookaheadScanIndex (long long base, int k, int offset, long long timeBase, int blockCount, bool cycling);

    // Low-latency prediction over `virtualBlocks` blocks: `predict` is float operator() (int
    // horizonBlocks) const giving the trend prediction; non-finite predictions fall back to
    // `value`. Returns `value` unchanged when it is not finite, the mode is 0 or there are no
    // virtual blocks.
    template <typename Predictor>
    float predictLookahead (int mode, int virtualBlocks, float value, const Predictor& predict,
                            std::vector<float>& scratch);

    // The guard's prediction: -infinity for any but the current loudness type; otherwise as
    // predictLookahead, also returning `value` when the fast guard window is not positive.
    template <typename Predictor>
    float predictGuardLookahead (bool isCurrentType, float fastGuardWindowMs, int mode, int virtualBlocks, float value,
                                 const Predictor& predict, std::vector<float>& scratch);

    // Horizon of the record rings: ceil((budget + attack budget) / block size) + 1, 1 without
    // any budget.
    int getLookaheadBlockCount (uint32_t lookaheadBudget, int attackBudgetSamples, int blockSize);

    // Blocks of look-ahead a window of windowMs uses at lookaheadPercent; 0 without a budget.
    int getLookaheadBlocks (double sampleRate, int blockSize, uint32_t lookaheadBudget, float windowMs,
                            float lookaheadPercent);

    namespace detail
    {
        // Mean of sorted[from .. to] with the indices clamped into the vector.
        float meanOfRange (const std::vector<float>& sorted, long from, long to);
    }
}

template <typename ValueSource>
bool Corvalen::evaluateLookaheadMode (int mode, int offset, const ValueSource& values, std::vector<float>& scratch,
                                      float& first, float& second)
{
    const float minusInf = -std::numeric_limits<float>::infinity();
    const int s = offset < 0 ? -1 : 1;
    const int count = std::abs (offset) + 1;
    const auto at = [&] (int j) { return values (j * s); };

    first = second = minusInf;
    switch (mode)
    {
        case 1:
            first = second = values (offset);
            break;
        case 2:
        {
            double sum = 0.0;
            int n = 0;
            for (int j = 0; j < count; ++j)
                if (const float v = at (j); std::isfinite (v))
                {
                    sum += v;
                    ++n;
                }
            first = second = n > 0 ? static_cast<float> (sum / n) : minusInf;
            break;
        }
        case 3:
        case 4:
        {
            float lowest = std::numeric_limits<float>::infinity();
            float highest = minusInf;
            for (int j = 0; j < count; ++j)
                if (const float v = at (j); std::isfinite (v))
                {
                    lowest = std::min (lowest, v);
                    highest = std::max (highest, v);
                }
            if (mode == 3)
            {
                first = highest;
                second = values (0);
            }
            else
            {
                first = values (0);
                second = std::isfinite (lowest) ? lowest : minusInf;
            }
            break;
        }
        case 5:
        case 6:
        {
            scratch.clear();
            for (int j = 0; j < count; ++j)
                if (const float v = at (j); std::isfinite (v))
                    scratch.push_back (v);
            if (scratch.empty())
                break;
            std::sort (scratch.begin(), scratch.end());
            const long n = static_cast<long> (scratch.size());
            if (mode == 5)
            {
                const auto r = [n] (double fraction) { return std::lround (static_cast<double> (n - 1) * fraction); };
                first = detail::meanOfRange (scratch, r (0.8), r (0.95));
                second = detail::meanOfRange (scratch, r (0.05), r (0.2));
            }
            else
            {
                const long trim = std::min (static_cast<long> (std::floor (static_cast<double> (n) * 0.1)), (n - 1) / 2);
                first = second = detail::meanOfRange (scratch, trim, n - trim - 1);
            }
            break;
        }
        case 7:
        {
            double weighted = 0.0, weights = 0.0;
            for (int j = 0; j < count; ++j)
                if (const float v = at (j); std::isfinite (v))
                {
                    const double w = offset >= 0 ? j + 1 : count - j;
                    weighted += w * v;
                    weights += w;
                }
            first = second = weights > 0.0 ? static_cast<float> (weighted / weights) : minusInf;
            break;
        }
        case 8:
        {
            double n = 0.0, sk = 0.0, sv = 0.0, skk = 0.0, skv = 0.0;
            float lowest = std::numeric_limits<float>::infinity();
            float highest = minusInf;
            for (int j = 0; j < count; ++j)
                if (const float v = at (j); std::isfinite (v))
                {
                    const double k = static_cast<double> (j * s);
                    n += 1.0;
                    sk += k;
                    sv += v;
                    skk += k * k;
                    skv += k * v;
                    lowest = std::min (lowest, v);
                    highest = std::max (highest, v);
                }
            if (n == 0.0)
                break;
            if (n == 1.0)
                first = static_cast<float> (sv);
            else
            {
                const double denominator = n * skk - sk * sk;
                if (std::abs (denominator) < 1e-12)
                    first = static_cast<float> (sv / n);
                else
                {
                    const double slope = (n * skv - sk * sv) / denominator;
                    const double intercept = (sv - slope * sk) / n;
                    first = std::clamp (static_cast<float> (intercept + slope * offset), lowest, highest);
                }
            }
            second = first;
            break;
        }
        default:
            first = second = values (0);
            break;
    }
    return std::isfinite (first) || std::isfinite (second);
}

template <typename Predictor>
float Corvalen::predictLookahead (int mode, int virtualBlocks, float value, const Predictor& predict,
                                  std::vector<float>& scratch)
{
    if (! std::isfinite (value) || mode == 0 || virtualBlocks <= 0)
        return value;
    const auto predicted = [&] (int k)
    {
        const float p = predict (std::max (k + 1, 1));
        return std::isfinite (p) ? p : value;
    };
    float first = value, second = value;
    evaluateLookaheadMode (mode, virtualBlocks, predicted, scratch, first, second);
    return combineLookaheadResults (mode, first, second);
}

template <typename Predictor>
float Corvalen::predictGuardLookahead (bool isCurrentType, float fastGuardWindowMs, int mode, int virtualBlocks,
                                       float value, const Predictor& predict, std::vector<float>& scratch)
{
    if (! isCurrentType)
        return -std::numeric_limits<float>::infinity();
    if (! (fastGuardWindowMs > 0.0f))
        return value;
    return predictLookahead (mode, virtualBlocks, value, predict, scratch);
}
