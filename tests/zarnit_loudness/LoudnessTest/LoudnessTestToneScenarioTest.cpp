/*
 * Checks the helpers that set up a tone scenario and feed it to the fixture. Configuring returns
 * the block size, which the feeding case then uses for its buffers and for feedTone. The callback
 * sees the input and key blocks, which are compared there with the tone formula.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTestToneScenario.h"

#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (LoudnessTestToneScenarioTest, SettingsGiveTenMillisecondBlocksAndStartLearningInTheirMode)
{
    TemporaryHome home;
    LoudnessTest fixture (6);
    ToneScenarioSettings settings;
    settings.learnCompensationMode = 1;
    // A leftover non-zero delta shows that configuring clears it.
    fixture.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 3.0f);

    // 441 samples are 10 ms at 44100 Hz.
    EXPECT_EQ (configureToneScenario (fixture, settings), 441);
    EXPECT_EQ (fixture.getPreparedInputCount(), 1);
    EXPECT_EQ (fixture.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB), 0.0f);
    const auto state = fixture.getGlobalCorrectionLearnState();
    EXPECT_TRUE (state.learnEnabled);
    EXPECT_EQ (state.compensationMode, 1);
    EXPECT_EQ (state.resetCount, 1);

    // A setting left empty keeps the value in force.
    fixture.setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, -33.0f);
    configureToneScenario (fixture, ToneScenarioSettings {});
    EXPECT_EQ (fixture.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD), -33.0f);
}

TEST (LoudnessTestToneScenarioTest, ToneIs997HertzAndSilentForMinusInfinity)
{
    // Minus infinity must give exactly zero, while -20 dB gives 10^(-20/20) = 0.1.
    EXPECT_EQ (toneAmplitude (-INFINITY), 0.0f);
    EXPECT_NEAR (toneAmplitude (-20.0f), 0.1f, 1.0e-7f);
    for (const int64_t n : { 11, 1000, 33074 })
        EXPECT_NEAR (toneSample (n, 1.0f), std::sin ((double) n * 2.0 * M_PI * 997.0 / 44100.0), 2.0e-3) << n;
}

TEST (LoudnessTestToneScenarioTest, FeedsFullBlocksFromTheFirstSampleWithSilenceAfterTheEnd)
{
    TemporaryHome home;
    LoudnessTest fixture (6);
    const int blockSize = configureToneScenario (fixture, ToneScenarioSettings {});
    juce::AudioBuffer<float> input (1, blockSize), key (1, blockSize), output (1, blockSize);
    // The 600 given with the two levels falls nine samples into the second block, so the level is
    // looked up per sample, not per block.
    const ToneLevels source { 0.5f, 600, 0.25f };

    std::vector<int64_t> starts;
    bool tonesMatch = true;
    feedTone (fixture, blockSize, 150, 1000, source, { 0.125f }, input, key, output, [&] (int64_t start)
    {
        starts.push_back (start);
        for (int i = 0; i < blockSize; ++i)
        {
            // The tone's phase follows the absolute position, so the first block starts at sample
            // 150 of the tone, not at zero phase.
            const int64_t n = start + i;
            const bool inside = n < 1000;
            tonesMatch = tonesMatch && input.getSample (0, i) == (inside ? toneSample (n, source.at (n)) : 0.0f)
                      && key.getSample (0, i) == (inside ? toneSample (n, 0.125f) : 0.0f);
        }
    });

    // Blocks start at 150 and 150 + 441 = 591; the next would start at 1032, past the end at 1000.
    // The second block runs to 1031, so its last 32 samples are silent, yet both blocks count as
    // processed in full.
    EXPECT_EQ (starts, (std::vector<int64_t> { 150, 591 }));
    EXPECT_TRUE (tonesMatch);
    EXPECT_EQ (fixture.getProcessedSampleCount(), 2u * (uint64_t) blockSize);
}
