#include "zarnit_loudness/engine/Loudness.h"

#include "support/AllocationTrap.h"
#include "support/TemporaryHome.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr float attackSamples = 4800.0f;  // 100 ms
    constexpr float releaseSamples = 9600.0f; // 200 ms

    // One mono channel through the leveler with known, plain ballistics: natural without
    // dither, manual times, no limiter, per-channel momentary loudness.
    class LoudnessLevelerStepTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
            engine.setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 1);
            engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
            engine.setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 0);
            engine.setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0);
            engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, attackSamples);
            engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, releaseSamples);
            engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
            engine.setInt (PLUGIN_PARAM_INT_GUARD_MODE, 0);
            engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, target);
            engine.prepare (rate, block, 1, 1);
            engine.setChannelSet (juce::AudioChannelSet::mono());
        }

        // Levels `seconds` of a 1 kHz tone at `peakDb` and returns the output aligned with the input.
        juce::AudioBuffer<float> levelTone (float peakDb, double seconds, juce::AudioBuffer<float>& input)
        {
            const int length = (int) (seconds * rate) / block * block;
            input.setSize (1, length);
            const float a = std::pow (10.0f, peakDb / 20.0f);
            for (int i = 0; i < length; ++i)
                input.setSample (0, i, a * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
            const int latency = engine.getProcessingLatencySamples();
            juce::AudioBuffer<float> output (1, length + latency), chunk (1, block);
            output.clear();
            for (int pos = 0; pos < length + latency; pos += block)
            {
                for (int i = 0; i < block; ++i)
                    chunk.setSample (0, i, pos + i < length ? input.getSample (0, pos + i) : 0.0f);
                engine.process (engine.getContextHolder(), true, 1, 1, chunk, chunk, chunk, pos, false);
                for (int i = 0; i < block && pos + i < output.getNumSamples(); ++i)
                    output.setSample (0, pos + i, chunk.getSample (0, i));
            }
            juce::AudioBuffer<float> aligned (1, length);
            aligned.copyFrom (0, 0, output, 0, latency, length);
            return aligned;
        }

        // Reference loudness of the last second (mono counts as one channel).
        static double lastSecondLoudness (const juce::AudioBuffer<float>& audio)
        {
            std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
                ebur128_init (1, (unsigned long) rate, EBUR128_MODE_I), [] (ebur128_state* s) { ebur128_destroy (&s); });
            const int frames = (int) rate;
            ebur128_add_frames_float (state.get(), audio.getReadPointer (0, audio.getNumSamples() - frames), (size_t) frames);
            double loudness = 0.0;
            ebur128_loudness_global (state.get(), &loudness);
            return loudness;
        }

        TemporaryHome home;
        Loudness engine;
        const float target = -16.0f;
    };
}

TEST_F (LoudnessLevelerStepTest, QuietToneRisesAndLoudToneIsHeldDownSmoothly)
{
    struct Case
    {
        float peakDb;
        bool raised;
        bool lowLatency; // no look-ahead delay: the next target is predicted from the trend
    };
    for (const Case c : { Case { -45.0f, true, false }, Case { -3.0f, false, false }, Case { -45.0f, true, true },
                          Case { -3.0f, false, true } })
    {
        SCOPED_TRACE (testing::Message() << "tone at " << c.peakDb << " dBFS, low latency " << c.lowLatency);
        engine.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, c.lowLatency);
        engine.reconfigure (1, 1, rate, true);
        ASSERT_EQ (engine.getLookaheadBudget() == 0, c.lowLatency);
        juce::AudioBuffer<float> input;
        const auto output = levelTone (c.peakDb, 8.0, input);

        const double before = lastSecondLoudness (input);
        const double after = lastSecondLoudness (output);
        EXPECT_NEAR (after, target, 2.0);
        if (c.raised)
            EXPECT_GT (after, before + 20.0);
        else
            EXPECT_LT (after, before - 5.0);

        // The applied gain, read sample by sample where the tone is not near a zero crossing,
        // never steps by more than the one-pole ramp allows: the remaining distance over the
        // attack or release time.
        const double maximumDistance = std::abs (target - before) + 3.0;
        const double allowed = maximumDistance / std::min (attackSamples, releaseSamples);
        double previous = std::nan (""), largestStep = 0.0;
        const float floor = 0.5f * std::pow (10.0f, c.peakDb / 20.0f);
        for (int i = block * 8; i < input.getNumSamples(); ++i)
        {
            const float x = input.getSample (0, i);
            if (std::abs (x) < floor)
            {
                previous = std::nan ("");
                continue;
            }
            const double gainDb = 20.0 * std::log10 (std::abs (output.getSample (0, i) / x));
            if (! std::isnan (previous))
                largestStep = std::max (largestStep, std::abs (gainDb - previous));
            previous = gainDb;
        }
        EXPECT_LE (largestStep, allowed);
        EXPECT_GT (largestStep, 0.0);
    }
}

// Bypass holds the gain at 0 dB and Delta outputs the difference the leveler makes.
TEST_F (LoudnessLevelerStepTest, OutputTypes)
{
    juce::AudioBuffer<float> input;
    engine.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 1);
    engine.reconfigure (1, 1, rate, true);
    auto output = levelTone (-30.0f, 2.0, input);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ (output.getSample (0, i), input.getSample (0, i)) << i;

    // Delta at 0 dB gain is silence: a tone inside the tolerance band keeps 0 dB.
    engine.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 2);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 40.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);
    engine.reconfigure (1, 1, rate, true);
    output = levelTone (-30.0f, 2.0, input);
    EXPECT_LE (output.getMagnitude (0, 0, output.getNumSamples()), 1.0e-6f);
}

// Once prepared, processing allocates nothing, in float and in double.
TEST_F (LoudnessLevelerStepTest, ProcessingDoesNotAllocate)
{
    juce::AudioBuffer<float> input;
    levelTone (-20.0f, 1.0, input); // warm up: buffers reach their working size
    juce::AudioBuffer<float> chunk (1, block);
    juce::AudioBuffer<double> chunkDouble (1, block);
    chunk.clear();
    chunkDouble.clear();
    // The double buffers grow to their working size in the first second of their own.
    for (int k = 0; k < 2 * (int) rate / block; ++k)
        engine.process (engine.getContextHolder(), true, 1, 1, chunkDouble, chunkDouble, chunkDouble, -1, false);
    size_t allocations = 0;
    {
        AllocationTrap trap;
        for (int k = 0; k < 200; ++k)
        {
            for (int i = 0; i < block; ++i)
            {
                chunk.setSample (0, i, 0.1f * (float) std::sin (0.01 * (k * block + i)));
                chunkDouble.setSample (0, i, 0.1 * std::sin (0.01 * (k * block + i)));
            }
            engine.process (engine.getContextHolder(), true, 1, 1, chunk, chunk, chunk, -1, false);
            engine.process (engine.getContextHolder(), true, 1, 1, chunkDouble, chunkDouble, chunkDouble, -1, false);
        }
        allocations = trap.count();
    }
    EXPECT_EQ (allocations, 0u);
}

// An offline render is levelled like live audio; only the blocks past the end of the input
// apply the output gain alone.
TEST_F (LoudnessLevelerStepTest, OnlyBlocksPastTheInputSkipTheLeveler)
{
    juce::AudioBuffer<float> input;
    engine.renderActivated = true;
    const auto rendered = levelTone (-45.0f, 4.0, input);
    EXPECT_GT (lastSecondLoudness (rendered), lastSecondLoudness (input) + 20.0);

    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, -6.0f);
    engine.endOfInput = true;
    engine.reconfigure (1, 1, rate, true);
    const auto tail = levelTone (-45.0f, 1.0, input);
    const float gain = std::pow (10.0f, -0.3f);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (tail.getSample (0, i), gain * input.getSample (0, i)) << i;
}
