/*
 * Picks the axis label step by taking the label capacity of the tightest run and walking a fixed
 * list from fine to coarse.
 */
#include "zarnit_loudness/visualisation/LoudnessTickStep.h"

#include <algorithm>
#include <cmath>
#include <limits>

float computeTickStep (float lo, float hi, const std::vector<LoudnessAxisLabelRun>& runs, float bottomSpacing,
                       float rowSpacing)
{
    if (runs.empty())
        return -std::numeric_limits<float>::infinity();
    float fits = std::numeric_limits<float>::infinity();
    for (const auto& run : runs)
    {
        const float spacing = run.bottom ? bottomSpacing : rowSpacing;
        // A run of 200 at spacing 40 fits 5 labels, so a range of 60 gets step 12.
        fits = std::min (fits, std::max (1.0f, std::floor (run.length / spacing)));
    }
    static constexpr float steps[] = { 0.1f, 0.5f, 1.0f, 2.0f, 3.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 48.0f, 60.0f };
    for (float step : steps)
        if (fits >= (hi - lo) / step)
            return step;
    return 60.0f;
}
