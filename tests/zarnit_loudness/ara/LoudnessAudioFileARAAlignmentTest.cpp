#include "ARATargetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Where a frozen render puts its audio: the render pass drops the engine's delay at the start
// and flushes it at the end, so the stored samples line up with the source, whatever the
// look-ahead and also when the source is shorter than two of it.

namespace
{
// Silence with two 1 kHz bursts: one from `first` for half a second, one over the last half
// second. A cosine, so each burst's first sample is already loud.
juce::AudioBuffer<float> makeBursts (int length, double rate, int first)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    const int half = (int) (rate / 2);
    for (const int start : { first, length - half })
        for (int i = start; i < start + half && i < length; ++i)
        {
            const float s = 0.25f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 1000.0 * (i - start) / rate);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
    return buffer;
}

// First and last sample above the threshold on channel 0, -1 when there is none.
std::pair<int, int> getAudibleSpan (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    constexpr float threshold = 1.0e-4f;
    int first = -1, last = -1;
    for (int i = from; i < to; ++i)
        if (std::abs (buffer.getSample (0, i)) > threshold)
        {
            first = first < 0 ? i : first;
            last = i;
        }
    return { first, last };
}
} // namespace

TEST (FrozenRenderAlignment, TheRenderHoldsTheSourcesAudioWhereTheSourceHasIt)
{
    struct Case
    {
        double rate;
        LoudnessTimingMode mode;
        double seconds;
    };
    // Deep's look-ahead is about three seconds: five seconds is shorter than two of it.
    const Case cases[] = {
        { 44100.0, TIMING_MODE_TRADITIONAL, 5.0 }, { 48000.0, TIMING_MODE_TRADITIONAL, 5.0 },
        { 44100.0, TIMING_MODE_DEEP, 5.0 },        { 48000.0, TIMING_MODE_DEEP, 5.0 },
        { 44100.0, TIMING_MODE_DEEP, 10.0 },       { 48000.0, TIMING_MODE_DEEP, 2.0 },
    };
    PluginProgressSink quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, timing mode " << (int) c.mode << ", " << c.seconds << " s");
        TemporaryHome home;
        LoudnessAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (c.rate, 512);
        processor.prepareToPlay (c.rate, 512);
        TestTarget target;
        target.getAudioFile().setProgressSink (&quiet);
        target.addPlaybackOwner (&processor, c.rate, nullptr);
        auto& engine = target.getLoudness();
        engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, c.mode);
        engine.setChannelSet (juce::AudioChannelSet::stereo());
        engine.prepare (c.rate, 512, 2, 2);
        engine.reconfigure (2, 2, c.rate, true);

        const int length = (int) (c.seconds * c.rate);
        const int first = (int) (c.rate / 4);
        const int half = (int) (c.rate / 2);
        BufferReader reader (makeBursts (length, c.rate, first), c.rate);
        auto& state = target.getPlaybackState (&processor, nullptr);
        ASSERT_TRUE (target.getAudioFile().loadARA (state, &reader, { 0, length }, true));
        ASSERT_EQ (target.getAudioFile().getRenderedLength(), length);
        juce::AudioBuffer<float> frozen (2, length);
        ASSERT_TRUE (target.getAudioFile().readARARender (frozen.getArrayOfWritePointers(), 2, 0, 0, length));

        const int gap = first + half;
        EXPECT_EQ (getAudibleSpan (frozen, 0, gap), std::make_pair (first, gap - 1)) << "the first burst";
        EXPECT_EQ (getAudibleSpan (frozen, gap, length), std::make_pair (length - half, length - 1)) << "the last burst";
    }
}
