/*
 * Checks that the gate's attack and release times really slow down its closing. A square wave is
 * written to a WAV file and processed twice, with gate times of 0 ms and 900 ms, while a block
 * callback raises the low-level threshold above the signal after one second. Each run is reduced
 * to one peak level per block, and the two level curves are compared from the switching block on.
 * The file has to be finished before the first run and must stay in place until the second has
 * read it.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTestCallbacks.h"
#include "zarnit_loudness/LoudnessTest/ScopedTestFile.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr const char* gateBallistics_wav = "test/leveler-gate-ballistics.wav";
constexpr double fileSampleRate = 44100.0;
// At 44100 Hz this is 882 samples, which puts 200 blocks into the 4 s signal and the threshold
// switch at block 50.
constexpr float blockMs = 20.0f;
constexpr float openThresholdDb = -70.0f;
constexpr double secondsBeforeClose = 1.0;
// Above the signal: the gate closes. The parameter's range ends at 0 dB, which is above it too.
constexpr float closedThresholdDb = 6.0f;
constexpr int signalLength = 176400;
constexpr int baselineBlocks = 6;
constexpr float fullDropDb = 30.0f;

// Averages the dB values themselves over the half-open range [begin, end), clamped to the vector.
// Silent blocks are left out, as one minus infinity would swallow the sum: -12, -inf and -14 give
// -13. A range without a finite level fails the expectation.
float averageFiniteDb (const std::vector<float>& levels, int begin, int end)
{
    const int size = (int) levels.size();
    double sum = 0.0;
    int count = 0;
    for (int i = std::max (0, std::min (begin, size)); i < std::min (end, size); ++i)
        if (std::isfinite (levels[(size_t) i]))
        {
            sum += levels[(size_t) i];
            ++count;
        }
    PLUGIN_TEST_EXPECT_IN ("operator ()", count > 0, "count > 0");
    return (float) (sum / count);
}

// Digital silence is an infinite drop.
float dropDb (float baseline, float level)
{
    return std::isfinite (level) ? baseline - level : std::numeric_limits<float>::infinity();
}

// Returns the first block at or after start that lies at least thresholdDb below the baseline, or
// -1 if none does. With a baseline of -12 and a threshold of 30, that is the first block at -42 dB
// or lower.
int firstDropBlock (const std::vector<float>& levels, int start, float baseline, float thresholdDb)
{
    const int size = (int) levels.size();
    for (int i = std::max (0, std::min (start, size)); i < size; ++i)
        if (dropDb (baseline, levels[(size_t) i]) >= thresholdDb)
            return i;
    return -1;
}

// A 997 Hz square wave at -12 dB on both channels, the phase in single precision.
juce::AudioBuffer<float> makeSquareWave()
{
    const float amplitude = loudnessToAmplitude (-12.0f, false);
    juce::AudioBuffer<float> buffer (2, signalLength);
    for (int i = 0; i < signalLength; ++i)
    {
        // The magnitude is the same in every sample, so a block's peak gives the level wherever
        // the block begins within the period of about 44.2 samples.
        const float value = std::sin ((float) i * 6264.3359375f / 44100.0f) >= 0.0f ? amplitude : -amplitude;
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return buffer;
}
}

// What one run hands to the comparison. closeBlockOffset is an index into outputDb.
struct LoudnessTest::GateRun
{
    // The peak level in dBFS of every whole block of the first output channel.
    std::vector<float> outputDb;
    // The first block that runs with the closed threshold.
    int closeBlockOffset = 0;
};

void LoudnessTest::runLevelerGateBallisticsTest()
{
    const auto signal = makeSquareWave();
    const ScopedTestFile testFile (juce::File::getCurrentWorkingDirectory().getChildFile (gateBallistics_wav));
    {
        // The scope ends the writer's life here, which completes the WAV file before the runs open
        // it.
        auto stream = std::make_unique<juce::FileOutputStream> (testFile.getFile(), 16384);
        juce::WavAudioFormat wav;
        // 32 bits per sample: the writer stores floating-point samples.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream->openedOk() ? wav.createWriterFor (stream.get(), fileSampleRate, 2, 32, {}, 0) : nullptr);
        PLUGIN_TEST_EXPECT (writer != nullptr, "writer != nullptr");
        stream.release(); // the writer owns it now
        const bool writeOk = writer->writeFromAudioSampleBuffer (signal, 0, signalLength);
        PLUGIN_TEST_EXPECT (writeOk, "writeOk");
    }

    const GateRun fastResult = runWithGateMs (0.0f);
    const GateRun slowResult = runWithGateMs (900.0f);
    // The curves are compared by block index, which only makes sense if both runs switched at the
    // same block.
    PLUGIN_TEST_EXPECT (fastResult.closeBlockOffset == slowResult.closeBlockOffset,
                        "fastResult.closeBlockOffset == slowResult.closeBlockOffset");
    const int closeBlockOffset = fastResult.closeBlockOffset;

    // The baseline comes from the last six blocks before the switch, for example 44 to 49, when
    // the gate is still open.
    const float baselineFastDb = averageFiniteDb (fastResult.outputDb, closeBlockOffset - baselineBlocks, closeBlockOffset);
    const float baselineSlowDb = averageFiniteDb (slowResult.outputDb, closeBlockOffset - baselineBlocks, closeBlockOffset);
    PLUGIN_TEST_EXPECT (std::abs (baselineFastDb - baselineSlowDb) < 1.5f, "std::abs(baselineFastDb - baselineSlowDb) < 1.5f");

    // Read one block after the switch. The index is valid because runWithGateMs requires more than
    // eight blocks beyond the offset.
    const float oneBlockDropFastDb = dropDb (baselineFastDb, fastResult.outputDb[(size_t) closeBlockOffset + 1]);
    const float oneBlockDropSlowDb = dropDb (baselineSlowDb, slowResult.outputDb[(size_t) closeBlockOffset + 1]);
    const int firstDropFast = firstDropBlock (fastResult.outputDb, closeBlockOffset, baselineFastDb, fullDropDb);
    const int firstDropSlow = firstDropBlock (slowResult.outputDb, closeBlockOffset, baselineSlowDb, fullDropDb);

    PLUGIN_TEST_EXPECT (oneBlockDropFastDb > (oneBlockDropSlowDb + 6.0f), "oneBlockDropFastDb > (oneBlockDropSlowDb + 6.0f)");
    // Also catches the -1 of firstDropBlock, since the offset is at least 1.
    PLUGIN_TEST_EXPECT (firstDropFast >= closeBlockOffset, "firstDropFast >= closeBlockOffset");
    PLUGIN_TEST_EXPECT (firstDropSlow >= closeBlockOffset, "firstDropSlow >= closeBlockOffset");
    // Ten blocks of 20 ms mean that the slow gate reaches the 30 dB drop at least 200 ms later.
    PLUGIN_TEST_EXPECT ((firstDropSlow - firstDropFast) >= 10, "(firstDropSlow - firstDropFast) >= 10");
}

LoudnessTest::GateRun LoudnessTest::runWithGateMs (float gateMs)
{
    // Unit and length must be set before getBlocksize is asked, as all positions below are built
    // on its result.
    setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, blockMs);
    const int blockSize = getBlocksize();

    // Attack, release, lookahead and hold times are all zero, which leaves gateMs as the only time
    // that differs between the runs.
    setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
    setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);
    setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 0);
    setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1);
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 0.0f);
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, 0.0f);
    setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
    setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 3);
    setInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE, 1);
    setInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE, 1);
    setFloat (PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS, gateMs);
    setFloat (PLUGIN_PARAM_FLOAT_GATE_RELEASE_MS, gateMs);
    setFloat (PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS, 0.0f);
    setFloat (PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS, 0.0f);
    setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, openThresholdDb);
    setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
    setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -10.0f);
    setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 60.0f);

    GateRun result;
    result.closeBlockOffset = std::max (1, (int) (secondsBeforeClose * fileSampleRate / (double) blockSize));
    // A whole multiple of the block size, so the switch falls on a block border and no measured
    // block mixes both thresholds.
    const int closePosition = result.closeBlockOffset * blockSize;

    ReadFileArgs args;
    args.path = gateBallistics_wav;
    args.markEndOfInput = true;
    args.blockCallback = makeSwitchLowLevelThreshold (this, closePosition, closedThresholdDb, openThresholdDb);
    const bool readOk = readFile (std::move (args));
    PLUGIN_TEST_EXPECT_IN ("operator ()", readOk, "readOk");

    // The division drops an incomplete last block.
    const int blockCount = m_outputBuffer.getNumSamples() / blockSize;
    for (int block = 0; block < blockCount; ++block)
    {
        const float peak = m_outputBuffer.hasBeenCleared() ? 0.0f : m_outputBuffer.getMagnitude (0, block * blockSize, blockSize);
        // Minus infinity marks digital silence; averageFiniteDb skips it and dropDb turns it into
        // an infinite drop.
        result.outputDb.push_back (peak > 0.0f ? 20.0f * std::log10 (peak) : -std::numeric_limits<float>::infinity());
    }
    PLUGIN_TEST_EXPECT_IN ("operator ()", static_cast<int> (result.outputDb.size()) > (result.closeBlockOffset + 8),
                           "static_cast<int>(result.outputDb.size()) > (result.closeBlockOffset + 8)");
    return result;
}
