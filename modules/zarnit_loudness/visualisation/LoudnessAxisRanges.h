#pragma once

#include "zarnit_loudness/visualisation/LoudnessRangeSmoothing.h"

#include <array>
#include <functional>
#include <limits>
#include <utility>

// The value ranges of the visualisation's axes, once per frame: each panel's own range (from its
// histograms, or from the parameters), then each axis as the union of the panels it covers, both
// smoothed over time. Index = measurement type; axis 1 (normal) is the shared axis.

using LoudnessRange = std::pair<float, float>;   // (min, max); (+inf, -inf) is empty

inline LoudnessRange emptyLoudnessRange()
{
    return { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
}
// The range grown to take in another one (an empty or non-finite one adds nothing).
LoudnessRange unionOf (LoudnessRange a, LoudnessRange b);

// Row = axis, column = measurement type whose panel range the axis takes in; from the raw layout
// modes, and, when thresholds are shown, every axis its own panel and the shared one source and
// target.
using LoudnessAxisCoverage = std::array<std::array<bool, 4>, 4>;
LoudnessAxisCoverage computeAxisCoverage (int sourceMode, int targetMode, int outputMode, bool thresholdsShown);

struct LoudnessAxisRangeInputs
{
    bool autoRange = false;
    int rasterType = 0;                    // 1, 3, 5 loudness views; 2, 4, 6 delta views; 3..6 histories
    int sourceMode = 0, targetMode = 0, outputMode = 0;   // raw layout modes
    std::array<bool, 4> panelShown {};     // which panels the layout draws
    bool thresholdsShown = false;
    // Percentile windows over all channels, per measurement type: of the loudness histograms, of
    // the delta histograms, and of the sidechain's (empty when its trace is not drawn).
    std::array<LoudnessRange, 4> percentiles { emptyLoudnessRange(), emptyLoudnessRange(), emptyLoudnessRange(), emptyLoudnessRange() };
    std::array<LoudnessRange, 4> deltaPercentiles { emptyLoudnessRange(), emptyLoudnessRange(), emptyLoudnessRange(), emptyLoudnessRange() };
    LoudnessRange companionPercentiles = emptyLoudnessRange();
    // What the shown thresholds of each panel span (empty: nothing to take in).
    std::array<LoudnessRange, 4> thresholdExtents { emptyLoudnessRange(), emptyLoudnessRange(), emptyLoudnessRange(), emptyLoudnessRange() };
    // Auto ranges outside loudness views with thresholds shown: the parameter window of the source
    // (its minimum and maximum) and the target ranges, for every panel.
    LoudnessRange parameterExtent = emptyLoudnessRange();
    float loudnessMin = -60.0f, loudnessMax = 0.0f, deltaMin = -10.0f, deltaMax = 10.0f;
    bool frozen = false;                   // a threshold is dragged: displayed ranges hold still
};

struct LoudnessAxisRangeState
{
    std::array<LoudnessRangePair, 4> panelLoudness, panelDelta, axisLoudness, axisDelta;
    double previousMs = -1.0;              // none yet
};

// One frame's update at the engine's clock nowMs. tickStep gives the label step of a range, which
// the hysteresis of auto ranges uses.
void updateAxisRanges (LoudnessAxisRangeState& state, const LoudnessAxisRangeInputs& inputs, double nowMs,
                       const std::function<float (float, float)>& tickStep);
