#include "support/SampleRate.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "zarnit_common/platform/PluginCommandLine.h"

#include "support/TemporaryHome.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Under the test option ("--test") the engine keeps the record of every levelled block of a live
// stream in its file timeline, at the block's index in the stream.

namespace
{
constexpr int blockSize = 480; // 10 ms
constexpr int channels = 2;
constexpr int blockCount = 200;
// The momentary window of "Present (400ms)" in blocks: readings before it is full are left out.
constexpr int windowBlocks = 40;

// The test option for one test, as if the process had been started with it (or without it).
struct ScopedTestMode
{
    explicit ScopedTestMode (bool on) { overrideTestModeForTesting (on); }
    ~ScopedTestMode() { overrideTestModeForTesting (std::nullopt); }
};

// An engine that leaves levels alone (dry/wet 0, no gains, no detector EQ) with 400 ms momentary
// windows; it looks ahead by one window unless its timing is low-latency.
std::unique_ptr<Loudness> makeEngine (bool lowLatency)
{
    auto engine = std::make_unique<Loudness>();
    engine->setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    engine->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) blockSize);
    engine->setInt (PLUGIN_PARAM_INT_TIMING_MODE, 2);
    engine->setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
    engine->setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, 0.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN, 0.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, 0.0f);
    engine->setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    engine->setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
    engine->setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, lowLatency);
    engine->setPlaybackState (2);
    engine->prepare (rate, blockSize, channels, channels);
    return engine;
}

// Noise rising by 0.1 dB a block from -40 dBFS, the right channel 6 dB below the left: neighbouring
// blocks and the two channels read apart.
juce::AudioBuffer<float> risingNoise (int blocks)
{
    juce::AudioBuffer<float> signal (channels, blocks * blockSize);
    juce::Random random (11);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const float gain = std::pow (10.0f, (-40.0f + 0.1f * (float) (i / blockSize)) / 20.0f);
        for (int c = 0; c < channels; ++c)
            signal.setSample (c, i, gain * (c == 0 ? 1.0f : 0.5f) * (2.0f * random.nextFloat() - 1.0f));
    }
    return signal;
}

// Feeds the signal block by block at its stream positions; blocks from endFrom on are past the end
// of the input.
void feed (Loudness& engine, const juce::AudioBuffer<float>& signal, int endFrom = blockCount)
{
    juce::AudioBuffer<float> block (channels, blockSize);
    for (int k = 0; k * blockSize < signal.getNumSamples(); ++k)
    {
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, signal, c, k * blockSize, blockSize);
        engine.endOfInput.store (k >= endFrom);
        engine.process (engine.getContextHolder(), true, channels, channels, block, block, block, (int64_t) k * blockSize, false);
    }
    engine.endOfInput.store (false);
}

// The independent reading of each channel after each block: libebur128's momentary loudness of
// the channel alone, weighted as one channel of a stereo pair measured as two mono signals.
std::vector<std::vector<double>> referenceMomentary (const juce::AudioBuffer<float>& signal)
{
    std::vector<std::vector<double>> readings (channels);
    for (int c = 0; c < channels; ++c)
    {
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (ebur128_init (1, (unsigned long) rate, EBUR128_MODE_M),
                                                                         [] (ebur128_state* s) { ebur128_destroy (&s); });
        ebur128_set_channel (state.get(), 0, EBUR128_DUAL_MONO);
        for (int k = 0; k * blockSize < signal.getNumSamples(); ++k)
        {
            ebur128_add_frames_float (state.get(), signal.getReadPointer (c, k * blockSize), (size_t) blockSize);
            double value = 0.0;
            ebur128_loudness_momentary (state.get(), &value);
            readings[(size_t) c].push_back (value);
        }
    }
    return readings;
}

// How many host blocks go by before the first one is levelled: the main signal waits until it
// lies the look-ahead delay (at least one block) behind the detector.
int levellingLag (Loudness& engine)
{
    return std::max (engine.getContextHolder().lock()->delaySamples, blockSize) / blockSize - 1;
}

int timelineBlocks (Loudness& engine)
{
    const std::scoped_lock lock (engine.timelineLock);
    return engine.timeline.getBlockCount();
}
} // namespace

// Block k of the timeline holds what the meters read after block k of the input, source and
// output alike (the output is the input here), whatever look-ahead delays the levelling: every
// levelled block, and only those, is recorded.
TEST (LoudnessTestStream, EveryLevelledBlockIsRecordedAtItsIndex)
{
    TemporaryHome home;
    const ScopedTestMode testMode (true);
    const auto signal = risingNoise (blockCount);
    const auto reference = referenceMomentary (signal);
    for (const bool lowLatency : { true, false })
    {
        SCOPED_TRACE (lowLatency ? "low latency" : "looking ahead");
        const auto engine = makeEngine (lowLatency);
        const int lag = levellingLag (*engine);
        EXPECT_EQ (lag, lowLatency ? 0 : windowBlocks);
        feed (*engine, signal);

        const std::scoped_lock lock (engine->timelineLock);
        auto& timeline = engine->timeline;
        ASSERT_EQ (timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY), channels);
        ASSERT_EQ (timeline.getBlockCount(), blockCount - lag);
        for (int k = windowBlocks; k < timeline.getBlockCount(); ++k)
            for (int c = 0; c < channels; ++c)
            {
                const auto& record = timeline.getEntry (k, LOUDNESS_TYPE_MOMENTARY, c);
                const double expected = reference[(size_t) c][(size_t) k];
                ASSERT_NEAR (record[MEASUREMENT_TYPE_SOURCE], expected, 0.01) << "block " << k << ", channel " << c;
                ASSERT_NEAR (record[MEASUREMENT_TYPE_OUTPUT], expected, 0.01) << "block " << k << ", channel " << c;
            }
    }
}

// What keeps a block out of the timeline: no test option, an offline job driving the engine, and
// a block past the end of the input (it is only given the output gain and measures nothing).
TEST (LoudnessTestStream, OnlyMeasuredTestStreamBlocksAreRecorded)
{
    TemporaryHome home;
    struct Case
    {
        const char* name;
        bool testMode;
        bool renderActive;
        int endFrom;
        bool recorded;
    };
    const Case cases[] = { { "live stream", false, false, blockCount, false },
                           { "offline job", true, true, blockCount, false },
                           { "input ends", true, false, 150, true } };
    const auto signal = risingNoise (blockCount);
    for (const auto& c : cases)
        for (const bool lowLatency : { true, false })
        {
            const ScopedTestMode testMode (c.testMode);
            const auto engine = makeEngine (lowLatency);
            engine->renderActivated.store (c.renderActive);
            feed (*engine, signal, c.endFrom);
            EXPECT_EQ (timelineBlocks (*engine), c.recorded ? c.endFrom - levellingLag (*engine) : 0)
                << c.name << (lowLatency ? ", low latency" : ", looking ahead");
        }
}
