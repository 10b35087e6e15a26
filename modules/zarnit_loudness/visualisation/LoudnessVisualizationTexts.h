#pragma once

#include <juce_core/juce_core.h>

// The status and statistics texts the visualisation shows above its panels (pure).
struct LoudnessStatusInputs
{
    int outputType = 0;
    bool bypass = false;
    bool vibeCheck = false;
    float vibeCheckPhase = 0.0f;      // negative during the attack phase
    int detectorEqMonitorMode = 0;
    int sidechainMode = 0;
};

// "bypassed", "delta", the vibe-check phase and the detector-EQ monitor, each when it applies.
juce::StringArray makeStatusLines (const LoudnessStatusInputs& inputs);

struct LoudnessParameterStatisticsInputs
{
    int contextIndex = -1;            // float parameter of an active context
    bool dbfsKind = false;            // the current loudness type is a peak or true-peak type
    float sourceMinLufs = 0, sourceMaxLufs = 0, sourceMinDbfs = 0, sourceMaxDbfs = 0;
    float targetLoudness = 0, targetTolerance = 0;
    float thresholdLufs = 0, thresholdDbfs = 0;
};

// The line for the parameter just touched ("source [avg: ..., rng: ...]", "target [...]",
// "threshold [...]"); empty for other parameters.
juce::String makeParameterStatisticsLine (const LoudnessParameterStatisticsInputs& inputs);

// "buffer <used / total> % ..." when both the used and the free part hold at least 0.4 s;
// empty otherwise.
juce::String makeBufferLine (double totalSamples, double usedSamples, double sampleRate);

// printf-style formatting into a bounded buffer: a value of any size yields a cut text, never
// an overflow.
juce::String formatBounded (const char* format, double value);
juce::String formatBounded (const char* format, double first, double second);
