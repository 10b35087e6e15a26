/*
 * Checks that PluginAudioInputGate::open either hands out a reader that gives exact samples or
 * refuses a file with a Problem and a message. The WAV cases are assembled in memory: sampleAt is
 * the single reference signal, the data builders encode it at several sample widths, and the chunk
 * helpers wrap it in a header. The fixture's write then stores the bytes and readAll pulls them
 * back through the gate. The FLAC test starts from an encoded file instead, takes JUCE's decoding
 * as its reference, and patches, cuts or damages the bytes.
 */
#include "zarnit_common/audiofile/PluginAudioInputGate.h"

#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"
#include "support/WavBytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    using Problem = PluginAudioInputGate::Problem;

    // The data builders, the RF64 header and the assertions share this count. As 16-bit stereo it
    // makes 1000 * 4 = 4000 data bytes, so a file cut to 2000 bytes ends inside its samples.
    constexpr int frames = 1000;
    constexpr int rate = 48000;

    // The stereo test signal as 16-bit values (channel 1 the negated channel 0).
    int16_t sampleAt (int channel, int i)
    {
        // The peak stays below 12000 + 300 * 6 = 13800, so neither the cast nor the negation can
        // overflow 16 bits. For i = 1 the sum is about 899.75, which gives 900 on channel 0 and
        // -900 on channel 1.
        const auto v = (int16_t) std::lround (12000.0 * std::sin (0.05 * i) + 300.0 * (i % 7));
        return channel == 0 ? v : (int16_t) -v;
    }

    std::string pcm16Data()
    {
        WavBytes b;
        for (int i = 0; i < frames; ++i)
            b.u16 (sampleAt (0, i)).u16 (sampleAt (1, i));
        return b.data;
    }

    std::string pcm24Data()
    {
        WavBytes b;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                // Scaling by 256 keeps the value relative to full scale, so the same expected
                // floats hold as for 16 bits. The sample 900 becomes 230400 = 0x038400, stored low
                // byte first as 00 84 03.
                const int v = sampleAt (c, i) * 256;
                b.raw (std::string { (char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff) });
            }
        return b.data;
    }

    std::string double64Data()
    {
        WavBytes b;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                // Dividing by a power of two is exact, and the result also fits a float without
                // rounding: 900 / 32768 = 0.0274658203125. That is what lets the test compare with
                // ==.
                const double v = sampleAt (c, i) / 32768.0;
                uint64_t bits = 0;
                // Copying the bytes gets at the bit pattern without breaking the aliasing rules
                // that a pointer cast would violate.
                std::memcpy (&bits, &v, sizeof (bits));
                b.u64 (bits);
            }
        return b.data;
    }

    std::string format (int tag, int channels, int bits, int blockAlign, uint32_t sampleRate = rate)
    {
        return WavBytes::format (tag, channels, bits, blockAlign, sampleRate);
    }
    // The container width sets the bytes per sample, while validBits tells how many of them count.
    // With 20 valid bits in 24, the samples from pcm24Data still fit, because their low eight bits
    // are zero.
    std::string extensible (int container, int validBits, uint32_t mask, int subTag)
    {
        return WavBytes::extensible (container, validBits, mask, subTag, rate);
    }
    std::string riff (const std::string& chunks) { return WavBytes::riff (chunks); }
    // The header is given the constant frame count whatever samples holds, so pass only data built
    // for that many frames.
    std::string rf64 (const char* id, const std::string& before, const std::string& samples)
    {
        return WavBytes::rf64 (id, before, samples, frames);
    }

    class GateTest : public ::testing::Test
    {
    protected:
        juce::File write (const juce::String& name, const std::string& bytes)
        {
            const auto file = home.getHome().getChildFile (name);
            // A fatal ASSERT needs a function returning void, so helpers that return a value
            // record a failure and carry on.
            EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            return file;
        }

        // The whole file through the gate's reader; empty when it cannot be opened or read.
        juce::AudioBuffer<float> readAll (const juce::File& file, const PluginAudioInputGate::Limits& limits = {})
        {
            auto opened = PluginAudioInputGate::open (file, limits);
            if (opened.reader == nullptr)
            {
                ADD_FAILURE() << file.getFileName() << ": " << opened.error;
                return {};
            }
            // The size comes from what the reader reports, so a misread header shows up as wrong
            // dimensions in the caller's checks. A failed read adds no failure here; the caller
            // notices it by the empty buffer's sample count.
            juce::AudioBuffer<float> buffer ((int) opened.reader->numChannels, (int) opened.reader->lengthInSamples);
            if (! opened.reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
                return {};
            return buffer;
        }

        // GoogleTest builds a new fixture for each test, so each one starts with its own
        // TemporaryHome.
        TemporaryHome home;
    };
}

// Layouts that WAV writers produce besides the plain one read sample for sample like the plain
// file: empty and odd-sized chunks (with or without their pad byte), chunks before the format
// and after the data, data before the format, RF64 and BW64 sizes, extensible formats, 24-bit
// samples and 64-bit floats.
TEST_F (GateTest, OddButValidWavLayoutsReadLikeThePlainFile)
{
    const auto plain = format (1, 2, 16, 4);
    const auto data = pcm16Data();
    // Every entry carries the same signal, so one expectation covers them all. Only the entries
    // with another sample width need their own data string; the rest vary the chunks around the
    // same 16-bit bytes.
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        { "plain", riff (WavBytes().chunk ("fmt ", plain).chunk ("data", data).data) },
        { "empty chunk", riff (WavBytes().chunk ("fmt ", plain).chunk ("junk", "").chunk ("data", data).data) },
        { "odd chunk", riff (WavBytes().chunk ("fmt ", plain).chunk ("abcd", "xyz").chunk ("data", data).data) },
        { "odd chunk without its pad", riff (WavBytes().chunk ("fmt ", plain).chunk ("abcd", "xyz", false).chunk ("data", data).data) },
        { "list first, chunk after data",
          riff (WavBytes().chunk ("LIST", "INFOISFT\x05\x00\x00\x00tool\x00").chunk ("fmt ", plain).chunk ("data", data).chunk ("id3 ", "tag").data) },
        { "data before the format", riff (WavBytes().chunk ("data", data).chunk ("fmt ", plain).data) },
        { "RIFF size wrong", WavBytes().raw ("RIFF").u32 (12).raw ("WAVE").chunk ("fmt ", plain).chunk ("data", data).data },
        { "RF64", rf64 ("RF64", WavBytes().chunk ("fmt ", plain).data, data) },
        { "BW64 with bext", rf64 ("BW64", WavBytes().chunk ("bext", std::string (602, 'b')).chunk ("fmt ", plain).data, data) },
        { "extensible", riff (WavBytes().chunk ("fmt ", extensible (16, 16, 3, 1)).chunk ("data", data).data) },
        { "24 bit", riff (WavBytes().chunk ("fmt ", format (1, 2, 24, 6)).chunk ("data", pcm24Data()).data) },
        { "20 of 24 bits", riff (WavBytes().chunk ("fmt ", extensible (24, 20, 3, 1)).chunk ("data", pcm24Data()).data) },
        { "64-bit float", riff (WavBytes().chunk ("fmt ", format (3, 2, 64, 16)).chunk ("data", double64Data()).data) },
    };
    for (const auto& f : files)
    {
        const auto read = readAll (write ("in.wav", f.bytes));
        // The dimensions have to be fatal checks, since the loops below index two channels of 1000
        // samples without looking at the buffer's size.
        ASSERT_EQ (read.getNumChannels(), 2) << f.name;
        ASSERT_EQ (read.getNumSamples(), frames) << f.name;
        int differing = 0;
        // Mismatches are counted rather than asserted one by one, so a broken layout gives one
        // message instead of up to 2000.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                differing += read.getSample (c, i) != sampleAt (c, i) / 32768.0f;
        EXPECT_EQ (differing, 0) << f.name;
    }
}

// What cannot be read exactly is refused before anything is allocated by its size, with a
// reason; nothing waits on a pipe or loops on a frame wider than the reader's buffer.
TEST_F (GateTest, RefusesWhatItCannotReadExactly)
{
    const auto data = pcm16Data();
    const auto wav = [] (const std::string& formatBody, const std::string& samples) { return WavBytes::plain (formatBody, samples); };
    // The chunk count alone has to cause the refusal: 70000 empty chunks exceed the 65536 named in
    // the expected message, and a valid format and data chunk follow them.
    std::string manyChunks;
    for (int i = 0; i < 70000; ++i)
        manyChunks += WavBytes().chunk ("junk", "").data;
    // The .wav ending makes sure the refusal comes from the file's kind and not from its name. The
    // same goes for the pipe below.
    const auto folder = home.getHome().getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so a
    // gate that opened it that way would hang the test.
    const auto fifo = home.getHome().getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // These limits serve two cases. slow.wav is stereo as well, so checkFormat would refuse it
    // too; expecting the sample rate message pins down that the rate is judged first.
    PluginAudioInputGate::Limits engine;
    engine.minSampleRate = 16.0;
    engine.checkFormat = [] (double, int channels) {
        return channels > 1 ? juce::Result::fail ("2 channels at 48000 Hz would need more memory than allowed") : juce::Result::ok();
    };
    PluginAudioInputGate::Limits shortOnly;
    shortOnly.maxFrames = 10;

    // The files are written while this table is initialised and exist side by side, so each needs
    // its own name. Most bad headers break one thing: align.wav states 3 bytes per frame where 2
    // channels of 16 bits need 4. huge.wav announces 0x7ff00000 data bytes, about 536 million
    // frames, with only 100 bytes behind them. signed.wav has 40000 channels, which a signed
    // 16-bit field would turn into -25536, so its message must show the positive number.
    const struct
    {
        juce::File file;
        PluginAudioInputGate::Limits limits;
        Problem problem;
        // Only a part of the message, matched with contains, so the wording around it may change.
        const char* error;
    } cases[] = {
        { home.getHome().getChildFile ("missing.wav"), {}, Problem::unreadable, "No such file" },
        { folder, {}, Problem::unreadable, "it is a folder" },
        { fifo, {}, Problem::unreadable, "it is not a regular file" },
        { write ("notes.wav", "these are no samples"), {}, Problem::unsupported, "Supported files: WAV and FLAC" },
        { write ("huge.wav", riff (WavBytes().chunk ("fmt ", format (1, 2, 16, 4)).chunk ("data", "", true, 0x7ff00000u).raw (std::string (100, 0)).data)),
          {}, Problem::truncated, "The file is truncated" },
        { write ("short.wav", wav (format (1, 2, 16, 4), data).substr (0, 2000)), {}, Problem::truncated, "The file is truncated" },
        { write ("float16.wav", wav (format (3, 2, 16, 4), data)), {}, Problem::unsupported, "16-bit floating point" },
        { write ("mp3.wav", wav (format (0x55, 2, 0, 1), data)), {}, Problem::unsupported, "format tag 0x0055" },
        { write ("wide.wav", wav (format (1, 4000, 16, 8000), std::string (8000, 0))), {}, Problem::format, "Unsupported channel count 4000" },
        { write ("signed.wav", wav (format (1, 40000, 8, 40000), std::string (40000, 0))), {}, Problem::format, "Unsupported channel count 40000" },
        { write ("none.wav", wav (format (1, 0, 16, 4), data)), {}, Problem::malformed, "no audio channels" },
        { write ("align.wav", wav (format (1, 2, 16, 3), data)), {}, Problem::malformed, "inconsistent" },
        { write ("nodata.wav", riff (WavBytes().chunk ("fmt ", format (1, 2, 16, 4)).data)), {}, Problem::malformed, "no data chunk" },
        { write ("chunks.wav", riff (manyChunks + WavBytes().chunk ("fmt ", format (1, 2, 16, 4)).chunk ("data", data).data)), {},
          Problem::malformed, "more than 65536 chunks" },
        { write ("slow.wav", wav (format (1, 2, 16, 4, 8), data)), engine, Problem::format, "Unsupported sample rate 8 Hz (16 Hz to 2822400 Hz)" },
        { write ("engine.wav", wav (format (1, 2, 16, 4), data)), engine, Problem::format, "would need more memory" },
        { write ("long.wav", wav (format (1, 2, 16, 4), data)), shortOnly, Problem::format, "The file is too long" },
    };
    for (const auto& c : cases)
    {
        const auto opened = PluginAudioInputGate::open (c.file, c.limits);
        EXPECT_EQ (opened.reader, nullptr) << c.file.getFileName();
        EXPECT_EQ (opened.problem, c.problem) << c.file.getFileName() << ": " << opened.error;
        EXPECT_TRUE (opened.error.contains (c.error)) << c.file.getFileName() << ": " << opened.error;
    }
}

// A file that loses its end while it is read fails the read instead of reading silence.
TEST_F (GateTest, AFileThatShrinksWhileReadFailsTheRead)
{
    const auto file = write ("in.wav", riff (WavBytes().chunk ("fmt ", format (1, 2, 16, 4)).chunk ("data", pcm16Data()).data));
    auto opened = PluginAudioInputGate::open (file, {});
    ASSERT_NE (opened.reader, nullptr) << opened.error;
    // The cut must come after open has succeeded; made earlier, it would be the short.wav case,
    // which open itself refuses. Fewer than 500 of the 1000 frames are left for the read.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 2000), 0);
    juce::AudioBuffer<float> buffer (2, frames);
    EXPECT_FALSE (opened.reader->read (&buffer, 0, frames, 0, true, true));
}

// FLAC reads exactly, in one read or by seeking; a FLAC file that ends early, holds a damaged
// frame or claims more than its size can hold fails; one without a length reads in full.
TEST_F (GateTest, FlacIsDecodedStrictly)
{
    constexpr int length = 3 * rate;
    const auto path = home.getHome().getChildFile ("in.flac");
    ASSERT_TRUE (writeTestAudioFile (path, makeProgrammeBuffer (2, length, rate, 5, -6.0), rate, TestAudioFormat::flac, 16));
    // What JUCE's own reader decodes from the intact file is the reference.
    const auto source = readTestAudioFile (path);
    ASSERT_EQ (source.getNumSamples(), length);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (path.loadFileAsData (bytes));
    const std::string original (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // The patching below uses fixed byte offsets, which hold only if the stream marker is at the
    // very start of the file.
    ASSERT_EQ (original.substr (0, 4), "fLaC");

    // Sample 0 of read is compared with sample from of the source, so the same check serves whole
    // reads and parts taken from the middle.
    const auto same = [&] (const juce::AudioBuffer<float>& read, int from, int count) {
        int differing = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                differing += read.getSample (c, i) != source.getSample (c, from + i);
        return differing;
    };
    const auto read = readAll (path);
    ASSERT_EQ (read.getNumSamples(), length);
    EXPECT_EQ (same (read, 0, length), 0);
    {
        auto opened = PluginAudioInputGate::open (path, {});
        ASSERT_NE (opened.reader, nullptr);
        juce::AudioBuffer<float> part (2, 777);
        // The order forces seeks in both directions: back from 100000 to 5000, forward to 142223,
        // then back to the start. One reader serves them all, so state left over from an earlier
        // read would show.
        for (const int from : { 100000, 5000, 143000 - 777, 0 })
        {
            ASSERT_TRUE (opened.reader->read (&part, 0, 777, from, true, true)) << from;
            EXPECT_EQ (same (part, from, 777), 0) << from;
        }
    }

    // The total of the stream information: the low 36 bits of the big-endian word at byte 18.
    const auto withTotal = [&original] (uint64_t total) {
        auto patched = original;
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i)
            word = (word << 8) | (uint8_t) patched[(size_t) (18 + i)];
        // Clears the low 36 bits and keeps the upper 28, so only the length changes. The loop
        // below then writes the word back from its last byte to its first.
        word = (word & ~((uint64_t { 1 } << 36) - 1)) | total;
        for (int i = 7; i >= 0; --i, word >>= 8)
            patched[(size_t) (18 + i)] = (char) (word & 0xff);
        return patched;
    };
    // In FLAC a total of 0 means that the length is unknown, so the full sample count has to come
    // from the stream itself.
    const auto unknownLength = readAll (write ("unknown.flac", withTotal (0)));
    ASSERT_EQ (unknownLength.getNumSamples(), length);
    EXPECT_EQ (same (unknownLength, 0, length), 0);

    // 2^35 is about 34 billion samples per channel, far beyond what this file of 144000 can hold.
    const auto claimed = PluginAudioInputGate::open (write ("claims.flac", withTotal (uint64_t { 1 } << 35)), {});
    EXPECT_EQ (claimed.problem, Problem::truncated) << claimed.error;

    auto damaged = original;
    // Flips a single bit halfway through the file, leaving its size and its header as they were.
    damaged[damaged.size() / 2] ^= 0x10;
    for (const auto& [name, bytesOfFile] : { std::pair { "cut.flac", original.substr (0, original.size() * 6 / 10) },
                                             std::pair { "damaged.flac", damaged } })
    {
        auto opened = PluginAudioInputGate::open (write (name, bytesOfFile), {});
        // Either outcome passes: refusal at open with a problem set, or a reader whose full read
        // fails. Only a read that reports success is wrong.
        if (opened.reader == nullptr)
        {
            EXPECT_NE (opened.problem, Problem::none) << name;
            continue;
        }
        juce::AudioBuffer<float> all (2, length);
        EXPECT_FALSE (opened.reader->read (&all, 0, length, 0, true, true)) << name;
    }
}
