#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// Where a WAV file (RIFF, RF64 or BW64) keeps its samples and how they are stored, from a chunk
// walk of our own. JUCE's WAV reader stops at the first empty chunk (a valid file then reads as
// no samples), reads the channel count as a signed field, allocates metadata chunks at the size
// they claim and fills a data chunk that the file is too short to hold with silence; the walk
// reads every chunk layout that the format allows (empty chunks, odd sizes with or without their
// pad byte, chunks in any order, the 64-bit sizes of RF64) and refuses what it cannot read
// exactly.
struct PluginWavLayout
{
    bool floatingPoint = false;
    bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE: channelMask is the file's
    uint32_t channelMask = 0;
    int channels = 0;
    uint32_t sampleRate = 0;
    int bytesPerSample = 0;   // the container in the file: 1 to 4 bytes PCM, 4 or 8 bytes float
    int64_t dataStart = 0;    // byte offset of the first sample
    int64_t frames = 0;       // whole frames in the data chunk
    bool truncated = false;   // set by a failed read when the data chunk ends past the file

    int frameBytes() const noexcept { return channels * bytesPerSample; }

    // Reads the layout of a file of fileSize bytes. Fails with a sentence for people when the
    // stream is no WAV file, holds no format or data chunk, uses a sample format other than
    // 8- to 32-bit PCM or 32- or 64-bit float, is inconsistent, or is shorter than its data chunk
    // (truncated is then set). Touches at most 65536 chunk headers; allocates nothing by size.
    static juce::Result read (juce::InputStream& stream, int64_t fileSize, PluginWavLayout& layout);
};

// The samples of a WAV layout as a plain RF64 file of two chunks (format and data), the way
// JUCE's WAV reader reads them without surprises; 64-bit float samples arrive as 32-bit float.
// A short read of the source inside the data marks the stream failed (the reader would fill the
// gap with silence), so a file that shrinks while it is read is noticed. One reader's thread.
class PluginWavCanonicalStream : public juce::InputStream
{
public:
    PluginWavCanonicalStream (std::unique_ptr<juce::InputStream> source, const PluginWavLayout& layout);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

    bool hasFailed() const noexcept { return failed; }

private:
    int readData (char* destination, int64_t offset, int bytes);
    int readConverted (char* destination, int64_t offset, int bytes);

    std::unique_ptr<juce::InputStream> source;
    PluginWavLayout layout;
    juce::MemoryBlock header;
    int64_t dataBytes = 0; // as presented
    int64_t position = 0;
    bool failed = false;
};
