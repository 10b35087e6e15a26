#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

// The one door through which audio files from outside are opened (the command line, the offline
// load, the capture, the file check). It accepts a regular file only (a FIFO would block the
// open, a device never ends), recognises WAV (RIFF, RF64, BW64, with BWF chunks) and FLAC by
// their content, checks the format against the caller's limits and the file's real size before
// anything is allocated, and hands out a reader whose reads fail on anything it cannot decode
// exactly (a truncated file, a FLAC CRC error, a file that shrinks while it is read) instead of
// filling the gap with silence. Any thread; nothing shared.
class PluginAudioInputGate
{
public:
    struct Limits
    {
        int maxChannels = 32;
        double minSampleRate = 1.0, maxSampleRate = 2822400.0;
        int64_t maxFrames = INT32_MAX;
        // The caller's own check of a rate and channel count that it must be able to prepare
        // for (the engine's); none accepts them.
        std::function<juce::Result (double sampleRate, int channels)> checkFormat;
    };

    enum class Problem
    {
        none,
        unreadable,   // missing, not a regular file, or cannot be opened
        unsupported,  // not WAV or FLAC, or a sample format that is not read
        malformed,    // a WAV or FLAC file whose structure cannot be read
        truncated,    // shorter than its header says, or ending early while read
        format        // channels, rate or length outside the limits
    };

    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader; // null unless problem is none
        Problem problem = Problem::none;
        juce::String error; // why, for people (the caller names the file)
        int declaredChannels = -1; // the channel count the file declares, once it was read
    };

    // Opens the file through its own stream.
    static Opened open (const juce::File& file, const Limits& limits);
    // Opens the file through the given stream of it (a stream with checks of its own), which
    // the returned reader (or, on failure, this call) takes.
    static Opened open (const juce::File& file, std::unique_ptr<juce::InputStream> stream, const Limits& limits);

    // Why a read of a reader from open() failed, for people: the decoder's own reason where it
    // has one.
    static juce::String describeReadFailure (const juce::AudioFormatReader& reader);

    // A regular file that exists (links followed); otherwise the reason (without the path).
    static juce::Result checkRegularFile (const juce::File& file);

    // Whether bytes of buffers sized by a file fit in this machine's memory; the message
    // begins "Not enough memory" and names what the bytes are for.
    static juce::Result checkMemory (double bytes, const juce::String& purpose);

    // Samples that are infinite or not a number (a float file can hold them) would pass through
    // every stage and into the output; the message says where the first one is.
    static juce::Result checkFinite (const juce::AudioBuffer<float>& buffer, int numSamples);
};
