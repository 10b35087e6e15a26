#pragma once

#include <cmath>
#include <limits>

// One axis range as the visualisation shows it: the target after hysteresis and the displayed,
// time-smoothed pair. Both start unbounded (-inf, +inf).
struct LoudnessRangePair
{
    float targetMin = -std::numeric_limits<float>::infinity(), targetMax = std::numeric_limits<float>::infinity();
    float shownMin = -std::numeric_limits<float>::infinity(), shownMax = std::numeric_limits<float>::infinity();
};

struct LoudnessRangeSmoothingInputs
{
    bool autoRange = false;
    bool delta = false;            // delta ranges cap at 70, loudness ranges at 0
    bool firstFrame = true;        // no previous frame time: show the target at once
    bool frozen = false;           // a threshold is dragged: the display holds still
    double secondsSincePrevious = 0.0;
    float tickStep = 0.0f;         // of the current target pair
};

// Moves a pair towards a new range (a, b): without auto at once and clamped; with auto through
// hysteresis by the tick step, then widening within about 30 ms and narrowing within 300 ms.
void smoothRange (LoudnessRangePair& pair, float a, float b, const LoudnessRangeSmoothingInputs& inputs);

// The histogram window of one panel made readable: widths under 3 grow to 3 around their middle,
// others gain 10 % at each end. Non-finite ranges pass unchanged.
void widenLoudnessRange (float& low, float& high);

// A delta range (target or output minus source) made symmetric around 0 with room for 3 LU.
void shapeDeltaRange (float& low, float& high);
