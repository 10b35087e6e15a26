#include "zarnit_loudness/visualisation/LoudnessHistogramBars.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
TEST (LoudnessHistogramBars, ResamplingAndRows)
{
    std::vector<int32_t> counts (100, 0);
    counts[40] = 12;   // one source bucket at -60 + 40 / 2 = -40 dB
    // 40 source buckets onto 10: four each, the filled one inside a single display bucket.
    const auto values = resampleHistogram (counts, -60.0f, 2.0f, -50.0f, -30.5f, 10);
    ASSERT_EQ (values.size(), 10u);
    const float largest = *std::max_element (values.begin(), values.end());
    EXPECT_GT (largest, 0.0f);
    const auto rows = makeHistogramRows (values, 1.1f * largest, 0, false, 0.0f);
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
    EXPECT_TRUE (resampleHistogram (std::vector<int32_t> (100, 0), -60.0f, 2.0f, -50.0f, -30.0f, 10).empty());
}
}
