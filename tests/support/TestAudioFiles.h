#pragma once

// Audio files the file, export and capture tests generate: a levelled programme and writers for
// WAV, BWF and FLAC, plus readers and a libebur128 measurement of a written file.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

enum class TestAudioFormat
{
    wav,
    bwf,
    flac
};

// Writes the buffer as the format with the given bit depth (32 for float WAV); false on failure.
bool writeTestAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                         TestAudioFormat format, int bitsPerSample);

// The whole file as floats; an empty buffer when it cannot be read. rate and bits are set when given.
juce::AudioBuffer<float> readTestAudioFile (const juce::File& file, double* sampleRate = nullptr, int* bitsPerSample = nullptr,
                                            bool* floatingPoint = nullptr);

// A speech-like programme: seeded noise bursts of 0.4 to 1.6 s at three levels 15 dB apart
// (loudest at peakDb), with short pauses, on every channel. Values are rounded to 16 bits so
// that every format stores them exactly.
juce::AudioBuffer<float> makeProgrammeBuffer (int channels, int length, double sampleRate, uint32_t seed, double peakDb);

// The sample index of the largest magnitude on any channel (the first one on a tie).
int largestSampleAt (const juce::AudioBuffer<float>& buffer);

struct Ebur128Figures
{
    double integrated = 0.0;
    double range = 0.0;
    double truePeakDb = 0.0;
};

// libebur128's integrated loudness, loudness range and true peak (dBTP) of a buffer.
Ebur128Figures measureWithEbur128 (const juce::AudioBuffer<float>& buffer, double sampleRate);
