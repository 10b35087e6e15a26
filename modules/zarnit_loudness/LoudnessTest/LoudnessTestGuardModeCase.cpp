/*
 * Checks that the guard mode leaves the recorded output loudness alone. runGuardModeTest builds
 * noise with one loud step and measures it outside the engine, once with the main windows and once
 * with windows scaled to the fast guard. The same noise then goes through two fresh engines, guard
 * mode 0 and the requested one, and recordGuardModeRun reads each timeline back. Both runs have to
 * match the slow reference, and the fast reference has to differ from it somewhere, or the match
 * would prove nothing.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>

namespace
{
constexpr double guardSampleRate = 48000.0;
constexpr int guardChannels = 2;
// Six seconds at 48 kHz, rounded up to whole blocks: the first half quiet, the second loud.
constexpr int signalSamples = 288000;

// The engine every run of the case uses: a fresh fixture with the main meter's settings the
// reference meters copy, no gain and no detector EQ, so the output is the input.
std::unique_ptr<LoudnessTest> makeGuardModeEngine (int guardMode, int timingMode, int blockSize)
{
    auto engine = std::make_unique<LoudnessTest> (36);
    engine->setSampleRate ((float) guardSampleRate);
    engine->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) blockSize);
    engine->setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
    engine->setInt (PLUGIN_PARAM_INT_GUARD_MODE, guardMode);
    engine->setFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 12.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, 12.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 100.0f);
    engine->setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
    engine->setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 0);
    engine->setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, 0.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN, 0.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, 0.0f);
    engine->setBool (PLUGIN_PARAM_BOOL_BYPASS, false);
    engine->setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
    engine->setBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, false);
    engine->setBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED, false);
    engine->setBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, false);
    engine->setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM, 0.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX, 100.0f);
    engine->setInt (PLUGIN_PARAM_INT_RATE_MODE, 0);
    engine->setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    engine->setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);

    engine->setChannelSet (juce::AudioChannelSet::stereo());
    engine->prepare (guardSampleRate, blockSize, guardChannels, guardChannels);
    engine->reconfigure (guardChannels, guardChannels, guardSampleRate, true);
    return engine;
}

// Windows scaled by scale, computed as the engine's main meter computes its own (truncated).
void configureReferenceMeter (LoudnessMeter& meter, const LoudnessParams& params, float scale)
{
    // Reads the meter's own sample rate, so prepare has to come first. At 48 kHz, 3000 ms scaled
    // by 0.25 is 750 ms, or 36000 samples.
    const auto samples = [&meter] (float ms) { return (int) ((double) ms / 1000.0 * meter.sampleRate); };

    const int contour = params.getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE);
    if (contour != meter.contourType)
    {
        meter.contourType = contour;
        meter.contourTypeChanged = true;
    }
    meter.rmsWindow = samples (300.0f * scale);
    meter.updateWindowLengths();

    const int timingMode = params.getInt (PLUGIN_PARAM_INT_TIMING_MODE);
    // Timing mode 1 gives 4800 samples at 48 kHz before scaling, modes 2 to 4 give 19200 and the
    // rest 1200. The choice has to agree with the engine's, or a comparison on this window fails.
    const float momentaryMs = timingMode == 1 ? 100.0f : (timingMode >= 2 && timingMode <= 4 ? 400.0f : 25.0f);
    meter.momentaryWindow = samples (momentaryMs * scale);
    meter.shortTermWindow = samples (3000.0f * scale);
    meter.updateWindowLengths();

    meter.adaptiveType = params.getInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE);
    meter.adaptiveEdges = params.getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES);
    meter.adaptiveThreshold = params.getFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);

    DetectorEqSettings eq;
    eq.lowPassEnabled = params.getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED);
    eq.midBandEnabled = params.getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED);
    eq.highPassEnabled = params.getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED);
    eq.lowPassFreq = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ);
    eq.midBandFreq = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ);
    eq.highPassFreq = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ);
    eq.lowPassSlope = params.getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE);
    eq.highPassSlope = params.getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE);
    eq.midBandShape = params.getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE);
    eq.midBandGain = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN);
    eq.midBandQ = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q);
    eq.trim = params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM);
    eq.mix = std::clamp (params.getFloat (PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX) * 0.01f, 0.0f, 1.0f);
    meter.detectorEq.setSettings (eq);
}

bool nearlyEqual (float a, float b)
{
    // The equality test is there for silence: two readings of minus infinity subtract to NaN,
    // which would fail the tolerance test. A NaN on either side never counts as equal.
    return a == b || std::abs (a - b) < LOUDNESS_INC;
}
}

void LoudnessTest::runGuardModeTest (int guardMode, int timingMode)
{
    const int blockSize = getBlocksize();
    PLUGIN_TEST_EXPECT (blockSize > 0, "blockSize > 0");

    // With blocks of 1024, 288000 samples become 282 blocks or 288768 samples, and the level steps
    // up at sample 144384.
    const int blockCount = (blockSize + signalSamples - 1) / blockSize;
    const int totalLength = blockCount * blockSize;
    const int quietEnd = totalLength / 2;

    const auto setUp = makeGuardModeEngine (guardMode, timingMode, blockSize);
    // The engine still gets input after the last measured block.
    const int delayLength = std::max (setUp->getProcessingLatencySamples() - blockSize, 0);
    // Only a latency longer than one block adds samples. A latency of 4800 with blocks of 1024
    // adds 3776, which stay silent because the noise stops at totalLength.
    juce::AudioBuffer<float> signal (guardChannels, totalLength + delayLength);
    signal.clear();
    for (int c = 0; c < guardChannels; ++c)
    {
        // Fixed seeds make the noise repeat from run to run, with a different sequence in each
        // channel. The step from 0.01 to 0.5 is about 34 dB, which windows of different length
        // follow at different speeds.
        juce::Random random (0x12345678 + c);
        for (int i = 0; i < totalLength; ++i)
            signal.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * (i < quietEnd ? 0.01f : 0.5f));
    }

    const int loudnessType = setUp->getLoudnessType();
    const float fastWindowMs = setUp->getLevelerFastGuardWindowMs();
    const float windowMs = setUp->getLoudnessWindowMs (loudnessType, true);
    // Shrinks all the reference windows by one ratio: a 100 ms guard against a 400 ms main window
    // would give 0.25. A missing length gives 0 instead of a division by zero, and the checks
    // below report it.
    const float fastWindowScale = fastWindowMs > 0.0f && windowMs > 0.0f ? fastWindowMs / windowMs : 0.0f;
    PLUGIN_TEST_EXPECT (fastWindowMs > 0.0f, "fastWindowMs > 0.0f");
    PLUGIN_TEST_EXPECT (fastWindowScale > 0.0f, "fastWindowScale > 0.0f");

    LoudnessMeter slowMeter, fastMeter;
    for (auto* meter : { &slowMeter, &fastMeter })
        meter->prepare (guardChannels, guardSampleRate, loudnessType, blockSize,
                        setUp->getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION), setUp->getChannelSet());
    configureReferenceMeter (slowMeter, *setUp, 1.0f);
    configureReferenceMeter (fastMeter, *setUp, fastWindowScale);

    std::vector<float> slowRef, fastRef;
    for (int start = 0; start < totalLength; start += blockSize)
    {
        for (int c = 0; c < guardChannels; ++c)
        {
            slowMeter.processChannelBlock (c, signal.getReadPointer (c, start), blockSize);
            fastMeter.processChannelBlock (c, signal.getReadPointer (c, start), blockSize);
        }
        // Read once per block after both channels have gone in, so entry i belongs to the end of
        // block i. Index 0 matches the one recordGuardModeRun reads.
        slowRef.push_back (slowMeter.getMeasurement (0, loudnessType, false));
        fastRef.push_back (fastMeter.getMeasurement (0, loudnessType, false));
    }

    // Each run gets a new engine, so no meter history carries over from setUp or from the other
    // run.
    const auto slowActual = makeGuardModeEngine (0, timingMode, blockSize)->recordGuardModeRun (signal, blockCount);
    const auto guarded = makeGuardModeEngine (guardMode, timingMode, blockSize)->recordGuardModeRun (signal, blockCount);

    const size_t comparedBlocks = std::min ({ slowRef.size(), fastRef.size(), slowActual.size(), guarded.size() });
    PLUGIN_TEST_EXPECT (comparedBlocks > 0, "blockCount > 0");

    bool foundSlowFastDifference = false;
    for (size_t i = 0; i < comparedBlocks; ++i)
    {
        if (! nearlyEqual (slowActual[i], slowRef[i]))
        {
            std::ostringstream text;
            text << "Slow meter mismatch (blockOffset: " << i << ", slowActual: " << slowActual[i]
                 << ", slowRef: " << slowRef[i] << ", delta: " << (slowActual[i] - slowRef[i]) << ")";
            PLUGIN_TEST_EXPECT (false, text.str());
        }
        // Needs two finite readings, since a single meter still at minus infinity would count as a
        // difference without showing that the window lengths matter.
        if (! std::isinf (slowRef[i]) && ! std::isinf (fastRef[i]) && ! nearlyEqual (slowRef[i], fastRef[i]))
            foundSlowFastDifference = true;
        // If the guard's shorter window leaked into the recorded output, this would fail in the
        // blocks where the two references differ.
        PLUGIN_TEST_EXPECT (LoudnessParams::equal (guarded[i], slowRef[i]), "LoudnessParams::equal(guarded, slow)");
    }
    PLUGIN_TEST_EXPECT (foundSlowFastDifference, "foundSlowFastDifference");
}

std::vector<float> LoudnessTest::recordGuardModeRun (const juce::AudioBuffer<float>& signal, int blockCount)
{
    const int blockSize = getBlocksize();
    const int length = signal.getNumSamples();
    juce::AudioBuffer<float> block (guardChannels, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        // The same buffer is input, detector and output, so the previous block's result has to be
        // wiped. Clearing also pads a short last block: 292544 samples in blocks of 1024 leave 704
        // to copy and 320 silent.
        block.clear();
        for (int c = 0; c < guardChannels; ++c)
            block.copyFrom (c, 0, signal, c, start, std::min (blockSize, length - start));
        process (getContextHolder(), true, guardChannels, guardChannels, block, block, block, start, false);
    }

    const std::scoped_lock lock (timelineLock);
    const int timingMode = getInt (PLUGIN_PARAM_INT_TIMING_MODE);
    // The type built here has to be the one the references were measured with, which came from
    // getLoudnessType, or the two series would hold different quantities.
    const int algorithm = timingMode == 3 ? LOUDNESS_ALGORITHM_SHORT_TERM
                                          : (timingMode == 4 ? LOUDNESS_ALGORITHM_RMS : LOUDNESS_ALGORITHM_MOMENTARY);
    const int activeType = makeLoudnessType (algorithm, getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK));
    const int measurementChannelCount = timeline.getChannelCount (activeType);
    const int channelCount = guardChannels;
    PLUGIN_TEST_EXPECT_IN ("operator ()", measurementChannelCount == channelCount, "measurementChannelCount == channelCount");

    std::vector<float> output;
    // Stops at blockCount, so the blocks that only flush the latency tail stay out of the result.
    for (int k = 0; k < std::min (blockCount, timeline.getBlockCount()); ++k)
        output.push_back (timeline.getEntry (k, activeType, 0)[MEASUREMENT_TYPE_OUTPUT]);
    return output;
}
