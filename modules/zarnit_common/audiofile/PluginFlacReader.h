#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

// A FLAC reader that treats every decoding problem as a failure. JUCE's reader ignores the
// decoder's errors: a frame with a CRC error or a file that ends early reads as silence and the
// read still succeeds. Here a CRC error, a lost frame, a frame of another format or a stream that
// ends before its length fails the read, and a length that the file's size cannot hold is
// refused before anything is read. Memory stays at one frame (at most 65535 samples per
// channel). One thread at a time.
class PluginFlacReader : public juce::AudioFormatReader
{
public:
    // Takes the stream (of a file of fileSize bytes) and reads its metadata; getError() says
    // whether that worked.
    PluginFlacReader (juce::InputStream* stream, int64_t fileSize);
    ~PluginFlacReader() override;

    // Empty while the stream reads; a sentence for people after the first problem.
    const juce::String& getError() const noexcept { return error; }
    // The stream claims more audio than the file can hold, or ended before its length.
    bool isTruncated() const noexcept { return truncated; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    struct Callbacks; // libFLAC's callbacks, with access to the reader

private:
    bool fail (const juce::String& text, bool isTruncation = false);
    bool readMetadata (int64_t fileSize);
    bool decodeNextFrame();
    bool seekTo (int64_t sample);

    void* decoder = nullptr;
    juce::String error;
    bool truncated = false, counting = false;
    int64_t countedSamples = 0;
    int maxBlockSize = 0;
    // The last decoded frame, as 32-bit left-justified samples from sample frameStart on.
    std::vector<std::vector<int32_t>> frame;
    int64_t frameStart = 0;
    int frameLength = 0;
    int64_t expectedStart = 0; // where the next frame must begin when reading on
};
