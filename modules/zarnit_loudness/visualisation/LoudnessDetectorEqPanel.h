#pragma once

#include "zarnit_loudness/metering/DetectorEqState.h"

#include <juce_core/juce_core.h>

#include <vector>

// The detector-EQ side panel's data: the response of a display copy of the detector equaliser
// over frequency, one raster row of buckets around the 0 dB line, and the bucket read-outs.

// [10, max (11, 0.49 x rate)]; an unknown rate (not finite, or 0.49 x rate at most 10) ends at 21609 Hz.
std::pair<float, float> detectorEqFrequencyRange (double sampleRate);

// "detector eq: <frequency> => <gain> dB", the frequency in kHz with one decimal from 1000 Hz.
juce::String detectorEqReadOut (float frequency, float gainDb);

// Whether the panel is wanted: "showDetectorEQ", or a parameter of the detector EQ touched just now
// (float 155 to 160, int 50 to 52, bool 68 to 70).
bool isDetectorEqParameterContext (int kind, int index);

struct DetectorEqCurve
{
    std::vector<float> rows;                 // (index, top, bottom, has bottom) per bucket
    std::vector<float> frequencies, gains;   // per bucket; gains clamped to -48 ... 48
};

class LoudnessVisualizationComponentDetectorEQFeature
{
public:
    static constexpr float displayRangeDb = 48.0f;

    // The response at the bucket centres over the frequency range on the axis scale
    // (fftScaleTypeV2). Prepares the display state when the rate changed; false (nothing
    // computed) for a rate that is not positive.
    bool computeCurve (double sampleRate, const DetectorEqSettings& settings, int scaleType, int buckets, DetectorEqCurve& curve);

private:
    DetectorEqState state;
    double preparedRate = 0.0;
    bool prepared = false;
};
