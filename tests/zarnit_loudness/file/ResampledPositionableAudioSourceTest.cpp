#include "zarnit_loudness/file/ResampledPositionableAudioSource.h"

#include "support/AllocationTrap.h"
#include "support/LoudnessTestBuffers.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{
    // Renders the whole converted length of a buffer in blocks.
    juce::AudioBuffer<float> convert (juce::AudioBuffer<float> input, double from, double to, int block = 512)
    {
        juce::MemoryAudioSource source (input, false);
        ResampledPositionableAudioSource resampled (source, from, input.getNumChannels());
        resampled.prepareToPlay (block, to);
        const int total = (int) resampled.getTotalLength();
        juce::AudioBuffer<float> output (input.getNumChannels(), total);
        for (int done = 0; done < total; done += block)
            resampled.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, done, std::min (block, total - done)));
        return output;
    }

    // Least-squares fit of a sine of known frequency; returns the residual's RMS and the
    // fitted amplitude.
    std::pair<double, double> fitSine (const float* x, int n, double frequency, double rate)
    {
        double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * frequency * i / rate;
            const double s = std::sin (w), c = std::cos (w);
            ss += s * s; cc += c * c; sc += s * c; xs += x[i] * s; xc += x[i] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
        double residual = 0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * frequency * i / rate;
            const double e = x[i] - (a * std::sin (w) + b * std::cos (w));
            residual += e * e;
        }
        return { std::sqrt (residual / n), std::hypot (a, b) };
    }

    // Rate pairs a player meets: up, down, decimating by more than four, and one whose output
    // clock never comes back to a whole sample within a short stretch of the source.
    const struct RatePair
    {
        double from, to;
        int timingSlack; // output samples a seek may land away from its position
    } ratePairs[] = { { 44100.0, 48000.0, 0 }, { 48000.0, 44100.0, 0 }, { 22050.0, 96000.0, 0 },
                      { 192000.0, 44100.0, 0 }, { 44100.0, 47999.5, 1 } };

    juce::AudioBuffer<float> noise (int length, unsigned seed)
    {
        const auto samples = seededNoise ((size_t) length, seed);
        juce::AudioBuffer<float> buffer (1, length);
        for (int i = 0; i < length; ++i)
            buffer.setSample (0, i, 0.5f * samples[(size_t) i]);
        return buffer;
    }

    void render (ResampledPositionableAudioSource& source, juce::AudioBuffer<float>& output, int block)
    {
        for (int done = 0; done < output.getNumSamples(); done += block)
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, done, std::min (block, output.getNumSamples() - done)));
    }
}

TEST (ResampledSource, LengthAndTimingFollowTheRates)
{
    constexpr int length = 2 * 44100 + 123;
    juce::AudioBuffer<float> impulse (1, length);
    impulse.clear();
    impulse.setSample (0, 44100, 1.0f);
    const auto output = convert (impulse, 44100.0, 48000.0);
    EXPECT_EQ (output.getNumSamples(), std::llround (length * 48000.0 / 44100.0));
    int peak = 0;
    for (int i = 0; i < output.getNumSamples(); ++i)
        if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, peak)))
            peak = i;
    EXPECT_NEAR (peak, 48000, 1) << "the converter's delay is removed";
}

TEST (ResampledSource, KeepsASineClean)
{
    const auto sine = makeSineBuffer (2, 3 * 44100, 44100.0, 1000.0, -20.0);
    const auto output = convert (sine, 44100.0, 48000.0, 1000);
    // The middle second, away from the start and end transients.
    const auto [residual, amplitude] = fitSine (output.getReadPointer (1, 48000), 48000, 1000.0, 48000.0);
    EXPECT_NEAR (20.0 * std::log10 (amplitude), -20.0, 0.01);
    EXPECT_LT (20.0 * std::log10 (residual / (amplitude / std::sqrt (2.0))), -100.0);
}

TEST (ResampledSource, EqualRatesPassThroughBitExact)
{
    const auto input = makeSteppedNoiseBuffer (2, 44100, 44100.0, 3);
    const auto output = convert (input, 44100.0, 44100.0);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i));
}

// Input block sizes, the stop at the converted end, and seeks by source position.
TEST (ResampledSource, BlocksPositionsAndEnd)
{
    juce::AudioBuffer<float> input (1, 44100);
    input.clear();
    juce::MemoryAudioSource memory (input, false);
    const struct
    {
        int block;
        double from, to;
        int expected;
    } sizes[] = { { 512, 44100.0, 48000.0, 2048 }, { 4096, 44100.0, 22050.0, 8192 } };
    for (const auto& s : sizes)
    {
        ResampledPositionableAudioSource resampled (memory, s.from, 1);
        resampled.prepareToPlay (s.block, s.to);
        EXPECT_EQ (resampled.getMaxInputLength(), s.expected) << s.block;
    }

    auto ones = makeSineBuffer (1, 4410, 44100.0, 441.0, 0.0);
    juce::MemoryAudioSource source (ones, false);
    ResampledPositionableAudioSource resampled (source, 44100.0, 1);
    resampled.prepareToPlay (512, 48000.0);
    resampled.setSourcePosition (44100);
    EXPECT_EQ (resampled.getNextReadPosition(), 48000);

    resampled.setNextReadPosition (4800 - 100);
    juce::AudioBuffer<float> tail (1, 512);
    tail.clear();
    resampled.getNextAudioBlock (juce::AudioSourceChannelInfo (&tail, 0, 512));
    EXPECT_EQ (tail.getMagnitude (0, 100, 412), 0.0f) << "nothing past the converted end";
    EXPECT_GT (tail.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_EQ (resampled.getNextReadPosition(), 4800 - 100 + 512);
}

// After a seek the converter gives nothing of what it played before and keeps the timing: the
// source is loud noise, then silence with an impulse; whatever was playing, a seek into the
// silence plays silence up to the impulse, which comes out where the positions put it. Seeks
// and blocks on the audio thread take no memory.
TEST (ResampledSource, SeeksForgetTheOldSignalAndKeepTheTiming)
{
    constexpr int half = 100000, lead = 20000, block = 512;
    for (const auto& rates : ratePairs)
    {
        auto input = noise (2 * half, 9);
        input.clear (0, half, half);
        input.setSample (0, half + lead, 1.0f);
        juce::MemoryAudioSource memory (input, false);
        ResampledPositionableAudioSource resampled (memory, rates.from, 1);
        resampled.prepareToPlay (block, rates.to);

        const auto expectedPeak = ResampledPositionableAudioSource::convertPosition (lead, rates.from, rates.to);
        juce::AudioBuffer<float> played (1, 3 * block), afterSeek (1, (int) expectedPeak + 4 * block);
        size_t allocations = 0;
        for (int seek = 0; seek < 8; ++seek)
        {
            {
                const AllocationTrap trap;
                resampled.setSourcePosition ((seek * 7919) % (half - 3 * block)); // into the noise
                render (resampled, played, block);
                resampled.setSourcePosition (half);
                render (resampled, afterSeek, block);
                allocations += trap.count();
            }

            const juce::String what = juce::String (rates.from) + " -> " + juce::String (rates.to) + ", seek " + juce::String (seek);
            const float* samples = afterSeek.getReadPointer (0);
            const auto peak = std::max_element (samples, samples + afterSeek.getNumSamples()) - samples;
            EXPECT_NEAR (peak, expectedPeak, rates.timingSlack) << what;
            EXPECT_LT (afterSeek.getMagnitude (0, 0, (int) expectedPeak - 2000), 1.0e-6f) << what << ": the noise rings on";
        }
        EXPECT_EQ (allocations, 0u) << rates.from << " -> " << rates.to;
    }
}

// What a seek plays is what an unbroken conversion of the whole source gives at that place, once
// the stretch in which the unbroken conversion still hears the source before the place is past.
// The places are ones where both sample grids meet (a whole number of output samples).
TEST (ResampledSource, ASeekPlaysWhatAnUnbrokenConversionGivesThere)
{
    constexpr int length = 3 * 48000, block = 700;
    auto input = noise (length, 21);
    for (const auto& rates : ratePairs)
    {
        if (rates.timingSlack > 0)
            continue; // its seeks land within a sample of the place, not on it
        const auto whole = convert (input, rates.from, rates.to, block);

        juce::MemoryAudioSource memory (input, false);
        ResampledPositionableAudioSource resampled (memory, rates.from, 1);
        resampled.prepareToPlay (block, rates.to);
        juce::AudioBuffer<float> output (1, 6 * block);
        const auto period = (int) rates.from / std::gcd ((int) rates.from, (int) rates.to);
        for (const int position : { 151 * period, 37 * period, 101 * period })
        {
            render (resampled, output, block); // something else before the seek
            resampled.setSourcePosition (position);
            render (resampled, output, block);
            const auto at = (int) ResampledPositionableAudioSource::convertPosition (position, rates.from, rates.to);
            float difference = 0.0f;
            for (int i = 2048; i < output.getNumSamples(); ++i)
                difference = std::max (difference, std::abs (output.getSample (0, i) - whole.getSample (0, at + i)));
            EXPECT_LT (difference, 1.0e-5f) << rates.from << " -> " << rates.to << " at " << position;
        }
    }
}
