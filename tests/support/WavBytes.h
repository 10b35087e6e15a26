#pragma once

// WAV files written byte by byte, so that a test can lay out their chunks as any writer might
// (empty or odd-sized chunks, RF64 sizes, broken headers) without a large fixture on disk.

#include <cstdint>
#include <optional>
#include <string>

struct WavBytes
{
    std::string data;

    WavBytes& raw (const std::string& bytes) { data += bytes; return *this; }
    WavBytes& u16 (int v) { data += (char) (v & 0xff); data += (char) ((v >> 8) & 0xff); return *this; }
    WavBytes& u32 (uint32_t v) { for (int i = 0; i < 4; ++i) data += (char) ((v >> (8 * i)) & 0xff); return *this; }
    WavBytes& u64 (uint64_t v) { u32 ((uint32_t) v); return u32 ((uint32_t) (v >> 32)); }
    // A chunk with its size field (or the given size); pad adds the byte that an odd size asks for.
    WavBytes& chunk (const char* id, const std::string& body, bool pad = true, std::optional<uint32_t> size = std::nullopt)
    {
        raw (id).u32 (size.value_or ((uint32_t) body.size())).raw (body);
        if (pad && body.size() % 2 != 0)
            data += '\0';
        return *this;
    }

    // A format chunk's body: format tag, channels, rate, bits and bytes per frame as given.
    static std::string format (int tag, int channels, int bits, int blockAlign, uint32_t sampleRate)
    {
        return WavBytes().u16 (tag).u16 (channels).u32 (sampleRate).u32 (sampleRate * (uint32_t) blockAlign).u16 (blockAlign).u16 (bits).data;
    }

    // WAVE_FORMAT_EXTENSIBLE of two channels: container bits, valid bits, channel mask and the
    // sub-format's tag (1 PCM, 3 float).
    static std::string extensible (int container, int validBits, uint32_t mask, int subTag, uint32_t sampleRate)
    {
        const std::string tail ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
        return format (0xfffe, 2, container, 2 * container / 8, sampleRate)
               + WavBytes().u16 (22).u16 (validBits).u32 (mask).u16 (subTag).raw (tail).data;
    }

    static std::string riff (const std::string& chunks)
    {
        return WavBytes().raw ("RIFF").u32 ((uint32_t) chunks.size() + 4).raw ("WAVE").raw (chunks).data;
    }

    // RF64 or BW64: the sizes live in the ds64 chunk, the data chunk's own size says 0xffffffff.
    static std::string rf64 (const char* id, const std::string& before, const std::string& samples, uint64_t frames)
    {
        const auto ds64 = WavBytes().u64 (0).u64 (samples.size()).u64 (frames).u32 (0).data;
        const auto rest = WavBytes().raw (before).chunk ("data", samples, true, 0xffffffffu).data;
        return WavBytes().raw (id).u32 (0xffffffffu).raw ("WAVE").chunk ("ds64", ds64).raw (rest).data;
    }

    // A plain RIFF file of one format and one data chunk.
    static std::string plain (const std::string& formatBody, const std::string& samples)
    {
        return riff (WavBytes().chunk ("fmt ", formatBody).chunk ("data", samples).data);
    }
};
