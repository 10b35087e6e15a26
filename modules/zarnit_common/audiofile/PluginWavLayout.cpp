/*
 * Finds the sample data of a WAV file by walking its chunks and then presents those samples as a
 * newly built RF64 stream. The layout read collects format and data positions in one pass, checks
 * the format after the walk, and sets the data position and frame count only on success. The
 * stream copies that layout, builds its header once in the constructor, and answers reads first
 * from the header and then from the source. A source that delivers too little inside the data
 * leaves zeros in the output and sets a flag that stays set.
 */
#include "zarnit_common/audiofile/PluginWavLayout.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
    constexpr int maxChunks = 1 << 16;
    constexpr uint16_t formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;
    constexpr uint32_t sizeInDs64 = 0xffffffff;
    constexpr int formatBytes = 16, extensibleFormatBytes = 40;
    // The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its first two bytes (the format tag).
    constexpr std::array<uint8_t, 14> guidTail { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

    // Bytes are combined by shifts, so the little-endian fields read the same on any host and from
    // any alignment.
    uint16_t u16 (const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
    uint32_t u32 (const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    uint64_t u64 (const uint8_t* p) { return (uint64_t) u32 (p) | ((uint64_t) u32 (p + 4) << 32); }

    void put16 (juce::MemoryOutputStream& out, int value) { out.writeShort ((short) value); }
    void put32 (juce::MemoryOutputStream& out, uint32_t value) { out.writeInt ((int) value); }

    bool isChunkId (const uint8_t* id)
    {
        return std::all_of (id, id + 4, [] (uint8_t c) { return c >= 0x20 && c <= 0x7e; });
    }

    // A partial read counts as a failure, so callers never look at a half-filled buffer.
    bool readAt (juce::InputStream& stream, int64_t position, void* destination, int bytes)
    {
        return stream.setPosition (position) && stream.read (destination, bytes) == bytes;
    }

    // Asks for room for a whole 8-byte chunk header, not just the id, so stray bytes at the end of
    // the file are not taken for a chunk.
    bool chunkIdAt (juce::InputStream& stream, int64_t position, int64_t fileSize)
    {
        uint8_t id[4];
        return position + 8 <= fileSize && readAt (stream, position, id, 4) && isChunkId (id);
    }

    // Expects the first 40 bytes of the format chunk, with zeros where the chunk was shorter; size
    // is the length the chunk claimed. The layout is filled step by step, so after a failure it
    // may hold some of the fields.
    juce::Result parseFormat (const uint8_t* fmt, int64_t size, PluginWavLayout& layout)
    {
        uint16_t tag = u16 (fmt);
        layout.channels = u16 (fmt + 2);
        layout.sampleRate = u32 (fmt + 4);
        const int blockAlign = u16 (fmt + 12);
        const int bits = u16 (fmt + 14);
        if (tag == formatExtensible)
        {
            // The mask and the sub-format lie beyond the 16 basic bytes. Without this check a
            // short chunk would have the zeros of the buffer read as its sub-format.
            if (size < extensibleFormatBytes)
                return juce::Result::fail ("The WAV format chunk is too short for its extensible format");
            layout.extensible = true;
            layout.channelMask = u32 (fmt + 20);
            tag = u16 (fmt + 24);
            if (! std::equal (guidTail.begin(), guidTail.end(), fmt + 26))
                tag = 0; // a sub-format outside the PCM and float family
        }
        // The message takes the tag from the chunk again, so an extensible file with a foreign
        // sub-format is reported as 0xfffe and not as the 0 set above.
        if (tag != formatPcm && tag != formatFloat)
            return juce::Result::fail ("Unsupported WAV sample format (format tag 0x"
                                       + juce::String::toHexString ((int) u16 (fmt)).paddedLeft ('0', 4)
                                       + "): only PCM and floating point are read");
        layout.floatingPoint = tag == formatFloat;
        // Must come before the block size check, which divides by the channel count.
        if (layout.channels == 0)
            return juce::Result::fail ("The file has no audio channels");
        if (layout.sampleRate == 0)
            return juce::Result::fail ("The WAV file has no sample rate");
        if (blockAlign == 0 || blockAlign % layout.channels != 0)
            return juce::Result::fail ("The WAV format chunk is inconsistent: " + juce::String (blockAlign)
                                       + " bytes per frame for " + juce::String (layout.channels) + " channels");
        // The container size comes from the frame size and not from the bit depth: 6 bytes per
        // frame for 2 channels gives 3-byte samples, even when they declare 20 bits.
        layout.bytesPerSample = blockAlign / layout.channels;
        // Float needs an exact match of depth and container, while PCM may leave container bits
        // unused: 20 bits in 3 bytes pass, 24 bits in 2 bytes do not.
        const bool valid = layout.floatingPoint ? (bits == 32 && layout.bytesPerSample == 4) || (bits == 64 && layout.bytesPerSample == 8)
                                                : bits >= 1 && layout.bytesPerSample <= 4 && bits <= 8 * layout.bytesPerSample;
        if (! valid)
            return juce::Result::fail ("Unsupported WAV sample format: " + juce::String (bits) + "-bit "
                                       + (layout.floatingPoint ? "floating point" : "PCM") + " in "
                                       + juce::String (layout.bytesPerSample) + "-byte samples");
        return juce::Result::ok();
    }
}

// Starts from an empty layout, so nothing of an earlier read survives. When format or data chunks
// are repeated, the first of each counts.
juce::Result PluginWavLayout::read (juce::InputStream& stream, int64_t fileSize, PluginWavLayout& layout)
{
    layout = {};
    uint8_t head[12];
    if (fileSize < 12 || ! readAt (stream, 0, head, 12) || std::memcmp (head + 8, "WAVE", 4) != 0)
        return juce::Result::fail ("Not a WAV file");
    const bool riff = std::memcmp (head, "RIFF", 4) == 0;
    if (! riff && std::memcmp (head, "RF64", 4) != 0 && std::memcmp (head, "BW64", 4) != 0)
        return juce::Result::fail ("Not a WAV file");

    // Zeroed because a format chunk of 16 or 18 bytes fills only the front of it.
    uint8_t fmt[extensibleFormatBytes] {};
    int64_t fmtSize = -1, dataStart = -1, dataSize = -1, ds64DataSize = -1;
    int64_t position = 12;
    // Ends as soon as both chunks are found, so whatever follows them is not looked at. Each round
    // moves on by at least the 8 header bytes, even for an empty chunk.
    for (int chunk = 0; position + 8 <= fileSize && (fmtSize < 0 || dataStart < 0); ++chunk)
    {
        if (chunk == maxChunks)
            return juce::Result::fail ("The WAV file has more than " + juce::String (maxChunks) + " chunks");
        uint8_t header[8];
        if (! readAt (stream, position, header, 8) || ! isChunkId (header))
            break; // the walk ran into what is no chunk: nothing more to find
        // Held in 64 bits so that a claimed size near 4 GiB neither turns negative nor overflows
        // when the body position is added.
        int64_t size = u32 (header + 4);
        const int64_t body = position + 8;
        // Counts only as the first chunk of an RF64 or BW64 file; anywhere else it is stepped over
        // like an unknown chunk.
        if (std::memcmp (header, "ds64", 4) == 0 && ! riff && chunk == 0)
        {
            uint8_t sizes[24];
            if (size < 24 || ! readAt (stream, body, sizes, 24))
                return juce::Result::fail ("The RF64 size chunk is too short");
            // The data size is the second 64-bit field. The cap keeps it positive as a signed
            // number and leaves room to add the chunk's position to it later.
            ds64DataSize = (int64_t) std::min<uint64_t> (u64 (sizes + 8), (uint64_t) INT64_MAX / 2);
        }
        else if (std::memcmp (header, "fmt ", 4) == 0 && fmtSize < 0)
        {
            if (size < formatBytes || ! readAt (stream, body, fmt, (int) std::min<int64_t> (size, extensibleFormatBytes)))
                return juce::Result::fail ("The WAV format chunk is too short");
            fmtSize = size;
        }
        else if (std::memcmp (header, "data", 4) == 0 && dataStart < 0)
        {
            // In RF64 and BW64 this value refers to the size chunk; in a plain RIFF file it is
            // taken literally as a length.
            if (! riff && size == sizeInDs64)
            {
                if (ds64DataSize < 0)
                    return juce::Result::fail ("The RF64 file gives no size for its data");
                size = ds64DataSize;
            }
            dataStart = body;
            dataSize = size;
        }
        // Chunks are padded to even sizes; a writer that left the pad byte out is recognised by
        // the chunk that follows at once.
        int64_t next = body + size + (size & 1);
        // With a body at 100 and a size of 5 the next chunk is due at 106. Only if no id stands
        // there and one stands at 105 does the walk go to 105; the padded position wins when both
        // look valid.
        if ((size & 1) != 0 && ! chunkIdAt (stream, next, fileSize) && chunkIdAt (stream, next - 1, fileSize))
            --next;
        position = next;
    }

    if (fmtSize < 0)
        return juce::Result::fail ("The WAV file has no format chunk");
    if (dataStart < 0)
        return juce::Result::fail ("The WAV file has no data chunk");
    // Parsed only now because the data chunk may come before the format chunk. It also guarantees
    // a frame size above zero for the division below.
    if (auto format = parseFormat (fmt, fmtSize, layout); format.failed())
        return format;
    if (dataSize > fileSize - dataStart)
    {
        layout.truncated = true;
        return juce::Result::fail ("The file is truncated: its samples need " + juce::String (dataSize) + " bytes, the file holds "
                                   + juce::String (std::max<int64_t> (fileSize - dataStart, 0)));
    }
    layout.dataStart = dataStart;
    // Rounds down: 1001 bytes of 4-byte frames give 250 frames, and the odd last byte is left out.
    layout.frames = dataSize / layout.frameBytes();
    return juce::Result::ok();
}

//==============================================================================
PluginWavCanonicalStream::PluginWavCanonicalStream (std::unique_ptr<juce::InputStream> sourceStream,
                                                    const PluginWavLayout& sourceLayout)
    : source (std::move (sourceStream)), layout (sourceLayout)
{
    // Sizes here are those presented, not those in the file: a stereo frame of 64-bit floats takes
    // 16 bytes there and 8 here.
    const int bytesPerSample = layout.floatingPoint ? 4 : layout.bytesPerSample;
    const int frameBytes = bytesPerSample * layout.channels;
    dataBytes = layout.frames * frameBytes;

    juce::MemoryOutputStream fmt;
    put16 (fmt, layout.extensible ? formatExtensible : (layout.floatingPoint ? formatFloat : formatPcm));
    put16 (fmt, layout.channels);
    put32 (fmt, layout.sampleRate);
    put32 (fmt, layout.sampleRate * (uint32_t) frameBytes);
    put16 (fmt, frameBytes);
    // Announces the full container width, so 20-bit samples in 3 bytes are presented as 24-bit.
    put16 (fmt, 8 * bytesPerSample);
    if (layout.extensible)
    {
        // The length of what follows this field: 40 bytes less the 16 basic ones and the 2 of the
        // field itself, so 22.
        put16 (fmt, extensibleFormatBytes - 18);
        put16 (fmt, 8 * bytesPerSample);
        put32 (fmt, layout.channelMask);
        put16 (fmt, layout.floatingPoint ? formatFloat : formatPcm);
        fmt.write (guidTail.data(), guidTail.size());
    }

    // RF64 whatever the size: one form that JUCE reads for any length.
    constexpr int ds64Bytes = 28;
    juce::MemoryOutputStream out (header, false);
    // Comes to 80 bytes with the 16-byte format chunk and 104 with the extensible one. It must
    // agree with what is written below, since the RF64 size is derived from it.
    const int64_t headerBytes = 12 + 8 + ds64Bytes + 8 + (int64_t) fmt.getDataSize() + 8;
    out.write ("RF64", 4);
    put32 (out, sizeInDs64);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    put32 (out, ds64Bytes);
    // The RIFF size leaves out the first 8 bytes of the file, its id and the size field.
    out.writeInt64 (headerBytes + dataBytes - 8);
    out.writeInt64 (dataBytes);
    out.writeInt64 (layout.frames);
    put32 (out, 0);
    out.write ("fmt ", 4);
    put32 (out, (uint32_t) fmt.getDataSize());
    out.write (fmt.getData(), fmt.getDataSize());
    out.write ("data", 4);
    put32 (out, sizeInDs64);
    // Trims the block to the bytes written; its size serves as the header length in every later
    // position calculation.
    out.flush();
}

juce::int64 PluginWavCanonicalStream::getTotalLength()
{
    return (int64_t) header.getSize() + dataBytes;
}

bool PluginWavCanonicalStream::isExhausted()
{
    return position >= getTotalLength();
}

juce::int64 PluginWavCanonicalStream::getPosition()
{
    return position;
}

// Only notes the position, clamped to the stream; the source is moved when data is read.
bool PluginWavCanonicalStream::setPosition (juce::int64 newPosition)
{
    position = std::clamp<int64_t> (newPosition, 0, getTotalLength());
    return true;
}

// One call may span header and data: with an 80-byte header, 100 bytes from position 70 are 10 of
// header and 90 of data from offset 0. At the end it returns 0.
int PluginWavCanonicalStream::read (void* destination, int bytes)
{
    auto* out = static_cast<char*> (destination);
    int done = 0;
    const auto headerBytes = (int64_t) header.getSize();
    if (position < headerBytes && bytes > 0)
    {
        const int n = (int) std::min<int64_t> (bytes, headerBytes - position);
        std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) n);
        done = n;
        position += n;
    }
    const int wanted = (int) std::min<int64_t> (bytes - done, getTotalLength() - position);
    if (wanted > 0)
    {
        const int n = layout.floatingPoint && layout.bytesPerSample == 8 ? readConverted (out + done, position - headerBytes, wanted)
                                                                         : readData (out + done, position - headerBytes, wanted);
        // The gap is zeroed and still counted as read, so the position stays in step and the
        // caller must ask hasFailed() to learn of it.
        if (n < wanted)
        {
            failed = true;
            std::memset (out + done + n, 0, (size_t) (wanted - n));
        }
        done += wanted;
        position += wanted;
    }
    return done;
}

// Seeks every time, so it does not depend on where the source was left. A negative result becomes
// 0, which the caller treats as a short read.
int PluginWavCanonicalStream::readData (char* destination, int64_t offset, int bytes)
{
    if (! source->setPosition (layout.dataStart + offset))
        return 0;
    return std::max (source->read (destination, bytes), 0);
}

// Offset and length count presented bytes and may cut through a sample. Returns the bytes of the
// batches completed before a failure.
int PluginWavCanonicalStream::readConverted (char* destination, int64_t offset, int bytes)
{
    // 64-bit samples, read a batch at a time and narrowed to the 32-bit floats presented.
    constexpr int batch = 512;
    uint8_t wide[batch * 8], narrow[batch * 4];
    int done = 0;
    while (done < bytes)
    {
        const int64_t at = offset + done;
        const int64_t first = at / 4;
        const int skip = (int) (at % 4);
        // Rounds up to whole samples: 5 bytes from offset 6 start in sample 1 with 2 bytes to
        // skip, and (2 + 5 + 3) / 4 gives 2 samples to read.
        const int count = (int) std::min<int64_t> (batch, (skip + bytes - done + 3) / 4);
        if (! source->setPosition (layout.dataStart + first * 8) || source->read (wide, count * 8) != count * 8)
            return done;
        for (int i = 0; i < count; ++i)
        {
            double wideValue = 0.0;
            const uint64_t wideBits = u64 (wide + 8 * i);
            std::memcpy (&wideValue, &wideBits, sizeof (wideValue));
            const auto value = (float) wideValue;
            uint32_t bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            // Written low byte first, as the file format wants, whatever the host's byte order.
            for (int b = 0; b < 4; ++b)
                narrow[4 * i + b] = (uint8_t) (bits >> (8 * b));
        }
        // The skipped bytes are not output: in the example above 2 samples give 8 - 2 = 6 bytes,
        // of which 5 are wanted. Later batches start on a sample boundary.
        const int n = std::min (count * 4 - skip, bytes - done);
        std::memcpy (destination + done, narrow + skip, (size_t) n);
        done += n;
    }
    return done;
}
