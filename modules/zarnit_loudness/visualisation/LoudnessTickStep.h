#pragma once

#include <vector>

// Where the labels of one axis go: their strip's length along the axis and whether they run
// along the bottom band (spacing by label width) or down the right column (spacing by row).
struct LoudnessAxisLabelRun
{
    float length;
    bool bottom;
};

// The label step of a value range: the first of 0.1, 0.5, 1, 2, 3, 6, 12, 18, 24, 30, 36, 48, 60
// for which the labels that fit every run cover the range; 60 beyond; -inf without runs.
// bottomSpacing: 1.5 x (width of " -140.00 " + 6); rowSpacing: the label row height.
float computeTickStep (float lo, float hi, const std::vector<LoudnessAxisLabelRun>& runs, float bottomSpacing,
                       float rowSpacing);
