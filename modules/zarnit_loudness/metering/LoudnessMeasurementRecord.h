#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// Per loudness type value lists, flags and two value rows. For the engine's first record the
// second list array with its flags is the reference distribution (sorted values in [0, 1]).
struct LoudnessMeasurementRecord
{
    static constexpr int typeCount = 12;
    static constexpr float firstRowDefault = -70.0f;

    LoudnessMeasurementRecord() { reset(); }

    // Empties all lists (keeping their capacity), clears the flags and restores the value rows.
    void reset();

    std::array<std::vector<float>, typeCount> values;
    std::array<std::vector<float>, typeCount> referenceValues;
    std::array<bool, typeCount> present {};
    std::array<float, typeCount> firstRow {};
    std::array<float, typeCount> secondRow {};
    juce::String firstText;
    juce::String secondText;
};
