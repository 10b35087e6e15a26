#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

// The samples of one loaded audio file and the format they came in. The buffer holds the whole
// file, its length padded with zeros to a multiple of the engine block size.
class PluginAudioFileData
{
public:
    // The largest channel count a file may have: the engine's bus views and the playback's
    // channel map stay within a fixed pointer table of this size.
    static constexpr int maxChannels = 32;
    // The longest file in samples per channel: the engine and JUCE's buffers count in int.
    static constexpr int64_t maxSamples = std::numeric_limits<int32_t>::max();

    virtual ~PluginAudioFileData() = default;

    // WAV (with BWF and RF64) and FLAC, the formats that are loaded, registered on first use.
    juce::AudioFormatManager& getFormatManager();

    // Why a reader's format cannot be loaded, as an "Error: ..." status text; empty when it can.
    // Refuses lengths and padded buffers beyond the int32 range, more than maxChannels channels,
    // a buffer larger than the machine's memory, and uncompressed data that the file is too
    // short to hold (a truncated WAV would otherwise read as silence).
    static juce::String checkReaderFormat (const juce::AudioFormatReader& reader, int blockSize, int64_t fileSize);

    // Reads the whole file in blocks of blockSize (progress gets the fraction before each block
    // and returns false to cancel), then pads the buffer with zeros to a multiple of blockSize.
    // False for a bad block size or format, a failed read, a cancel or a buffer that cannot be
    // allocated. Job thread.
    bool readSamples (juce::AudioFormatReader& reader, int blockSize, const std::function<bool (double)>& progress);

    juce::AudioBuffer<float> samples;
    int32_t numChannels = 0;
    int32_t lengthInSamples = 0; // unpadded
    double sampleRate = 0.0;
    std::optional<juce::AudioChannelSet> channelLayout;

protected:
    juce::AudioFormatManager formatManager;
};
