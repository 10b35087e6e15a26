#pragma once

// Host audio for ARA target tests and benchmarks: a reader over a buffer whose reads can fail,
// block or throw, and generated programmes.

#include "support/LoudnessTestBuffers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

// A 32-bit float reader over a buffer. Reads that reach failFrom fail; onRead runs before every
// read (a test blocks or throws there). Counts its reads and its destruction.
class BufferReader : public juce::AudioFormatReader
{
public:
    BufferReader (juce::AudioBuffer<float> audio, double rate, std::atomic<int>* destroyed = nullptr)
        : juce::AudioFormatReader (nullptr, "Test buffer"), buffer (std::move (audio)), destroyedCount (destroyed)
    {
        sampleRate = rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = (unsigned int) buffer.getNumChannels();
        lengthInSamples = buffer.getNumSamples();
    }

    ~BufferReader() override
    {
        if (destroyedCount != nullptr)
            ++*destroyedCount;
    }

    bool readSamples (int* const* destinations, int destinationCount, int destinationOffset, juce::int64 start,
                      int count) override
    {
        ++reads;
        if (onRead != nullptr)
            onRead (start, count);
        if (failFrom >= 0 && start + count > failFrom)
            return false;
        for (int c = 0; c < destinationCount; ++c)
        {
            if (destinations[c] == nullptr)
                continue;
            auto* to = reinterpret_cast<float*> (destinations[c]) + destinationOffset;
            for (int i = 0; i < count; ++i)
            {
                const auto index = start + i;
                to[i] = c < buffer.getNumChannels() && index >= 0 && index < buffer.getNumSamples()
                            ? buffer.getSample (c, (int) index)
                            : 0.0f;
            }
        }
        return true;
    }

    juce::AudioBuffer<float> buffer;
    juce::int64 failFrom = -1;
    std::function<void (juce::int64, int)> onRead;
    std::atomic<int> reads { 0 };

private:
    std::atomic<int>* destroyedCount = nullptr;
};

// Noise whose level changes every quarter second, so that leveling has work.
inline juce::AudioBuffer<float> makeProgramme (int channels, int length)
{
    return makeSteppedNoiseBuffer (channels, length, 48000.0, 7, 0.25);
}

// Sample i of channel c is (c + 1) x (i + 1) / 100000: every sample tells where it came from.
inline juce::AudioBuffer<float> makeRamp (int channels, int length)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, (float) (c + 1) * (float) (i + 1) / 100000.0f);
    return audio;
}

