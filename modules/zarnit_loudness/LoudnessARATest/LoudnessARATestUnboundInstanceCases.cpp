#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessParameterStateLoader.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include <cstdio>

namespace
{
// The modes that feed the detector from the sidechain input.
bool isSidechainOn (int mode)
{
    return mode >= 1 && mode <= 5;
}
}

// ARA playback has no sidechain input, so the ARA build must neither offer the mode nor take it
// over from a project that a build with a sidechain saved.
void LoudnessARATest::runARASidechainUnavailableTest()
{
    LOUDNESS_ARA_TEST_EXPECT (! PluginAudioParameterState::isRegisteredInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE),
                              "an ARA build registers no sidechain mode");

    Loudness engine;
    auto state = LoudnessStateSerializationBase<1> (&engine).createParameterStateTree();
    state.setProperty ("sidechainModeV2", 1, nullptr);
    LoudnessParameterStateLoader::loadParameterState (state, &engine);
    LOUDNESS_ARA_TEST_EXPECT (! isSidechainOn (engine.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE)),
                              "a project saved with the sidechain on restores without it");
}

// An ARA-build instance that no host document binds has no clip to level: it must not pass its
// input through.
void LoudnessARATest::runARAUnboundSilenceTest()
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int blocks = 64;

    LoudnessAudioProcessor processor ("ZarnitTest");
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    float peak = 0.0f;
    for (int block = 0; block < blocks; ++block)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int sample = 0; sample < blockSize; ++sample)
                buffer.setSample (channel, sample, random.nextFloat() - 0.5f);
        processor.processBlockImpl<float> (buffer, midi, -1, false, false);
        // getMagnitude answers 0 for a buffer the processor marked cleared without scanning it; a
        // NaN magnitude stays in the peak, so that it fails the check.
        if (const float magnitude = buffer.getMagnitude (0, blockSize); ! (magnitude <= peak))
            peak = magnitude;
    }
    processor.releaseResources();

    char peakText[64];
    std::snprintf (peakText, sizeof (peakText), "%f", (double) peak);
    LOUDNESS_ARA_TEST_EXPECT (! processor.isBoundToARA() && buffer.getNumChannels() > 0 && peak == 0.0f,
                              std::string ("an ARA build without ARA plays silence: peak=") + peakText);
}
