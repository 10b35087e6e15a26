#include "zarnit_loudness/visualisation/LoudnessHistogramBars.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
TEST (LoudnessHistogramBars, ResamplingAndRows)
{
    std::vector<float> counts (100, 0.0f);
    counts[40] = 12.0f;   // one source bucket at -60 + 40 / 2 = -40 dB
    // 40 source buckets onto 10: four each, the filled one inside a single display bucket.
    std::vector<float> values, rows;
    resampleHistogram (counts, 0, -60.0f, 2.0f, -50.0f, -30.5f, 10, values);
    ASSERT_EQ (values.size(), 10u);
    const float largest = *std::max_element (values.begin(), values.end());
    EXPECT_GT (largest, 0.0f);
    makeHistogramRows (values, 1.1f * largest, 0, false, 0.0f, rows);
    int bars = 0;
    for (size_t j = 0; j < values.size(); ++j)
    {
        if (values[j] == largest)
        {
            EXPECT_NEAR (rows[j * 4 + 1] - rows[j * 4 + 2], 1.0f / 1.1f, 1e-6f) << "a single bar of 1 / 1.1 of the extent";
            ++bars;
        }
    }
    EXPECT_EQ (bars, 1);

    // Only the buckets the range reads, handed in from their first one: the same values.
    const std::vector<float> span (counts.begin() + 20, counts.begin() + 61);
    std::vector<float> fromSpan;
    resampleHistogram (span, 20, -60.0f, 2.0f, -50.0f, -30.5f, 10, fromSpan);
    EXPECT_EQ (fromSpan, values);

    resampleHistogram (std::vector<float> (100, 0.0f), 0, -60.0f, 2.0f, -50.0f, -30.0f, 10, values);
    EXPECT_TRUE (values.empty());
}
}
