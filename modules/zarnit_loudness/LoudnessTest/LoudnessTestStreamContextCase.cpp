/*
 * Checks that what the engine remembers about a stream lives in the context passed to process, so
 * that streams affect each other only when they share one. Two synthetic stereo streams are first
 * run alone, and their outputs become bitwise references for interleaved, reconfigured and
 * restarted runs. The metering values are read after the run on the engine's own context and
 * compared again later, since the unmetered runs between must leave them alone. The last part
 * feeds one detector stream beside different main inputs to show that the gain follows the
 * detector and not the main input.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr int streamBlock = 441;
constexpr int streamBlocks = 300;
// 441 samples times 300 blocks make 132300 samples per channel, which is 3 s at 44100 Hz.
constexpr int streamLength = streamBlock * streamBlocks;
// Lies far past the last sample of the first stream (132299), so the two streams never claim the
// same timeline position.
constexpr int64_t secondStreamOffset = 4410000;

// The amplitude jumps at sample switchBlock * streamBlock, so the level changes partway through:
// with switchBlock 120 the jump falls on sample 52920. The phase comes from the sample index
// alone, so the wave runs on through the jump.
juce::AudioBuffer<float> makeStream (float rate, float frequency, float firstAmplitude, int switchBlock, float secondAmplitude)
{
    juce::AudioBuffer<float> stream (2, streamLength);
    for (int i = 0; i < streamLength; ++i)
    {
        const float left = std::sin ((float) i * (frequency * 6.2831855f) / rate)
                           * (i < switchBlock * streamBlock ? firstAmplitude : secondAmplitude);
        stream.setSample (0, i, left);
        // Half the left level, about 6 dB lower, keeps the two channels distinguishable.
        stream.setSample (1, i, left * 0.5f);
    }
    return stream;
}

// Compares bytes, not values within a tolerance: a difference in the last bit of one sample is a
// mismatch, and so are 0.0 and -0.0. Both buffers need two channels of at least streamLength
// samples.
bool matches (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) streamLength) != 0)
            return false;
    return true;
}
}

void LoudnessTest::runStreamContextTest()
{
    using Context = Loudness::ContextHolder;
    const float rate = getSampleRate();
    const int loudnessType = getLoudnessType();
    // A 30 dB source range against a 10 dB target range gives the engine a reason to change
    // levels, which the checks against the unprocessed streams rely on.
    setSourceMin (-40.0f, loudnessType);
    setSourceMax (-10.0f, loudnessType);
    setTargetMin (-30.0f, loudnessType);
    setTargetMax (-20.0f, loudnessType);
    setAttack (2205.0f);
    setRelease (8820.0f);
    setToleranceMode (2);
    setGuardMode (3);
    prepare (rate, streamBlock, 2, 2);
    reconfigure (2, 2, rate, true);

    // The first stream drops by 20 dB (0.5 to 0.05) at block 120, while the second rises (0.02 to
    // 0.3) at block 190, so their level histories differ in direction and in time.
    const auto firstStream = makeStream (rate, 1000.0f, 0.5f, 120, 0.05f);
    const auto secondStream = makeStream (rate, 220.0f, 0.02f, 190, 0.3f);

    // Scratch memory shared by blockStep and the metered loop further down. Each step refills it
    // completely before processing, so no audio carries over from one stream to the other through
    // it.
    juce::AudioBuffer<float> block (2, streamBlock);
    // Block k of the stream through the context into the output; only the engine's own context
    // is metered.
    const auto blockStep = [&] (Context& context, const juce::AudioBuffer<float>& stream, int64_t offset, int k,
                                juce::AudioBuffer<float>& output)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, stream, c, k * streamBlock, streamBlock);
        // The same buffer is main input, detector input and output, so the result replaces the
        // input and has to be copied out before the next step.
        process (context, &context == &getContextHolder(), 2, 2, block, block, block, offset + k * streamBlock, false);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, k * streamBlock, block, c, 0, streamBlock);
    };
    // The context keeps its state after the run. Feeding the same stream again gives the same
    // output only with a fresh, restarted or reconfigured context.
    const auto processStream = [&] (Context& context, const juce::AudioBuffer<float>& stream, int64_t offset)
    {
        juce::AudioBuffer<float> output (2, streamLength);
        for (int k = 0; k < streamBlocks; ++k)
            blockStep (context, stream, offset, k, output);
        return output;
    };

    const auto firstAlone = processStream (getContextHolder(), firstStream, 0);
    // An engine that passed audio through untouched would satisfy the later equalities, so a real
    // change is required first.
    PLUGIN_TEST_EXPECT (! matches (firstAlone, firstStream), "!matches(firstAlone, firstStream)");
    // Read after the only metered run so far. The runs up to the comparison below use other
    // contexts and are unmetered, so these three values must not move.
    const float peakLatestDb = getPeakLatestDb();
    const float gainDeltaLatestDb = getLatestGainDeltaDb();
    const uint64_t processedSamples = getProcessedSampleCount();

    Context firstContext, secondContext;
    // A newly constructed context without metering has to give the same bits as the engine's own
    // context with it.
    PLUGIN_TEST_EXPECT (matches (processStream (firstContext, firstStream, 0), firstAlone),
                        "matches(processStream(firstContext, firstStream, 0), firstAlone)");
    const auto secondAlone = processStream (secondContext, secondStream, secondStreamOffset);
    PLUGIN_TEST_EXPECT (! matches (secondAlone, secondStream), "!matches(secondAlone, secondStream)");
    PLUGIN_TEST_EXPECT (! matches (secondAlone, firstAlone), "!matches(secondAlone, firstAlone)");

    // Interleaved block by block, each in a context of its own: nothing changes.
    Context firstTogetherContext, secondTogetherContext;
    juce::AudioBuffer<float> firstTogether (2, streamLength), secondTogether (2, streamLength);
    for (int k = 0; k < streamBlocks; ++k)
    {
        blockStep (firstTogetherContext, firstStream, 0, k, firstTogether);
        blockStep (secondTogetherContext, secondStream, secondStreamOffset, k, secondTogether);
    }
    PLUGIN_TEST_EXPECT (matches (firstTogether, firstAlone), "matches(firstTogether, firstAlone)");
    PLUGIN_TEST_EXPECT (matches (secondTogether, secondAlone), "matches(secondTogether, secondAlone)");

    // Interleaved in one context: both disturb each other.
    Context sharedContext;
    juce::AudioBuffer<float> firstShared (2, streamLength), secondShared (2, streamLength);
    // The position jumps between the first stream near 0 and the second from 4410000 on at every
    // step, so the state mixes both histories. The mismatches show that the equalities above
    // really depend on separate contexts.
    for (int k = 0; k < streamBlocks; ++k)
    {
        blockStep (sharedContext, firstStream, 0, k, firstShared);
        blockStep (sharedContext, secondStream, secondStreamOffset, k, secondShared);
    }
    PLUGIN_TEST_EXPECT (! matches (firstShared, firstAlone), "!matches(firstShared, firstAlone)");
    PLUGIN_TEST_EXPECT (! matches (secondShared, secondAlone), "!matches(secondShared, secondAlone)");

    // Exact float equality is right here: the values must be untouched, not merely recomputed to
    // something close.
    PLUGIN_TEST_EXPECT (getPeakLatestDb() == peakLatestDb, "getPeakLatestDb() == peakLatestDb");
    PLUGIN_TEST_EXPECT (getLatestGainDeltaDb() == gainDeltaLatestDb, "getLatestGainDeltaDb() == gainDeltaLatestDb");
    PLUGIN_TEST_EXPECT (getProcessedSampleCount() == processedSamples, "getCounter<COUNTER_TYPE_SAMPLE>() == processedSamples");

    // A context of its own processed with the metered flag moves the shared values.
    Context meteredContext;
    juce::AudioBuffer<float> secondMetered (2, streamLength);
    // Written out because blockStep would pass false for the metered flag, as this context is not
    // the engine's own.
    for (int k = 0; k < streamBlocks; ++k)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, secondStream, c, k * streamBlock, streamBlock);
        process (meteredContext, true, 2, 2, block, block, block, secondStreamOffset + k * streamBlock, false);
        for (int c = 0; c < 2; ++c)
            secondMetered.copyFrom (c, k * streamBlock, block, c, 0, streamBlock);
    }
    PLUGIN_TEST_EXPECT (matches (secondMetered, secondAlone), "matches(secondMetered, secondAlone)");
    PLUGIN_TEST_EXPECT (! (getLatestGainDeltaDb() == gainDeltaLatestDb), "getLatestGainDeltaDb() != gainDeltaLatestDb");
    PLUGIN_TEST_EXPECT (getProcessedSampleCount() > processedSamples, "getCounter<COUNTER_TYPE_SAMPLE>() > processedSamples");

    // After a reconfiguration, and after a restart of a context, a stream fed again from its start
    // reproduces its first output.
    reconfigure (2, 2, rate, true);
    juce::AudioBuffer<float> firstBeside (2, streamLength), secondBeside (2, streamLength);
    for (int k = 0; k < streamBlocks; ++k)
    {
        blockStep (getContextHolder(), firstStream, 0, k, firstBeside);
        blockStep (secondTogetherContext, secondStream, secondStreamOffset, k, secondBeside);
    }
    PLUGIN_TEST_EXPECT (matches (firstBeside, firstAlone), "matches(firstBeside, firstAlone)");
    PLUGIN_TEST_EXPECT (matches (secondBeside, secondAlone), "matches(secondBeside, secondAlone)");
    // Restarts this one context, which has just reached the end of its stream, without another
    // reconfiguration.
    channelFeedStart (secondTogetherContext);
    PLUGIN_TEST_EXPECT (matches (processStream (secondTogetherContext, secondStream, secondStreamOffset), secondAlone),
                        "matches(processStream(secondTogetherContext, secondStream, secondStreamOffset), secondAlone)");

    // With the gain taken from the detector input the engine is linear in its main input.
    PLUGIN_TEST_EXPECT (derivesGainFromInput(), "derivesGainFromInput()");
    juce::AudioBuffer<float> difference (2, streamLength), constant (2, streamLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < streamLength; ++i)
        {
            // The second stream plus this difference gives the first stream again, so with a
            // common gain their outputs must add up to the first stream's output. A constant input
            // of 1.0 makes the output the gain itself.
            difference.setSample (c, i, firstStream.getSample (c, i) - secondStream.getSample (c, i));
            constant.setSample (c, i, 1.0f);
        }
    // The detector is firstStream in every run and each run starts with a fresh context, so the
    // gain curve has to be the same whatever mainInput is. The output overwrites input, which is
    // refilled for each block.
    const auto sidechainedRun = [&] (const juce::AudioBuffer<float>& mainInput)
    {
        Context context;
        juce::AudioBuffer<float> output (2, streamLength), input (2, streamBlock), detector (2, streamBlock);
        for (int k = 0; k < streamBlocks; ++k)
        {
            for (int c = 0; c < 2; ++c)
            {
                input.copyFrom (c, 0, mainInput, c, k * streamBlock, streamBlock);
                detector.copyFrom (c, 0, firstStream, c, k * streamBlock, streamBlock);
            }
            process (context, false, 2, 2, input, detector, input, k * streamBlock, false);
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, k * streamBlock, input, c, 0, streamBlock);
        }
        return output;
    };
    const auto wholeOutput = sidechainedRun (firstStream);
    const auto partOutput = sidechainedRun (secondStream);
    const auto differenceOutput = sidechainedRun (difference);
    const auto constantOutput = sidechainedRun (constant);
    PLUGIN_TEST_EXPECT (! matches (wholeOutput, firstStream), "!matches(wholeOutput, firstStream)");
    PLUGIN_TEST_EXPECT (! matches (partOutput, secondStream), "!matches(partOutput, secondStream)");

    const int latency = getProcessingLatencySamples();
    float largestSumError = 0.0f, largestGainError = 0.0f;
    // Output sample i belongs to input sample i - latency, so a smaller i would read before the
    // start of secondStream.
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < streamLength; ++i)
        {
            const float sumError = std::abs (partOutput.getSample (c, i) + differenceOutput.getSample (c, i) - wholeOutput.getSample (c, i));
            const float gainError = std::abs (constantOutput.getSample (c, i) * secondStream.getSample (c, i - latency) - partOutput.getSample (c, i));
            // NaN never compares greater: keep it.
            largestSumError = std::isnan (sumError) ? sumError : std::max (largestSumError, sumError);
            // The argument order matters: std::max returns its first argument when the comparison
            // is false, so a NaN already stored survives the numbers that follow it.
            largestGainError = std::isnan (gainError) ? gainError : std::max (largestGainError, gainError);
        }
    // The subtraction and the separate multiplications each round, so a small tolerance replaces
    // the bitwise comparison. A stored NaN fails this check as well.
    PLUGIN_TEST_EXPECT (largestSumError <= 1.0e-5f, "largestSumError <= 1.0e-5f");
    PLUGIN_TEST_EXPECT (largestGainError <= 1.0e-5f, "largestGainError <= 1.0e-5f");
}
