#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <functional>

// Measures a finished WAV or FLAC file on disk (integrated loudness, RMS, loudness range, sample
// and true peak) in blocks of 4096 frames, with no engine. Refuses truncated or undecodable
// files and files that changed while they were read; nothing partial is ever reported. Any
// thread; touches no shared state; memory stays at one block whatever the file's length.
class LoudnessFileCheck
{
public:
    enum Value
    {
        Integrated = 0,    // LUFS
        Rms = 1,           // dBFS
        LoudnessRange = 2, // LU
        SamplePeak = 3,    // dBFS
        TruePeak = 4,      // dB true peak
        valueCount = 5
    };

    enum Status : int32_t
    {
        measured = 0,
        failed = 1,
        cancelled = 2
    };

    struct Measurement
    {
        juce::String file;
        int32_t status = failed;
        juce::String error;
        int64_t measuredAtMs = 0;
        int64_t lengthInSamples = 0;
        double sampleRate = 0.0;
        int32_t numChannels = 0;
        juce::String layoutDescription;
        std::array<double, valueCount> values; // not-a-number where nothing could be measured

        Measurement();
    };

    // A file stream that notices a short read: any read that delivers nothing, a WAV read that
    // delivers less than asked, or a decoder that reads up to the end, once armed.
    class CheckedInputStream : public juce::FileInputStream
    {
    public:
        explicit CheckedInputStream (const juce::File& file);
        int read (void* destination, int bytes) override;
        bool isExhausted() override;

        const bool isWav;
        bool armed = false;
        bool failed = false;
    };

    // progress gets 0 to 1 and returns false to cancel (optional).
    static Measurement measure (const juce::File& file, const std::function<bool (double)>& progress = nullptr);

    // One line for people: "<file>: integrated -16.0 LUFS, range 5.2 LU, true peak -1.0 dBTP"
    // ("-" for a value that could not be measured), or "<file>: <error>".
    static juce::String describe (const Measurement& measurement);
};
