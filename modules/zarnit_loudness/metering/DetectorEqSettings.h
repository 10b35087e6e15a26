#pragma once

// The detector EQ's controls, as the detector-EQ parameters hold them. Frequencies in Hz, gains
// and trim in dB, mix 0..1 (dry to wet); slopes are slope choices (see getFilterOrderForSlope).
struct DetectorEqSettings
{
    // Mid-band shapes.
    enum Shape : int
    {
        bell = 0,
        lowShelf = 1,
        highShelf = 2,
        bandPass = 3
    };

    bool lowPassEnabled = false;
    bool midBandEnabled = false;
    bool highPassEnabled = false;
    float lowPassFreq = 20000.0f;
    float midBandFreq = 1000.0f;
    float highPassFreq = 90.0f;
    int lowPassSlope = 1;
    int highPassSlope = 1;
    int midBandShape = bell;
    float midBandGain = 0.0f;
    float midBandQ = 0.707f;
    float trim = 0.0f;
    float mix = 1.0f;
};
