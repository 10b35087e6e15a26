#include "support/SampleRate.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
    using Buffer = juce::AudioBuffer<float>;

    // Speech-like programme: low-passed noise in syllables of 60 to 250 ms with short pauses,
    // each section at its own level (dB of gain on a roughly -20 LUFS base), seeded.
    Buffer makeProgramme (const std::vector<std::pair<float, double>>& sections, unsigned seed)
    {
        double seconds = 0.0;
        for (const auto& s : sections)
            seconds += s.second;
        Buffer b (2, (int) (seconds * rate));
        b.clear();
        std::mt19937 random (seed);
        std::normal_distribution<float> noise (0.0f, 0.25f);
        std::uniform_real_distribution<double> syllable (0.06, 0.25), pause (0.02, 0.15);
        int pos = 0;
        float lowPass = 0.0f;
        for (const auto& [levelDb, duration] : sections)
        {
            const float gain = std::pow (10.0f, levelDb / 20.0f);
            const int end = std::min (b.getNumSamples(), pos + (int) (duration * rate));
            while (pos < end)
            {
                const int length = std::min (end - pos, (int) (syllable (random) * rate));
                for (int i = 0; i < length; ++i)
                {
                    lowPass += 0.3f * (noise (random) - lowPass);
                    const float envelope = (float) std::sin (juce::MathConstants<double>::pi * i / length);
                    const float s = lowPass * envelope * gain;
                    b.setSample (0, pos + i, s);
                    b.setSample (1, pos + i, s * 0.9f);
                }
                pos += length + (int) (pause (random) * rate);
            }
            pos = end;
        }
        return b;
    }

    Buffer level (Loudness& engine, const Buffer& input, int hostBlock = 512)
    {
        Buffer out (2, input.getNumSamples());
        Buffer block (2, hostBlock);
        for (int pos = 0; pos + hostBlock <= input.getNumSamples(); pos += hostBlock)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, pos, hostBlock);
            engine.process (engine.getContextHolder(), true, 2, 2, block, block, block, pos, false);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, pos, block, c, 0, hostBlock);
        }
        return out;
    }

    struct Reference
    {
        std::vector<double> shortTerm; // every 100 ms, once a full window exists
        double truePeakDb = -HUGE_VAL;
    };

    // The independent meter's readings of `audio` from sample `start` on.
    Reference measure (const Buffer& audio, int start)
    {
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
            ebur128_init (2, (unsigned long) rate, EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK),
            [] (ebur128_state* s) { ebur128_destroy (&s); });
        Reference result;
        const int hop = (int) rate / 10;
        std::vector<float> frames ((size_t) hop * 2);
        int fed = 0;
        for (int pos = start; pos + hop <= audio.getNumSamples(); pos += hop)
        {
            for (int i = 0; i < hop; ++i)
                for (int c = 0; c < 2; ++c)
                    frames[(size_t) (i * 2 + c)] = audio.getSample (c, pos + i);
            ebur128_add_frames_float (state.get(), frames.data(), (size_t) hop);
            fed += hop;
            double st = 0.0;
            if (fed >= (int) rate * 3 && ebur128_loudness_shortterm (state.get(), &st) == EBUR128_SUCCESS)
                result.shortTerm.push_back (st);
        }
        for (unsigned c = 0; c < 2; ++c)
        {
            double peak = 0.0;
            ebur128_true_peak (state.get(), c, &peak);
            result.truePeakDb = std::max (result.truePeakDb, 20.0 * std::log10 (std::max (peak, 1e-12)));
        }
        return result;
    }

    double fractionNear (const std::vector<double>& values, double target, double tolerance)
    {
        int near = 0, counted = 0;
        for (double v : values)
        {
            if (! std::isfinite (v) || v < -60.0)
                continue;
            ++counted;
            near += std::abs (v - target) <= tolerance ? 1 : 0;
        }
        return counted == 0 ? 0.0 : (double) near / counted;
    }

    class LoudnessLevelingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, target);
            engine.prepare (rate, 512, 2, 2);
            engine.setChannelSet (juce::AudioChannelSet::stereo());
        }

        TemporaryHome home;
        Loudness engine;
        const float target = -16.0f;
    };
}

// A programme whose level wanders by 25 dB comes out near the target much more of the time.
TEST_F (LoudnessLevelingTest, ProgrammeStaysNearTheTarget)
{
    const Buffer input = makeProgramme ({ { -16.0f, 8.0 }, { 0.0f, 8.0 }, { -10.0f, 8.0 }, { 8.0f, 8.0 }, { -6.0f, 8.0 } }, 7);
    const Buffer output = level (engine, input);
    const int latency = engine.getProcessingLatencySamples();

    const Reference in = measure (input, 0);
    const Reference out = measure (output, latency);
    const double inputNear = fractionNear (in.shortTerm, target, 3.0);
    const double outputNear = fractionNear (out.shortTerm, target, 3.0);
    RecordProperty ("inputNear", std::to_string (inputNear));
    RecordProperty ("outputNear", std::to_string (outputNear));
    EXPECT_LT (inputNear, 0.35);
    EXPECT_GT (outputNear, 0.7);
    EXPECT_GT (outputNear, inputNear + 0.35);
}

// A quiet speech-like signal is raised into the target band, and the true-peak limiter keeps
// the raised peaks under its ceiling.
TEST_F (LoudnessLevelingTest, QuietSpeechIsRaisedUnderTheCeiling)
{
    // A target high enough that the raised speech peaks would pass the ceiling.
    const float loudTarget = -11.0f;
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, loudTarget);
    const float ceiling = engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    ASSERT_EQ (engine.getInt (PLUGIN_PARAM_INT_LIMITER_MODE), 1); // true peak
    const Buffer input = makeProgramme ({ { -22.0f, 20.0 } }, 11);
    const Buffer output = level (engine, input);
    const int latency = engine.getProcessingLatencySamples();

    const Reference in = measure (input, 0);
    const Reference out = measure (output, latency);
    ASSERT_FALSE (out.shortTerm.empty());
    // The input lies far below the target; once settled the output sits in the band.
    EXPECT_LT (fractionNear (in.shortTerm, loudTarget, 3.0), 0.05);
    const std::vector<double> settled (out.shortTerm.begin() + (long) out.shortTerm.size() / 2, out.shortTerm.end());
    RecordProperty ("limitedTruePeakDb", std::to_string (out.truePeakDb));
    EXPECT_GT (fractionNear (settled, loudTarget, 3.0), 0.8);
    // The reference meter interpolates differently from the engine's: allow it 0.1 dB.
    EXPECT_LE (out.truePeakDb, ceiling + 0.1);

    // Without the limiter the same levelling overshoots the ceiling: the check above means something.
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
    engine.reconfigure (2, 2, rate, true);
    const Reference unlimited = measure (level (engine, input), latency);
    RecordProperty ("unlimitedTruePeakDb", std::to_string (unlimited.truePeakDb));
    EXPECT_GT (unlimited.truePeakDb, ceiling + 0.5);
}
