/*
 * Tests the end of the processing chain: bypass from the first sample on, the true-peak limiter,
 * and the look-ahead left to it under low-latency timing. The first two run on the test object and
 * line its output up with the input by the reported processing latency before comparing. The
 * limiter test passes its signal and its result through temporary WAV files, because both the
 * reader and the true-peak measurement work on files. The look-ahead test builds a processor of
 * its own.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/file/LoudnessFileCheck.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace
{
// A sine with a period of 48 samples. Taking the index modulo 48 keeps the float phase small and
// gives the same value whenever the same position is asked for, which the null comparison relies
// on.
float startupSineSample (int index, float levelDb)
{
    const float gain = levelDb > -std::numeric_limits<float>::infinity() ? std::pow (10.0f, 0.05f * levelDb) : 0.0f;
    return std::sin (2.0f * juce::MathConstants<float>::pi * (float) (index % 48) / 48.0f) * gain;
}

// A burst whose samples reach about 0.707 while the waveform between its two centre samples
// reaches 1.0 (0 dBTP).
std::vector<float> makeInterSampleBurst()
{
    std::vector<float> burst;
    // Gives 67 samples, with the peak halfway between l = 0 and l = 1. There x is -0.5 and 0.5,
    // and the cosine of pi / 4 is 0.707. The squared cosine envelope fades both ends to nearly 0,
    // so the burst starts and stops without a click that would add peaks.
    for (int l = -33; l <= 33; ++l)
    {
        const double x = l - 0.5;
        const double envelope = std::cos (juce::MathConstants<double>::pi * x / 67.0);
        burst.push_back ((float) (envelope * envelope * std::sin (juce::MathConstants<double>::pi * x / 2.0
                                                                  + juce::MathConstants<double>::pi / 2.0)));
    }
    return burst;
}

// The same failure text expect builds, for a check whose condition the case tests itself.
[[noreturn]] void failCheck (const std::string& expression, int line, const char* function)
{
    PluginTest::expect (false, expression, __FILE__, line, function);
    throw std::logic_error ("unreachable");
}
}

// Runs the signal through the processing and compares each output sample with the input from one
// latency earlier. The run without bypass is the counter-check and must show a difference.
void LoudnessTest::runStartupBypassTest (bool bypass, bool delayedSignal)
{
    const float rate = getSampleRate();
    // The delayed variant puts one second of silence in front of the signal.
    const int signalStart = delayedSignal ? (int) rate : 0;
    m_jumpEnabled = true;

    setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.5f * rate);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.5f * rate);
    setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, false);
    setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, bypass ? 1 : 0);

    constexpr int blockSize = 512;
    prepare (rate, blockSize, 2, 2);
    setChannelSet (juce::AudioChannelSet::stereo());
    // Queried after prepare, so that it belongs to the rate and block size used here.
    const int latency = getProcessingLatencySamples();

    const auto inputAt = [signalStart] (int j) { return j < signalStart ? 0.0f : startupSineSample (j, -6.0f); };
    // The extra latency makes up for the delayed output, so a full three seconds of signal are
    // compared.
    const int total = (int) (3.0f * rate) + latency;
    juce::AudioBuffer<float> block (2, blockSize), sidechain (2, blockSize);
    float error = 0.0f;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < blockSize; ++k)
            {
                // Refilled for every block because process writes its output into the same buffer.
                // For that reason the comparison computes the input again instead of keeping it.
                block.setSample (c, k, inputAt (start + k));
                sidechain.setSample (c, k, inputAt (start + k));
            }
        process (getContextHolder(), true, 2, 2, block, sidechain, block, start, false);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
            {
                // With a latency of 100, the first 100 output samples have a negative position and
                // must be silent; sample 100 must equal input sample 0.
                const int j = start - latency + n;
                error = std::max (error, std::abs (block.getSample (c, n) - (j < 0 ? 0.0f : inputAt (j))));
            }
    }

    char number[64];
    std::snprintf (number, sizeof (number), "%f", (double) error);
    const std::string message = std::string ("Corvalen") + (delayedSignal ? " delayed" : "") + " max null error " + number;
    if (bypass)
        PLUGIN_TEST_EXPECT (error <= 0.000001f, message + "; bypass must pass the input through from the first audible sample");
    else
        PLUGIN_TEST_EXPECT (error > 0.001f, message + "; processing must change the fixture for the bypass check to mean anything");
}

// The block length must round to at least one sample, as it is used as a divisor below.
void LoudnessTest::runTruePeakLimitingTest (float blockSizeMs)
{
    constexpr double sampleRate = 48000.0;
    constexpr float ceilingDb = -1.0f;
    setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, blockSizeMs);
    setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1);
    setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, -1.0f);
    setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, ceilingDb);
    setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 3.0f);
    setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, false);

    // One burst at every offset within a block, each in a stretch of its own.
    const int blockSize = (int) std::lround (blockSizeMs * sampleRate / 1000.0);
    // The smallest multiple of the block size that is at least 4800 samples: 480 gives 4800, 144
    // gives 4896.
    const int spacing = 4799 - (4799 % blockSize) + blockSize;
    const auto burst = makeInterSampleBurst();
    juce::AudioBuffer<float> source (2, (blockSize + 1) * spacing);
    source.clear();
    for (int i = 0; i < blockSize; ++i)
    {
        // The spacing is a whole number of blocks, so the remainder i alone sets the burst's
        // position within its block. Over the loop each offset occurs once.
        const int centre = (i + 1) * spacing + i;
        for (int c = 0; c < 2; ++c)
            for (size_t s = 0; s < burst.size(); ++s)
                source.addSample (c, centre - 33 + (int) s, burst[s]);
    }

    const juce::TemporaryFile input (".wav");
    PLUGIN_TEST_EXPECT (writeFileCheckFixture (input.getFile(), source, sampleRate, false),
                        "writeFileCheckFixture(input.getFile(), source, sampleRate, false)");
    // Makes sure that the limiter has work to do: the source must read above -0.5 dBTP. The
    // negated form of this and the later checks also fails on NaN.
    if (! (LoudnessFileCheck::measure (input.getFile()).values[LoudnessFileCheck::TruePeak] > ceilingDb + 0.5))
        failCheck ("LoudnessFileCheck::measure(input.getFile()).values[LoudnessFileCheck::TruePeak] > ceilingDb + 0.5", __LINE__,
                   "runTruePeakLimitingTest");

    // Kept in a variable because the raw pointer passed to readFile points into this string.
    const auto inputPath = input.getFile().getFullPathName();
    PLUGIN_TEST_EXPECT (readFile (inputPath.toRawUTF8(), false, 1, 0.0f, (int) sampleRate / 10, true, 0.0f, false, false, false),
                        "readFile(inputPath.toRawUTF8(), false, 1, 0.0f, sampleRate / 10, true, 0.0f, false, false)");

    // The output aligned with the input.
    const int latency = getProcessingLatencySamples();
    // Skips the first latency samples, so the output buffer must hold at least that many more than
    // the source.
    juce::AudioBuffer<float> output (m_outputBuffer.getNumChannels(), source.getNumSamples());
    for (int c = 0; c < output.getNumChannels(); ++c)
        output.copyFrom (c, 0, m_outputBuffer, c, latency, source.getNumSamples());

    const juce::TemporaryFile limited (".wav");
    if (! writeFileCheckFixture (limited.getFile(), output, sampleRate, false))
        failCheck ("writeFileCheckFixture(limited.getFile(), output, sampleRate, false)", __LINE__, "runTruePeakLimitingTest");
    const double truePeakDb = LoudnessFileCheck::measure (limited.getFile()).values[LoudnessFileCheck::TruePeak];
    if (! (truePeakDb <= ceilingDb))
        failCheck ("truePeakDb <= ceilingDb", __LINE__, "runTruePeakLimitingTest");
    // The lower bound rules out a limiter that meets the ceiling merely by turning down too far;
    // the accepted range is above -1.5 up to -1 dBTP.
    if (! (truePeakDb > ceilingDb - 0.5))
        failCheck ("truePeakDb > ceilingDb - 0.5", __LINE__, "runTruePeakLimitingTest");
}

void LoudnessTest::runLimiterLookaheadBudgetTest()
{
    LoudnessAudioProcessor processor ("Corvalen");
    processor.prepareToPlay (48000.0, 480);
    Loudness& loudness = processor.getLoudness();
    loudness.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, false);
    // Set while low latency is off, and read back to prove that the value was accepted. Otherwise
    // the small value expected further down would prove nothing.
    loudness.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 3.0f);
    PLUGIN_TEST_EXPECT (LoudnessParams::equal (loudness.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 3.0f, LOUDNESS_INC_UI),
                        "LoudnessParams::equal(loudness.getLimiterLookaheadMs(), 3.0f, LOUDNESS_INC_UI)");
    // Low-latency timing removes the budget the limiter looks ahead into.
    loudness.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, true);
    // The look-ahead is not written again in between, so the drop can only come from switching the
    // timing.
    PLUGIN_TEST_EXPECT (loudness.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS) <= LOUDNESS_INC_UI,
                        "loudness.getLimiterLookaheadMs() <= LOUDNESS_INC_UI");
    processor.releaseResources();
}
