#pragma once

#include "zarnit_loudness/visualisation/LoudnessAxisRanges.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// The windows the leveler works with, for one channel: the learned source window (only in the
// tolerance modes that learn it), the target window, and their knee points (the knee width is
// always 0, so the points are the window's ends).
struct LoudnessThresholdRangeRecord
{
    float kneeWidth = 0.0f;
    float sourceLower = 0.0f, sourceUpper = 0.0f;       // (+inf, -inf): none
    float sourceMin = 0.0f, sourceMax = 0.0f;
    std::array<float, 4> sourceKnees {};
    float targetLower = 0.0f, targetUpper = 0.0f;
    float targetMin = 0.0f, targetMax = 0.0f;
    std::array<float, 4> targetKnees {};
};

// toleranceMode 1 and 2 take the channel's learned (centre, width), or the all-channel one when
// the channel's is not finite; any other mode has no source window.
LoudnessThresholdRangeRecord makeThresholdRangeRecord (int toleranceMode, std::pair<float, float> channelWindow,
                                                        std::pair<float, float> overallWindow, float target, float tolerance);

// What the thresholds a panel shows span (the auto ranges take it in), from the parameters the
// threshold bands follow. The source panel also takes in each channel's source window.
struct LoudnessThresholdExtentInputs
{
    int dynamicsType = 0, lowLevelType = 0, sidechainMode = 0;
    bool peakKind = false;
    float thresholdLufs = 0, thresholdDbfs = 0;
    float target = 0, tolerance = 0, secondary = 0, secondaryTolerance = 0;
    float lowLevelThreshold = 0, lowLevelKnee = 0, sidechainThreshold = 0, sidechainKnee = 0;
    LoudnessRange sourceWindows = emptyLoudnessRange();   // the union of the channels' source windows
    float sourceMinimum = 0, sourceMaximum = 0;           // the source parameter window (LUFS or dBFS)
};
bool isSecondaryRangeActive (int sidechainMode, int lowLevelType);
LoudnessRange thresholdExtent (const LoudnessThresholdExtentInputs& in, int measurementType);
// The parameter window of auto ranges outside loudness views: the source window and the target
// ranges together.
LoudnessRange parameterExtent (const LoudnessThresholdExtentInputs& in);

// The band drawn under a strip's bars or trace: values (lower, upper) and an ARGB colour.
struct LoudnessToleranceZone
{
    bool on = false;
    float lower = 0.0f, upper = 0.0f;
    juce::Colour colour;
};

struct LoudnessToleranceZoneInputs
{
    int dynamicsType = 0, toleranceMode = 0;
    bool delta = false;
    int measurementType = 0;                      // whose strip
    float windowLower = 0.0f, windowUpper = 0.0f; // target (or secondary) window
    LoudnessThresholdRangeRecord record;
    float bandGain = 0.0f;                        // the channel's guard record: its lower gain (dB)
    bool bandFlag = false;                        // and its third flag (the low-level stage acts)
    std::array<juce::Colour, 4> colours;          // source, normal, target, output
};

// The zone of a strip: on source strips the window of source levels the leveler maps into the
// target window (the learned source window in tolerance modes 1 and 2, the target window moved
// back by the channel's gain in mode 0), on target and output strips the target window itself.
// None outside dynamics type 0, in delta views, or for windows that are not finite.
LoudnessToleranceZone computeToleranceZone (const LoudnessToleranceZoneInputs& in);
