/*
 * Checks unchanged levels under a given range setup, separate storage for each timeline entry, the
 * reported latency, and the end of a playback stream. The latency test sends an impulse through
 * combinations of block sizes and timing settings and expects it exactly as late as the engine
 * reports. The playback test builds on that reported value, because playback has to run past the
 * input by that many samples. Both read the latency only after the engine has taken on its new
 * settings, since an earlier value would belong to the old ones.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTestSetups.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>

namespace
{
// n rounded up to a multiple of both a and b (0 for 0).
int roundUpToMultipleOfBoth (int n, int a, int b)
{
    // The least common multiple is the smallest step that both sizes divide. For n = 134, a = 65
    // and b = 2 it is 130, and (134 + 129) / 130 = 2 in integer division gives 260. The sum n +
    // multiple - 1 has to fit in an int.
    const int multiple = std::lcm (a, b);
    return n > 0 ? (n + multiple - 1) / multiple * multiple : 0;
}
}

// The loudness type is written before the ranges because each range setter is handed the type that
// the engine reports at that moment. The final checks then expect the audio to come out as it went
// in.
void LoudnessTest::runPassthroughTest (float blockSize, float threshold, float ratio, int loudnessType)
{
    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, blockSize);
    setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, loudnessType);

    // The range set follows the loudness type the engine levels by, taken anew for every write.
    setSourceMin (threshold, getLoudnessType());
    setSourceMax (0.0f, getLoudnessType());
    setTargetMin (threshold, getLoudnessType());
    // The upper end follows a compressor's curve: the distance from the threshold up to 0 dB is
    // divided by the ratio. A threshold of -20 with ratio 4 gives -20 + 5 = -15. The ratio must
    // not be 0.
    setTargetMax (threshold - threshold / ratio, getLoudnessType());

    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, threshold);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, threshold);
    setOpenGateDirectResponse (*this);

    PLUGIN_TEST_EXPECT (readFileUnchanged(), "readFileUnchanged(pink_noise_5s)");
    PLUGIN_TEST_EXPECT (unchanged(), "unchanged()");
}

void LoudnessTest::runLoudnessTimelineTest()
{
    constexpr int blockCount = 1024, channelCount = 4;
    LoudnessTimeline invalidTimeline;
    PLUGIN_TEST_EXPECT (! invalidTimeline.initialize (-1, 0), "!invalidTimeline.initialize(-1, 0)");
    // Zero channels are refused when there are blocks to store, although zero channels with zero
    // blocks are accepted below.
    PLUGIN_TEST_EXPECT (! invalidTimeline.initialize (0, blockCount), "!invalidTimeline.initialize(0, blockCount)");
    PLUGIN_TEST_EXPECT (! invalidTimeline.initialize (channelCount, -1), "!invalidTimeline.initialize(channelCount, -1)");
    // Counts at the upper limit of int have to be refused for either argument, even when the other
    // one is small.
    PLUGIN_TEST_EXPECT (! invalidTimeline.initialize (std::numeric_limits<int>::max(), 1),
                        "!invalidTimeline.initialize(std::numeric_limits<int>::max(), 1)");
    PLUGIN_TEST_EXPECT (! invalidTimeline.initialize (channelCount, std::numeric_limits<int>::max()),
                        "!invalidTimeline.initialize(channelCount, std::numeric_limits<int>::max())");

    LoudnessTimeline timelineMeasurements;
    PLUGIN_TEST_EXPECT (timelineMeasurements.initialize (0, 0), "timelineMeasurements.initialize(0, 0)");
    // Brings the timeline back to zero size and checks what it then reports. It runs once on the
    // new object and once after the walks, where it also shows that initialize discards earlier
    // contents.
    const auto expectEmpty = [&timelineMeasurements]
    {
        if (! timelineMeasurements.initialize (0, 0))
            timelineMeasurements.clear();
        PLUGIN_TEST_EXPECT_IN ("operator ()", timelineMeasurements.getChannelCount (LOUDNESS_TYPE_MOMENTARY) == 0,
                               "timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY) == 0");
        // A linked type has one channel for the whole signal, so it reports 1 even when the
        // timeline has no channels.
        PLUGIN_TEST_EXPECT_IN ("operator ()", timelineMeasurements.getChannelCount (LOUDNESS_TYPE_MOMENTARY_LINKED) == 1,
                               "timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY_LINKED) == 1");
        PLUGIN_TEST_EXPECT_IN ("operator ()", timelineMeasurements.getBlockCount() == 0, "timelineMeasurements.getBlockCount() == 0");
        PLUGIN_TEST_EXPECT_IN ("operator ()", timelineMeasurements.getMeasurementCount() == 0,
                               "timelineMeasurements.getMeasurementCount() == 0");
        PLUGIN_TEST_EXPECT_IN ("operator ()", timelineMeasurements.getStride() == LOUDNESS_ALGORITHM_COUNT,
                               "timelineMeasurements.getStride() == LOUDNESS_ALGORITHM_COUNT");
    };
    expectEmpty();

    timelineMeasurements.resize (channelCount);
    // The same walk writes a running count into every measurement and then reads it back: two
    // keys sharing a slot would read the later one's count.
    const auto walk = [&timelineMeasurements] (const std::function<void (float& measurement, float expected)>& visit)
    {
        // A float counts in steps of 1 exactly only up to 16777216. The number of measurements
        // visited must stay below that, or neighbouring slots would expect the same value.
        float fCurrent = 0.0f;
        for (int block = 0; block < blockCount; ++block)
            for (const int loudnessType : loudnessTypeOrder)
                for (int channel = 0; channel < (isPerChannelLoudnessType (loudnessType) ? channelCount : 1); ++channel)
                {
                    auto& entry = timelineMeasurements.getEntry (block, loudnessType, channel);
                    for (int measurementType = 0; measurementType < MEASUREMENT_TYPE_COUNT; ++measurementType)
                    {
                        visit (entry[measurementType], fCurrent);
                        fCurrent += 1.0f;
                    }
                }
    };
    // Writing has to finish for the whole timeline before reading starts. Checking each value
    // right after its write would not notice a later key overwriting it.
    walk ([] (float& measurement, float value) { measurement = value; });
    walk ([] (float& measurement, float fCurrent)
          { PLUGIN_TEST_EXPECT_IN ("runLoudnessTimelineTest", measurement == fCurrent, "measurement.getMeasurement(measurementType) == fCurrent"); });
    expectEmpty();
}

// The leveler is set to leave levels alone, so the impulse should arrive with its exact value and
// can be found by equality. The loops cover 2 latency settings, 5 timing modes, 3 engine block
// sizes and 3 host block sizes, 90 combinations in all.
void LoudnessTest::runLatencyTest()
{
    setLevelerLeavesLevelsAlone (*this);
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, 100.0f);

    constexpr int baseBlockSize = 64;
    constexpr double rate = 44100.0;
    constexpr int channels = 1;
    constexpr float impulse = 0.5f;
    const std::function<void()> onBlock;

    for (const bool lowLatency : { false, true })
        for (int timingMode = 0; timingMode <= 4; ++timingMode)
        {
            setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
            setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, lowLatency);
            // Engine blocks of 65, 66 and 71 samples meet host blocks of 1, 2 and 7. In a pair
            // such as 65 and 2 the block boundaries coincide only every 130 samples, so buffering
            // between the two sizes is exercised.
            for (const int engineBlock : { baseBlockSize + 1, baseBlockSize + 2, baseBlockSize + 7 })
                for (const int hostBlock : { 1, 2, 7 })
                {
                    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) engineBlock);
                    prepare (rate, hostBlock, channels, channels);
                    reconfigure (channels, channels, rate, true);
                    // Read anew for each combination, after prepare and reconfigure, because block
                    // size and timing settings can change it.
                    const int latencySamples = getProcessingLatencySamples();

                    // A multiple of both block sizes: a faulty engine that never lets the impulse
                    // through still reads whole host blocks of the input.
                    const int length = roundUpToMultipleOfBoth ((hostBlock + latencySamples + engineBlock) * 2, engineBlock, hostBlock);
                    m_inputBuffer.setSize (channels, length);
                    m_inputBuffer.clear();
                    for (int c = 0; c < channels; ++c)
                        m_inputBuffer.setSample (c, 0, impulse);

                    // Stays -1 if the impulse never appears, which cannot equal a real latency, so
                    // the check below fails in that case too.
                    int detectedSample = -1;
                    juce::AudioBuffer<float> block (channels, hostBlock);
                    for (int pos = 0; pos < length && detectedSample < 0; pos += hostBlock)
                    {
                        // Processing works in place and overwrites block, so each step takes its
                        // input afresh from m_inputBuffer.
                        for (int c = 0; c < channels; ++c)
                            block.copyFrom (c, 0, m_inputBuffer, c, pos, hostBlock);
                        if (onBlock)
                            onBlock();
                        process (getContextHolder(), true, channels, channels, block, block, block, pos, false);
                        for (int c = 0; c < channels && detectedSample < 0; ++c)
                            for (int j = 0; j < hostBlock; ++j)
                                if (block.getSample (c, j) == impulse)
                                {
                                    // The impulse sits at input sample 0, so its position in the
                                    // output is the delay itself, with no offset to subtract.
                                    detectedSample = pos + j;
                                    break;
                                }
                    }
                    PLUGIN_TEST_EXPECT_IN ("operator ()", detectedSample == latencySamples, "detectedSample == latencySamples");
                }
        }
}

void LoudnessTest::runPlaybackStreamLengthTest()
{
    LoudnessAudioProcessor processor ("ZarnitTest");
    Loudness& loudness = processor.getLoudness();
    LoudnessAudioFile& audioFile = processor.getAudioFileObject();
    LoudnessAudioFilePlaybackState& playback = processor.getPlaybackState();

    // The path is relative to the working directory, so the test has to be started from the
    // directory that contains the test folder.
    const std::unique_ptr<juce::AudioFormatReader> reader (
        m_formatManager.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile ("test/drum-loop-130bpm.wav")));
    PLUGIN_TEST_EXPECT (reader != nullptr, "reader != nullptr");

    // A block size in milliseconds: the latency in samples follows the rate the engine runs at.
    const int channels = (int) reader->numChannels;
    loudness.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
    // Half the file's rate gives the engine a latency that is wrong for the file. A 10 ms block,
    // for example, takes 441 samples at 44100 Hz but only 221 at 22050 Hz, rounded up.
    loudness.reconfigure (channels, channels, reader->sampleRate / 2.0, true);
    const int before = loudness.getProcessingLatencySamples();

    // Has to move the engine to the file's own rate, so the latency read next should differ from
    // the one before.
    audioFile.adoptReaderFormat (playback, *reader);
    const int after = loudness.getProcessingLatencySamples();
    const juce::int64 input = reader->lengthInSamples;
    // The last input sample leaves the engine only after the latency has passed, so the stream
    // ends that much later than the file.
    const juce::int64 end = input + after;

    // Two neighbouring positions pin the end down exactly: at end - 1 one sample must remain, and
    // at end none may.
    playback.seekSource (end - 1);
    const bool finishedEarly = playback.getNextReadPosition() >= playback.getTotalLength();
    playback.seekSource (end);
    const bool atEnd = playback.getNextReadPosition() >= playback.getTotalLength();

    // An unchanged latency counts as a failure as well, since the positions would then say nothing
    // about which latency the stream length uses. The message carries all the values, as the
    // single condition would not show which part failed.
    if (before == after || finishedEarly || ! atEnd)
    {
        std::ostringstream text;
        text << "Playback stream ends at the input plus the prepared latency: input=" << input << ", latency " << before << " to "
             << after << ", finished early=" << finishedEarly << ", at end=" << atEnd;
        PLUGIN_TEST_EXPECT (false, text.str());
    }
}
