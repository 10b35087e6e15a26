/*
 * Spreads histogram counts over the display buckets in proportion to overlap, then scales the
 * result into bar rows whose shape depends on the channel kind. The two steps are separate so that
 * a caller can derive the normaliser from resampled values before making rows.
 */
#include "zarnit_loudness/visualisation/LoudnessHistogramBars.h"

#include <algorithm>
#include <cmath>
#include <limits>

void resampleHistogram (const std::vector<float>& counts, int firstBucket, float firstValue, float bucketsPerDb, float min,
                        float max, int displayBuckets, std::vector<float>& values)
{
    values.clear();
    // Counts without a positive entry leave values empty rather than filled with zeros, and
    // makeHistogramRows then produces no rows.
    if (counts.empty() || displayBuckets <= 0 || std::none_of (counts.begin(), counts.end(), [] (float c) { return c > 0.0f; }))
        return;
    const auto a = (int) ((min - firstValue) * bucketsPerDb);
    const auto b = (int) ((max - firstValue) * bucketsPerDb);
    // Both end buckets are included, hence the + 1. Source buckets 100 to 103 on two display
    // buckets give 2 source buckets each; on eight they give 0.5, so each display bucket receives
    // half a count.
    const double m = (double) (b - a + 1) / displayBuckets;
    values.resize ((size_t) displayBuckets, 0.0f);
    const int first = firstBucket, last = firstBucket + (int) counts.size() - 1;
    for (int j = 0; j < displayBuckets; ++j)
    {
        const double t = a + j * m, end = t + m;
        double sum = 0.0;
        // The loop is clamped to the stored buckets, which keeps k - first a valid index when the
        // range reaches past them. The factor is the length of bucket k lying inside [t, end).
        for (int k = std::max ((int) std::floor (t), first); k <= std::min ((int) std::ceil (end) - 1, last); ++k)
            sum += (double) counts[(size_t) (k - first)] * std::max (0.0, std::min ((double) k + 1.0, end) - std::max ((double) k, t));
        values[(size_t) j] = (float) sum;
    }
}

void makeHistogramRows (const std::vector<float>& values, float normaliser, int channelKind, bool delta, float zeroPosition,
                        std::vector<float>& rows)
{
    const auto n = values.size();
    rows.resize (n * 4);
    // Returning 0 past the end lets the neighbour test below ask for j + 1 on the last bucket. A
    // normaliser of 0 also gives 0, which avoids the division.
    const auto valueAt = [&] (size_t j)
    {
        const float v = j < n ? values[j] : 0.0f;
        return std::isfinite (v) && normaliser > 0.0f ? v / normaliser : 0.0f;
    };
    const float none = -std::numeric_limits<float>::infinity();
    for (size_t j = 0; j < n; ++j)
    {
        const float b = valueAt (j);
        // An empty bucket beside a bar gets a zero-height bar on the baseline; one without such a
        // neighbour stays at minus infinity.
        const bool nextToBar = (j > 0 && valueAt (j - 1) > 0.0f) || valueAt (j + 1) > 0.0f;
        float top = none, bottom = none, hasBottom = 1.0f;
        if (b > 0.0f)
        {
            // For b = 0.25, kind 1 spans 0.75 to 2, kind 2 spans -1 to 0.25, and the centred kind
            // spans 0.375 to 0.625. The values 2 and -1 lie beyond the 0 to 1 strip.
            if (channelKind == 1)
                top = 2.0f, bottom = 1.0f - b;
            else if (channelKind == 2)
                top = b, bottom = -1.0f;
            else
                top = (b + 1.0f) / 2.0f, bottom = (1.0f - b) / 2.0f;
        }
        else if (nextToBar)
        {
            const float edge = channelKind == 1 ? 1.0f : channelKind == 2 ? 0.0f : 0.5f;
            top = bottom = edge;
        }
        if (delta && channelKind == 2 && b > 0.0f)
        {
            bottom = zeroPosition;
            hasBottom = 0.0f;
        }
        float* row = rows.data() + j * 4;
        row[0] = (float) j;
        row[1] = top;
        row[2] = bottom;
        row[3] = hasBottom;
    }
}
