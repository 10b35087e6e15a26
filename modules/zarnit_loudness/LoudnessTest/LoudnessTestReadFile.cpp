/*
 * Runs an audio file through the engine and checks the loudness the engine recorded against
 * separate reference meters. readFile loads and repeats the file, pads it for latency and whole
 * blocks, then processes it block by block or analyses it in one go. compareWithReferenceMeters
 * meters the same input and output again, and collectTimelineAverages condenses the engine's
 * records. Both rely on the timeline lock that readFile holds and leave their results in members;
 * unchanged later reads the whole-file values.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{
// Converts decibels to an amplitude factor: 20 dB gives 10, and minus infinity gives 0, which is
// silence.
float gainOf (float db)
{
    return db > -std::numeric_limits<float>::infinity() ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

// With 1000 and 512, 999 % 512 is 487 and 1000 + 511 - 487 gives 1024. An exact multiple stays as
// it is, and 0 or less gives 0.
int roundUp (int n, int multiple)
{
    return n > 0 ? n + multiple - 1 - (n - 1) % multiple : 0;
}

bool isPerChannelCheckedType (int loudnessType) { return loudnessType < 5; }
// These types are compared through channel 0 only. Type 10 and those above 11 belong to neither
// group, so they get no block comparison.
bool isLinkedType (int loudnessType) { return (loudnessType >= 5 && loudnessType <= 9) || loudnessType == 11; }
}

float momentaryWindowMsOf (int timingMode)
{
    switch (timingMode)
    {
        case 1: return 100.0f;
        case 2:
        case 3:
        case 4: return 400.0f;
        default: return 25.0f;
    }
}

// Packs positional arguments for the overload below. A blockCallback cannot be given here; callers
// who need one fill a ReadFileArgs.
bool LoudnessTest::readFile (const char* path, bool fastAnalyze, int loopCount, float loopGainStepDb, int lookaheadSamples,
                             bool prepare, float inputGainDb, bool analysisRun, bool markEndOfInput, bool expectUnchanged)
{
    ReadFileArgs args;
    args.path = path;
    args.fastAnalyze = fastAnalyze;
    args.loopCount = loopCount;
    args.loopGainStepDb = loopGainStepDb;
    args.lookaheadSamples = lookaheadSamples;
    args.prepare = prepare;
    args.inputGainDb = inputGainDb;
    args.analysisRun = analysisRun;
    args.markEndOfInput = markEndOfInput;
    args.expectUnchanged = expectUnchanged;
    return readFile (std::move (args));
}

bool LoudnessTest::readFileUnchanged()
{
    return readFile ("test/pink-noise-5s-stereo.wav", false, 1, 0.0f, 0, true, 0.0f, false, true, true);
}

// Returns false only when no reader can be made for the path. Differences in loudness are reported
// through the test expectations, not through the result.
bool LoudnessTest::readFile (ReadFileArgs&& args)
{
    m_reader.reset();
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (args.path));
    // createReaderFor hands over ownership. The reader stays in a member because
    // compareWithReferenceMeters takes the sample rate and channel layout from it.
    m_reader.reset (m_formatManager.createReaderFor (file));
    if (m_reader == nullptr)
        return false;

    const double sampleRate = m_reader->sampleRate;
    const int lengthInSamples = (int) m_reader->lengthInSamples;
    const int channels = (int) m_reader->numChannels;

    // For example, 480 samples at 48 kHz are 480 / 48 = 10 ms.
    const auto lookaheadMs = (float) ((double) args.lookaheadSamples / (sampleRate / 1000.0));
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, lookaheadMs);
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, lookaheadMs);
    setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1);

    if (args.prepare)
    {
        // Forced, where an unforced reconfiguration would do for a new format: a file run is a
        // stream of its own. The engine keeps a live stream going across a preparation for the
        // same format (hosts prepare on every start of playback), which would carry one run's
        // levelling, and its timeline, into the next; the rebuild starts both afresh.
        setChannelSet (m_reader->getChannelLayout());
        prepare (sampleRate, getBlocksize(), channels, channels);
        reconfigure (channels, channels, sampleRate, true);
    }

    if (args.analysisRun)
    {
        cancelOptimization();
        setOptimizationState (2);
    }

    // The output lags the input by the latency, so that many silent samples are appended to push
    // the end of the signal out. It is read after the lookahead has been set and any preparation
    // is done.
    const int tail = args.fastAnalyze ? 0 : getProcessingLatencySamples();
    const int loopedLength = lengthInSamples * args.loopCount;

    m_inputBuffer.setSize (channels, loopedLength + tail);
    m_inputBuffer.clear();
    // Each repetition moves by one more step: -6 dB gives factors of about 1, 0.5 and 0.25.
    for (int i = 0; i < args.loopCount; ++i)
    {
        const int start = i * lengthInSamples;
        m_reader->read (&m_inputBuffer, start, lengthInSamples, 0, true, true);
        // The first repetition keeps its level whatever the step (0 x minus infinity).
        m_inputBuffer.applyGain (start, lengthInSamples, i == 0 ? 1.0f : gainOf ((float) i * args.loopGainStepDb));
    }

    const int blockSize = getBlocksize();
    m_inputBuffer.setSize (channels, roundUp (m_inputBuffer.getNumSamples(), blockSize), true, true);

    m_outputBuffer.makeCopyOf (m_inputBuffer);
    // One block longer than the input, because the output is later read from tail + u in whole
    // blocks. With 2048 samples, blocks of 512 and a tail of 100, the last read covers 1636 to
    // 2147.
    m_outputBuffer.setSize (channels, m_inputBuffer.getNumSamples() + blockSize, true, true);

    juce::AudioBuffer<float> engineInput;
    engineInput.makeCopyOf (m_inputBuffer);
    engineInput.applyGain (gainOf (args.inputGainDb));
    const int totalLength = engineInput.getNumSamples();

    if (args.fastAnalyze)
    {
        juce::AudioBuffer<float> scratch;
        scratch.makeCopyOf (engineInput);
        analyzeFile (scratch, [] (float) { return true; });
        for (int c = 0; c < channels; ++c)
            m_outputBuffer.copyFrom (c, 0, scratch, c, 0, totalLength);
    }
    else
    {
        // The engine records every block's measurements in its timeline (the test stream).
        juce::AudioBuffer<float> block (channels, blockSize);
        for (int w = 0; w < totalLength; w += blockSize)
        {
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, engineInput, c, w, blockSize);
            // True from the first block that starts at or after the end of the signal: 1000
            // samples in blocks of 512 give false at 0 and 512, true at 1024. Without a tail no
            // block starts that late.
            if (args.markEndOfInput)
                endOfInput.exchange (w >= loopedLength);
            if (args.blockCallback)
                args.blockCallback (w, block);
            process (getContextHolder(), true, channels, channels, block, block, block, w, false);
            for (int c = 0; c < channels; ++c)
                m_outputBuffer.copyFrom (c, w, block, c, 0, blockSize);
        }
        // Cleared so that the next run does not begin with the end already marked.
        endOfInput.exchange (false);
    }

    // Held across the comparisons and the averages, since neither function locks the timeline
    // itself.
    const std::scoped_lock lock (timelineLock);
    if (args.analysisRun && getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL))
        for (const int loudnessType : loudnessTypeOrder)
            compareWithReferenceMeters (args, loudnessType, loopedLength, tail, blockSize, engineInput);
    else
        compareWithReferenceMeters (args, getLoudnessType(), loopedLength, tail, blockSize, engineInput);
    collectTimelineAverages();
    return true;
}

void LoudnessTest::compareWithReferenceMeters (const ReadFileArgs& args, int loudnessType, int loopedLength, int tail,
                                               int blockSize, const juce::AudioBuffer<float>& engineInput)
{
    const int channels = engineInput.getNumChannels();
    const double sampleRate = m_reader->sampleRate;
    const bool gainCorrection = getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION);
    const auto layout = m_reader->getChannelLayout();

    LoudnessMeter inputMeter, outputMeter;
    // Both meters get the same settings, taken from the engine's parameters, so their readings can
    // be set against the engine's and against each other.
    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->prepare (channels, sampleRate, loudnessType, 0, gainCorrection, layout);
        meter->setRmsWindowMs (300.0f);
        meter->setMomentaryWindowMs (momentaryWindowMsOf (getInt (PLUGIN_PARAM_INT_TIMING_MODE)));
        meter->setShortTermWindowMs (3000.0f);
        meter->adaptiveType = getInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE);
        meter->adaptiveEdges = getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES);
        meter->adaptiveThreshold = getFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
        if (getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP))
            meter->reset();
    }

    const int blockCount = timeline.getBlockCount();
    if (tail == 0)
        PLUGIN_TEST_EXPECT (blockCount == roundUp (loopedLength, blockSize) / blockSize,
                            "blockCount == roundUp(lengthInSamples * args.loopCount, blockSize) / blockSize");

    // An analysis run stops after the source check, so its output is not compared. With
    // expectUnchanged, the engine's own source and output records must also agree.
    const auto compare = [&] (int block, int channel)
    {
        const auto& record = timeline.getEntry (block, loudnessType, channel);
        const float lufsInpInt = record[MEASUREMENT_TYPE_SOURCE];
        const float lufsInpExt = inputMeter.getMeasurement (channel, loudnessType, false);
        PluginTest::expect (LoudnessParams::equal (lufsInpInt, lufsInpExt, loudnessType, LOUDNESS_INC, args.fastAnalyze),
                            "LoudnessParams::equal(lufsInpInt, lufsInpExt, loudnessType, LOUDNESS_INC, args.fastAnalyze)",
                            __FILE__, __LINE__, "operator ()");
        if (args.analysisRun)
            return;
        const float lufsOutInt = record[MEASUREMENT_TYPE_OUTPUT];
        const float lufsOutExt = outputMeter.getMeasurement (channel, loudnessType, false);
        PluginTest::expect (LoudnessParams::equal (lufsOutInt, lufsOutExt), "LoudnessParams::equal(lufsOutInt, lufsOutExt)",
                            __FILE__, __LINE__, "operator ()");
        if (args.expectUnchanged)
            PluginTest::expect (LoudnessParams::equal (lufsInpInt, lufsOutInt), "LoudnessParams::equal(lufsInpInt, lufsOutInt)",
                                __FILE__, __LINE__, "operator ()");
    };

    const int measuredLength = engineInput.getNumSamples() - tail;
    for (int k = 0, u = 0; u < measuredLength; ++k, u += blockSize)
    {
        for (int c = 0; c < channels; ++c)
        {
            // The output is read tail samples later than the input, which lines up the two
            // signals.
            inputMeter.processChannelBlock (c, engineInput.getReadPointer (c, u), blockSize);
            outputMeter.processChannelBlock (c, m_outputBuffer.getReadPointer (c, tail + u), blockSize);
            // A tail shifts the metered output off the engine's block grid, so blocks are compared
            // only when it is 0.
            if (tail == 0 && isPerChannelCheckedType (loudnessType))
                compare (k, c);
        }
        // Compared once per block, after both meters have received every channel of it.
        if (tail == 0 && isLinkedType (loudnessType))
            compare (k, 0);
    }

    // Read once the whole signal has been metered, even when a tail ruled out the block
    // comparisons. unchanged relies on these values.
    for (int c = 0; c < timeline.getChannelCount (loudnessType); ++c)
    {
        m_globalSource[loudnessType][c] = inputMeter.getMeasurement (c, loudnessType, true);
        m_globalOutput[loudnessType][c] = outputMeter.getMeasurement (c, loudnessType, true);
    }
}

void LoudnessTest::collectTimelineAverages()
{
    const auto mean = [] (double sum, int count)
    { return count > 0 ? (float) (sum / count) : -std::numeric_limits<float>::infinity(); };

    for (const int loudnessType : loudnessTypeOrder)
        for (int c = 0; c < timeline.getChannelCount (loudnessType); ++c)
        {
            double sums[3] {};
            int counts[3] {};
            constexpr int measured[3] = { MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT };
            for (int k = 0; k < timeline.getBlockCount(); ++k)
            {
                const auto& record = timeline.getEntry (k, loudnessType, c);
                // Infinite records are skipped, since one silent block would pull the whole mean
                // to minus infinity: -20, minus infinity and -22 average to -21. With no finite
                // record, mean returns minus infinity.
                for (int m = 0; m < 3; ++m)
                    if (! std::isinf (record[measured[m]]))
                    {
                        sums[m] += record[measured[m]];
                        ++counts[m];
                    }
            }
            m_averageSource[loudnessType][c] = mean (sums[0], counts[0]);
            m_averageTarget[loudnessType][c] = mean (sums[1], counts[1]);
            m_averageOutput[loudnessType][c] = mean (sums[2], counts[2]);
        }
}

// Needs an earlier readFile to have filled the whole-file values for the active type. A source of
// -23 and an output of -17 pass with a gainDb of 6. If both are minus infinity, the difference is
// not a number, the comparison is false and the channel counts as unchanged; if only one is, the
// result is false.
bool LoudnessTest::unchanged (float tolerance, float gainDb)
{
    const std::scoped_lock lock (timelineLock);
    const int loudnessType = getLoudnessType();
    for (int c = 0; c < timeline.getChannelCount (loudnessType); ++c)
    {
        const float difference = std::abs (m_globalOutput[loudnessType][c] - m_globalSource[loudnessType][c] - gainDb);
        if (difference > tolerance)
            return false;
    }
    return true;
}
