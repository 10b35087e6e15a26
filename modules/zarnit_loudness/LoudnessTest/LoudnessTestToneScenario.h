#pragma once

#include "zarnit_common/PluginTests/PluginTest.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

class Loudness;

// What the compression-curve case's sections share: the report names of their checks and the
// processed-tone scenarios of its last three sections.

// The sections' own checks report the case; checks in their function objects "operator ()".
#define CURVE_EXPECT(condition, expressionText) PLUGIN_TEST_EXPECT_IN ("runCompressionCurveTest", condition, expressionText)
#define SCENARIO_EXPECT(condition, expressionText) PLUGIN_TEST_EXPECT_IN ("operator ()", condition, expressionText)

// A failure text built from its pieces: numbers in the stream's default notation (six
// significant digits), flags as 1 or 0.
template <typename... Pieces>
std::string describe (const Pieces&... pieces)
{
    std::ostringstream text;
    (text << ... << pieces);
    return text.str();
}

// The leveler set up for one tone run: instant manual response, no look-ahead unless asked
// for, low-latency "Focus (100ms)" timing, unlinked channels, dead-zone tolerance 0 around the
// target, 10 ms blocks. A setting left empty keeps the value in force.
struct ToneScenarioSettings
{
    double sampleRate = 44100.0;
    int numInputs = 1;
    int numOutputs = 1;
    float release = 0.0f;     // samples
    int lookaheadMode = 0;    // lookaheadModeV2
    float lookaheadMs = 0.0f; // the look-ahead budget and the look-ahead itself
    float lookaheadPercent = 0.0f;
    std::optional<int> loudnessType; // loudnessTypeV2
    int lowLevelType = 0;
    std::optional<float> lowLevelThreshold, lowLevelKnee;
    int sidechainMode = 0;
    std::optional<float> sidechainThreshold, sidechainKnee;
    float targetLoudness = -14.0f;
    std::optional<float> secondaryLoudness; // with tolerance 0
    float dryWet = 100.0f;
    // Compensation learning started from 0 dB in this mode.
    std::optional<int> learnCompensationMode;
};

// Writes the settings through the parameter store, then prepares and reconfigures the engine
// for them. Returns the block size in samples.
int configureToneScenario (Loudness& engine, const ToneScenarioSettings& settings);

// 10^(db / 20), or 0 for a level that is not finite.
float toneAmplitude (float db);

// The 997 Hz test tone at 44100 Hz, in single precision (6264.3359375 is 2 pi x 997 in float).
float toneSample (int64_t n, float amplitude);

// The tone's amplitude for sample n: `amplitude` before `switchAt`, `switchAmplitude` from it on.
struct ToneLevels
{
    float amplitude = 0.0f;
    int64_t switchAt = std::numeric_limits<int64_t>::max();
    float switchAmplitude = 0.0f;

    float at (int64_t n) const noexcept { return n < switchAt ? amplitude : switchAmplitude; }
};

// Feeds samples [begin, end) of the tone through the engine's own context in full blocks that
// start at begin: each block clears the three buffers (which may be one and the same), writes the
// source tone into every input channel and the key tone into every key channel, processes the
// block at its position and hands its first sample to afterBlock.
void feedTone (Loudness& engine, int blockSize, int64_t begin, int64_t end, const ToneLevels& source,
               const ToneLevels& key, juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& keyBuffer,
               juce::AudioBuffer<float>& output, const std::function<void (int64_t blockStart)>& afterBlock = {});

// What the engine published after a run, channel 0 and the current loudness type.
struct ToneScenarioReadings
{
    float latestGainDeltaDb = 0.0f;
    float detectorLoudness = -std::numeric_limits<float>::infinity();
    // The target the leveler chose for the last block.
    float targetLoudness = -std::numeric_limits<float>::infinity();
    float outputLoudness = -std::numeric_limits<float>::infinity();
    bool lowLevelActive = false;
};
ToneScenarioReadings readToneScenario (Loudness& engine);

// Channel 0's low-level flag as the engine published it, under the history lock.
bool readLowLevelActive (Loudness& engine);
