/*
 * Checks that the loudness engine's offline analysis gives a mono buffer the same timeline as a
 * stereo buffer holding that signal in both channels. One generated tone fills both buffers, each
 * is analysed by its own freshly prepared stereo engine, and the resulting timelines are compared
 * as a whole. The mono timeline must also contain blocks, since two empty timelines could compare
 * equal and prove nothing.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"

#include <cmath>
#include <mutex>

namespace
{
constexpr double analysisRate = 48000.0;
constexpr int analysisBlockSize = 1024;
} // namespace

void LoudnessARATest::runARAMonoSourceAnalysisTest()
{
    // A stereo engine over the buffer, its timeline copied out under the engine's lock.
    const auto analyseTimeline = [] (const juce::AudioBuffer<float>& input)
    {
        Loudness loudness;
        loudness.setSampleRate ((float) analysisRate);
        loudness.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
        loudness.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) analysisBlockSize);
        prepareARATestEngine (loudness, juce::AudioChannelSet::stereo(), analysisRate, analysisBlockSize);
        juce::AudioBuffer<float> buffer (input);
        LOUDNESS_ARA_TEST_EXPECT (loudness.analyzeFile (buffer, [] (float) { return true; }), "loudness.fastAnalyze(buffer)");
        const std::lock_guard<std::mutex> lock (loudness.timelineLock);
        return LoudnessTimeline (loudness.timeline);
    };

    // A 997 Hz tone of amplitude 0.1; the angular step is 2 pi x 997 in single precision.
    constexpr int sampleCount = 409600;
    constexpr float angularFrequency = 6264.3359375f;
    juce::AudioBuffer<float> monoBuffer (1, sampleCount);
    juce::AudioBuffer<float> stereoBuffer (2, sampleCount);
    for (int i = 0; i < sampleCount; ++i)
    {
        // The phase product is rounded more coarsely as i grows, so the tone is not exact;
        // computing the sample once and writing it three times keeps the channels bit-identical,
        // which the timeline comparison needs.
        const float sample = std::sin ((float) i * angularFrequency / (float) analysisRate) * 0.1f;
        monoBuffer.setSample (0, i, sample);
        stereoBuffer.setSample (0, i, sample);
        stereoBuffer.setSample (1, i, sample);
    }

    const auto monoTimeline = analyseTimeline (monoBuffer);
    const auto stereoTimeline = analyseTimeline (stereoBuffer);
    LOUDNESS_ARA_TEST_EXPECT (monoTimeline.getBlockCount() > 0, "monoTimeline.getBlockCount() > 0");
    LOUDNESS_ARA_TEST_EXPECT (monoTimeline == stereoTimeline, "monoTimeline == stereoTimeline");
}
