/*
 * Tests look-ahead from two sides. runLookaheadTest plays a square-wave burst with a one-block
 * detector pulse through this engine, first in mode 0 and then in the requested mode, and compares
 * output peaks at the start, middle and end of the burst. runLowLatencyPredictionTest feeds a
 * steady ramp to the trend statistics and checks the extrapolation, then levels a generated noise
 * program in two separate engines, with and without the low-latency setting, and compares their
 * gated loudness. The program comes from a fixed seed, so it repeats from run to run.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/metering/R128State.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

namespace
{
using PeakTriple = std::array<float, 3>;

float truncateToHundredths (float x)
{
    // Cuts toward zero, so 0.987 and 0.981 both become 0.98. Values just either side of a step can
    // still land 0.01 apart, which the 0.03 tolerance in the checks absorbs.
    return std::trunc (x * 100.0f) / 100.0f;
}

// +1 where sin(j / blockSize x 2 pi) > 0, else -1: one period per block, -1 at position 0.
float squareWave (int j, int blockSize)
{
    return std::sin ((float) j / (float) blockSize * 2.0f * 3.1415927f) > 0.0f ? 1.0f : -1.0f;
}

// The drand48 family's generator: 48-bit state, bits 16 to 47 as the draw.
class Drand48
{
public:
    explicit Drand48 (uint64_t seed) : state (seed) {}

    float next()
    {
        // The product may overflow 64 bits without harm, as unsigned wrap-around keeps the low 48
        // bits that the mask selects.
        state = (state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
        const float u = (float) (uint32_t) (state >> 16) * 0x1.0p-32f;
        // The largest 32-bit draws round up to 2^32 as a float and would give exactly 1; the cap
        // keeps every draw below 1.
        return std::min (u, 0.99999988f);
    }

private:
    uint64_t state;
};

constexpr int burstSourceLength = 1764000; // 40 s at 44100 Hz

juce::AudioBuffer<float> makeBurstSource()
{
    juce::AudioBuffer<float> source (1, burstSourceLength);
    source.clear();
    // All draws come from one sequence, in the order length, gain, samples, gap. Adding or moving
    // a draw changes the rest of the program.
    Drand48 random (470);
    int pos = 0;
    while (pos < burstSourceLength)
    {
        // Bursts last 0.1 to 0.4 s, 4410 to 17640 samples, and one that would overrun is cut at
        // the buffer's end so that setSample stays in range.
        const int length = std::min ((int) std::ceil ((random.next() * 0.3f + 0.1f) * 44100.0f), burstSourceLength - pos);
        const float gainDb = random.next() * -6.0f;
        const float amplitude = std::pow (10.0f, gainDb * 0.05f) * 0.3f;
        for (int i = 0; i < length; ++i)
        {
            const float u = random.next();
            // The envelope rises from 0 to full level in mid-burst and falls again. As i stays
            // below length, the angle stays under pi and the square root never sees a negative
            // value.
            source.setSample (0, pos + i, std::sqrt (std::sin ((float) i * 3.1415927f / (float) length)) * ((2.0f * u - 1.0f) * amplitude));
        }
        const int gap = (int) std::ceil ((random.next() * 0.55f + 0.05f) * 44100.0f);
        pos += length + gap;
    }
    return source;
}
}

void LoudnessTest::runLookaheadTest (int lookaheadBlocks, int lookaheadMode, int trigger, bool negativeLookahead)
{
    PLUGIN_TEST_EXPECT (! negativeLookahead, "!negativeLookahead");

    // A full-scale burst of lookaheadBlocks blocks; the gain follows a one-block detector pulse.
    const auto runScenario = [this, lookaheadBlocks, trigger] (PeakTriple& peaks, int mode)
    {
        setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
        setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 10.0f);
        const int blockSize = getBlocksize();
        const int burstLength = blockSize * lookaheadBlocks;

        setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
        setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
        setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
        setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
        setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);
        setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
        setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0);
        setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
        // The full-scale pulse is far above this target, so it calls for gain reduction, and a
        // lower output peak is the sign of it.
        setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -35.0f);
        setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 1.0f);
        setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, mode);

        setSampleRate (44100.0f);
        const auto budget = (float) getLookaheadBudget();
        setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, std::clamp ((float) burstLength / std::max (budget, 1.0f) * 100.0f, 0.0f, 100.0f));
        setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0);
        setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, (float) burstLength);
        setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, (float) ((double) burstLength / 44.1) + 0.001f);

        prepare (44100.0, blockSize, 2, 2);
        reconfigure (2, 2, 44100.0, true);
        const int latency = getProcessingLatencySamples();
        const int latencyBlockCount = latency / blockSize;
        // Long enough for the burst to come out after the latency, with as much again behind it.
        // The loop below copies full blocks, so the latency has to be a whole number of them.
        const int total = latency + 2 * burstLength;

        int triggerBlock = 0;
        // With 4 blocks, trigger 0 puts the pulse in block 2, trigger 1 in block 3 and any other
        // value in block 0.
        if (lookaheadBlocks != 0)
            triggerBlock = trigger == 0 ? lookaheadBlocks / 2 : (trigger == 1 ? lookaheadBlocks - 1 : 0);

        m_inputBuffer.setSize (2, total);
        m_inputBuffer.clear();
        // Copied while the input is still silent, so the detector signal has the same size but
        // holds nothing except the pulse.
        m_scratchBuffer.makeCopyOf (m_inputBuffer);
        for (int c = 0; c < 2; ++c)
        {
            for (int j = 0; j < burstLength; ++j)
                m_inputBuffer.setSample (c, j, squareWave (j, blockSize));
            for (int j = 0; j < blockSize; ++j)
                m_scratchBuffer.setSample (c, triggerBlock * blockSize + j, squareWave (j, blockSize));
        }

        std::vector<float> outPeak;
        juce::AudioBuffer<float> input (2, blockSize), detector (2, blockSize), output (2, blockSize);
        for (int pos = 0; pos < total; pos += blockSize)
        {
            for (int c = 0; c < 2; ++c)
            {
                input.copyFrom (c, 0, m_inputBuffer, c, pos, blockSize);
                detector.copyFrom (c, 0, m_scratchBuffer, c, pos, blockSize);
            }
            output.clear();
            process (getContextHolder(), true, 2, 2, input, detector, output, pos, false);
            outPeak.push_back (output.hasBeenCleared() ? 0.0f : output.getMagnitude (0, blockSize));
        }
        // The highest index read below is the burst's last block. With a latency of 4 blocks and 4
        // look-ahead blocks, the peaks come from blocks 4, 6 and 7, so at least 8 are needed.
        PLUGIN_TEST_EXPECT_IN ("operator ()", static_cast<int> (outPeak.size()) > (latencyBlockCount + lookaheadBlocks - 1),
                               "static_cast<int>(outPeak.size()) > (latencyBlockCount + lookaheadBlocks - 1)");
        peaks = { truncateToHundredths (outPeak[(size_t) latencyBlockCount]),
                  truncateToHundredths (outPeak[(size_t) (latencyBlockCount + lookaheadBlocks / 2)]),
                  truncateToHundredths (outPeak[(size_t) (latencyBlockCount + lookaheadBlocks - 1)]) };
    };

    PeakTriple baselinePeaks {}, scenarioPeaks {};
    runScenario (baselinePeaks, 0);
    runScenario (scenarioPeaks, lookaheadMode);
    for (const auto* peaks : { &baselinePeaks, &scenarioPeaks })
        for (const float peak : *peaks)
            PLUGIN_TEST_EXPECT (std::isfinite (peak), "std::isfinite(peak)");

    if (lookaheadMode == 0)
    {
        PLUGIN_TEST_EXPECT (std::abs (scenarioPeaks[0] - baselinePeaks[0]) < 0.03f, "std::abs(scenarioPeaks[0] - baselinePeaks[0]) < 0.03f");
        PLUGIN_TEST_EXPECT (std::abs (scenarioPeaks[1] - baselinePeaks[1]) < 0.03f, "std::abs(scenarioPeaks[1] - baselinePeaks[1]) < 0.03f");
        PLUGIN_TEST_EXPECT (std::abs (scenarioPeaks[2] - baselinePeaks[2]) < 0.03f, "std::abs(scenarioPeaks[2] - baselinePeaks[2]) < 0.03f");
    }
    else if (lookaheadMode == 3 && (trigger == 0 || trigger == 1))
    {
        PLUGIN_TEST_EXPECT (scenarioPeaks[0] <= baselinePeaks[0] + 0.03f, "scenarioPeaks[0] <= baselinePeaks[0] + 0.03f");
        // The drop has to show before the pulse's own block. With trigger 0 only the first peak
        // lies before it; with trigger 1 the middle one counts too, and a drop in either is
        // enough.
        bool reducedEarlier = baselinePeaks[0] - 0.01f > scenarioPeaks[0];
        if (trigger == 1)
        {
            PLUGIN_TEST_EXPECT (scenarioPeaks[1] <= baselinePeaks[1] + 0.03f, "scenarioPeaks[1] <= baselinePeaks[1] + 0.03f");
            reducedEarlier = reducedEarlier || baselinePeaks[1] - 0.01f > scenarioPeaks[1];
        }
        PLUGIN_TEST_EXPECT (reducedEarlier, "reducedEarlier");
    }
    else if (lookaheadMode == 4)
    {
        // Mode 4 must leave the first and middle peaks alone; the last one is not compared.
        PLUGIN_TEST_EXPECT (std::abs (scenarioPeaks[0] - baselinePeaks[0]) < 0.03f, "std::abs(scenarioPeaks[0] - baselinePeaks[0]) < 0.03f");
        PLUGIN_TEST_EXPECT (std::abs (scenarioPeaks[1] - baselinePeaks[1]) < 0.03f, "std::abs(scenarioPeaks[1] - baselinePeaks[1]) < 0.03f");
    }
}

void LoudnessTest::runLowLatencyPredictionTest (int lookaheadMode, float blockSizeMs)
{
    constexpr float rampDbPerSecond = 2.0f;
    const float blockSeconds = blockSizeMs * 0.001f;
    const int historyBlocks = (int) std::ceil (3.2f / blockSeconds);
    const int horizonBlocks = (int) std::ceil (0.2f / blockSeconds);

    {
        // Holding the context keeps the references below valid, and the braces let go of it before
        // the engines run.
        const auto context = getContextHolder().lock();
        LearnContext& learnContext = context->learnContext;
        learnContext.reset();
        learnContext.trendStatistics.resize (1);
        learnContext.trendStatistics.blockSeconds = blockSeconds;
        auto& statistics = learnContext.trendStatistics;
        // The end is inclusive, so the last update equals currentLoudness. With 100 ms blocks, 33
        // updates climb from -30 to -23.6, and the prediction two blocks ahead has to be about
        // -23.2.
        for (int i = 0; i <= historyBlocks; ++i)
            statistics.update (statistics.sourceRecords, -30.0f + (float) i * rampDbPerSecond * blockSeconds, 0.4f, 0);
        const float predictedLoudness = statistics.predict (statistics.sourceRecords, 0, horizonBlocks, lookaheadMode, 1.6448536f, 12.0f);
        const float currentLoudness = (float) historyBlocks * rampDbPerSecond * blockSeconds - 30.0f;
        PLUGIN_TEST_EXPECT (std::abs (predictedLoudness - (currentLoudness + rampDbPerSecond * blockSeconds * static_cast<float> (horizonBlocks))) < 0.05f,
                            "std::abs(predictedLoudness - (currentLoudness + rampDbPerSecond * blockSeconds * static_cast<float>(horizonBlocks))) < 0.05f");
    }

    const auto source = makeBurstSource();
    const bool gainCorrection = getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION);
    // The integrated loudness of the program levelled by an engine of its own.
    const auto outputLoudness = [&] (bool lowLatency)
    {
        LoudnessTest engine (17);
        engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 0);
        engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 3);
        engine.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, lowLatency);
        engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, lookaheadMode);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, 50.0f);
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, blockSizeMs);
        const int blockSize = engine.getBlocksize();
        engine.prepare (44100.0, blockSize, 1, 1);
        engine.reconfigure (1, 1, 44100.0, true);
        const int total = engine.getContextHolder().lock()->delaySamples + burstSourceLength;

        R128State* state = R128State::create (1, 44100, 5, 0, gainCorrection ? 1 : 0);
        PLUGIN_TEST_EXPECT (state != nullptr, "state != nullptr");
        juce::AudioBuffer<float> block (1, blockSize);
        for (int pos = 0; pos < total; pos += blockSize)
        {
            block.clear();
            // Past the end of the source n is 0 and the block stays silent, which pushes the
            // delayed end of the program out of the engine.
            const int n = std::max (0, std::min (blockSize, burstSourceLength - pos));
            if (n > 0)
                block.copyFrom (0, 0, source, 0, pos, n);
            engine.process (engine.getContextHolder(), true, 1, 1, block, block, block, pos, false);
            state->addFramesFloat (block.getReadPointer (0), (size_t) blockSize, 1.0f);
        }
        // Starts at minus infinity, so a result that is never written fails the finite checks
        // below.
        double loudness = -std::numeric_limits<double>::infinity();
        state->gatedLoudness (&loudness);
        R128State::destroy (&state);
        return loudness;
    };
    const double lookaheadLoudness = outputLoudness (false);
    const double lowLatencyLoudness = outputLoudness (true);
    PLUGIN_TEST_EXPECT (std::isfinite (lookaheadLoudness), "std::isfinite(lookaheadLoudness)");
    PLUGIN_TEST_EXPECT (std::isfinite (lowLatencyLoudness), "std::isfinite(lowLatencyLoudness)");
    // Negating the <= test means that NaN, as from two infinite readings, is reported too.
    if (! (std::abs (lowLatencyLoudness - lookaheadLoudness) <= 0.75))
    {
        std::ostringstream text;
        text << "Low-latency output loudness drifted from look-ahead (lowLatencyLoudness: " << lowLatencyLoudness
             << ", lookaheadLoudness: " << lookaheadLoudness << ")";
        PLUGIN_TEST_EXPECT (false, text.str());
    }
}
