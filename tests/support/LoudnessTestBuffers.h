#pragma once

// Deterministic float buffers for the file-analysis tests and benchmarks.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <random>

// A sine of the given peak level in dBFS on every channel.
inline juce::AudioBuffer<float> makeSineBuffer (int channels, int length, double sampleRate, double frequency,
                                                double peakDb)
{
    juce::AudioBuffer<float> buffer (channels, length);
    const double amplitude = std::pow (10.0, peakDb / 20.0);
    for (int i = 0; i < length; ++i)
    {
        const auto s = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, s);
    }
    return buffer;
}

// White noise whose level changes every `stepSeconds` (between -50 and -6 dBFS peak) and is
// 4 dB lower on each further channel, with a silent gap in every fifth step.
inline juce::AudioBuffer<float> makeSteppedNoiseBuffer (int channels, int length, double sampleRate, uint32_t seed,
                                                        double stepSeconds = 1.7)
{
    juce::AudioBuffer<float> buffer (channels, length);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_real_distribution<double> level (-50.0, -6.0);
    const int step = std::max (1, (int) (stepSeconds * sampleRate));
    double gain = 0.0;
    for (int i = 0; i < length; ++i)
    {
        if (i % step == 0)
            gain = (i / step) % 5 == 4 ? 0.0 : std::pow (10.0, level (random) / 20.0);
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, (float) (gain * std::pow (10.0, -0.2 * c)) * sample (random));
    }
    return buffer;
}
