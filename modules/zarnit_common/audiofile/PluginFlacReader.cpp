/*
 * Decodes FLAC through libFLAC and serves it as a JUCE reader. libFLAC pushes: each decode or seek
 * call runs the callbacks, which leave one block of samples in frame with its position in
 * frameStart and frameLength. readSamples pulls from that block and asks for the next one or for a
 * seek when the wanted sample is outside it. expectedStart is where the following block has to
 * begin, so a gap is noticed. The first error is kept, and from then on each read fails.
 */
#include "zarnit_common/audiofile/PluginFlacReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
    // Limits of the FLAC format itself, used to refuse stream information before anything is sized
    // by it.
    constexpr int maxFlacChannels = 8;
    constexpr int largestBlock = 65535;

    FLAC__StreamDecoder* asDecoder (void* d) { return static_cast<FLAC__StreamDecoder*> (d); }
}

// The decoder's view of the reader: its stream, and where decoded frames and errors go.
struct PluginFlacReader::Callbacks
{
    // The client pointer is the reader that the constructor passed to libFLAC, so the reader must
    // keep its address while the decoder exists.
    static PluginFlacReader& of (void* client) { return *static_cast<PluginFlacReader*> (client); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        // libFLAC asks in size_t while the JUCE stream takes an int, so a larger request is cut
        // and answered in part, which libFLAC accepts.
        const int wanted = (int) std::min<size_t> (*bytes, INT_MAX);
        const int n = wanted > 0 ? of (client).input->read (buffer, wanted) : 0;
        *bytes = (size_t) std::max (n, 0);
        // A failed read looks like the end of the stream here. If samples are still owed,
        // decodeNextFrame then reports the file as truncated.
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
    {
        // The offset is unsigned; one beyond the signed 64-bit range would turn negative in the
        // cast, so it is refused first.
        return offset <= (FLAC__uint64) INT64_MAX && of (client).input->setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
    {
        *offset = (FLAC__uint64) of (client).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* client)
    {
        *bytes = (FLAC__uint64) std::max<juce::int64> (of (client).input->getTotalLength(), 0);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* client)
    {
        return of (client).input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* client)
    {
        auto& reader = of (client);
        const auto& header = frame->header;
        // In the counting pass only the block sizes matter, and frame has no storage yet, so
        // nothing may be copied.
        if (reader.counting)
        {
            reader.countedSamples += header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        // frame was sized from the stream information, so a block with more channels or samples
        // would be written past its end. Another bit depth would make the shift below wrong.
        if ((int) header.channels != (int) reader.numChannels || header.bits_per_sample != reader.bitsPerSample
            || (int) header.blocksize > reader.maxBlockSize)
        {
            reader.fail ("Audio decoding failed: a FLAC frame does not match the stream's format");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // JUCE expects integer samples left-justified in 32 bits. At 16 bits the shift is 16, so 1
        // becomes 65536 and -1 becomes -65536; at 32 bits it is 0. The shift is done unsigned
        // because shifting a negative value left is not defined in older C++ standards.
        const int shift = 32 - (int) reader.bitsPerSample;
        for (int c = 0; c < (int) header.channels; ++c)
        {
            auto& samples = reader.frame[(size_t) c];
            for (unsigned i = 0; i < header.blocksize; ++i)
                samples[i] = (int32_t) ((uint32_t) buffer[c][i] << shift);
        }
        // libFLAC gives the position in samples here also for streams whose frames carry frame
        // numbers, so number_type need not be looked at.
        reader.frameStart = (int64_t) header.number.sample_number;
        reader.frameLength = (int) header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Fills in the format that the write callback checks against. It runs a second time when
    // readMetadata starts over after counting, and then sets lengthInSamples back to 0.
    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& reader = of (client);
        const auto& info = block->data.stream_info;
        reader.sampleRate = info.sample_rate;
        reader.numChannels = info.channels;
        reader.bitsPerSample = info.bits_per_sample;
        reader.lengthInSamples = (juce::int64) std::min<FLAC__uint64> (info.total_samples, (FLAC__uint64) INT64_MAX);
        reader.maxBlockSize = (int) info.max_blocksize;
    }

    // libFLAC would go on with the next frame after an error. Keeping the text in the reader turns
    // the error into a lasting failure, as the callers test error as well as libFLAC's return
    // value.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
    {
        of (client).fail (juce::String ("Audio decoding failed: ") + FLAC__StreamDecoderErrorStatusString[status]);
    }
};

// The base class takes ownership of the stream. Failures do not throw but end up in error, which
// the creator has to test before using the reader.
PluginFlacReader::PluginFlacReader (juce::InputStream* stream, int64_t fileSize) : juce::AudioFormatReader (stream, "FLAC file")
{
    usesFloatingPointData = false;
    decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
    {
        fail ("Not enough memory for the FLAC decoder");
        return;
    }
    if (FLAC__stream_decoder_init_stream (asDecoder (decoder), Callbacks::read, Callbacks::seek, Callbacks::tell,
                                          Callbacks::length, Callbacks::eof, Callbacks::write, Callbacks::metadata,
                                          Callbacks::error, this)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        fail ("The FLAC decoder could not start");
        return;
    }
    readMetadata (fileSize);
}

PluginFlacReader::~PluginFlacReader()
{
    // Done in this destructor, thus before the base deletes the stream that the decoder's
    // callbacks read.
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (asDecoder (decoder));
}

// Keeps the first text, because later failures mostly follow from it, while the truncation mark
// may still be added by a later call. Returns false so that callers can fail and return in one
// statement.
bool PluginFlacReader::fail (const juce::String& text, bool isTruncation)
{
    if (error.isEmpty())
        error = text;
    truncated = truncated || isTruncation;
    return false;
}

bool PluginFlacReader::readMetadata (int64_t fileSize)
{
    if (! FLAC__stream_decoder_process_until_end_of_metadata (asDecoder (decoder)) || error.isNotEmpty() || sampleRate <= 0)
        return fail ("Not a readable FLAC file");
    // These bounds also protect later arithmetic: 4 to 32 bits keep the shift between 28 and 0,
    // and at most 8 channels of 65535 samples keep the block storage near 2 MB.
    if (numChannels < 1 || numChannels > maxFlacChannels || bitsPerSample < 4 || bitsPerSample > 32 || maxBlockSize < 1
        || maxBlockSize > largestBlock)
        return fail ("The FLAC stream information is invalid");

    if (lengthInSamples == 0)
    {
        // No length in the stream information: one strict pass counts the samples.
        counting = true;
        // libFLAC can reach the end and report success although frames were damaged, so the error
        // text is tested too.
        const bool counted = FLAC__stream_decoder_process_until_end_of_stream (asDecoder (decoder)) && error.isEmpty();
        counting = false;
        if (! counted)
            return false;
        // The reset goes back to the start of the stream, and reading the metadata again leaves
        // the decoder in front of the first audio frame.
        if (! FLAC__stream_decoder_reset (asDecoder (decoder))
            || ! FLAC__stream_decoder_process_until_end_of_metadata (asDecoder (decoder)))
            return fail ("Not a readable FLAC file");
        lengthInSamples = countedSamples; // after the metadata, which says 0 again

    }

    // A frame takes at least 8 bytes plus one per channel (headers and checksum), and holds at
    // most the stream's largest block: a length beyond that cannot be in the file.
    const int64_t frames = fileSize / (8 + (int64_t) numChannels) + 1;
    // Example: a stereo file of 10000 bytes gives 10000 / 10 + 1 = 1001 frames, so with blocks of
    // 4096 a claim above 4100096 samples is refused.
    if (lengthInSamples > frames * maxBlockSize)
        return fail ("The file is truncated: it claims " + juce::String (lengthInSamples) + " sample frames, more than "
                         + juce::String (fileSize) + " bytes can hold",
                     true);

    frame.assign (numChannels, std::vector<int32_t> ((size_t) maxBlockSize));
    // An empty block at 0 makes a first read at sample 0 count as the continuation, so it decodes
    // straight on without a seek.
    frameStart = frameLength = 0;
    expectedStart = 0;
    return true;
}

bool PluginFlacReader::decodeNextFrame()
{
    // Kept for the message, since the next line clears the length.
    const int64_t before = frameStart + frameLength;
    // Set to 0 so that it shows whether the write callback ran: at the end of the stream libFLAC
    // reports success without delivering a block.
    frameLength = 0;
    if (! FLAC__stream_decoder_process_single (asDecoder (decoder)) || error.isNotEmpty())
        return fail (error.isNotEmpty() ? error : juce::String ("Audio decoding failed"));
    if (frameLength == 0)
        return fail ("Audio decoding failed: the file ends after " + juce::String (before) + " of its "
                         + juce::String (lengthInSamples) + " sample frames",
                     true);
    // A gap means that damaged data was skipped. If 8192 was expected and the block starts at
    // 12288, the samples 8192 to 12287 are missing.
    if (frameStart != expectedStart)
        return fail ("Audio decoding failed: the FLAC stream lost sample frames " + juce::String (expectedStart) + " to "
                     + juce::String (frameStart - 1));
    expectedStart = frameStart + frameLength;
    return true;
}

// libFLAC delivers the target block from within the seek call and cuts off what lies before the
// target. With blocks of 4096, a seek to 5000 gives 3192 samples starting at 5000, and
// expectedStart becomes 8192.
bool PluginFlacReader::seekTo (int64_t sample)
{
    frameLength = 0;
    if (! FLAC__stream_decoder_seek_absolute (asDecoder (decoder), (FLAC__uint64) sample) || error.isNotEmpty())
        return fail (error.isNotEmpty() ? error : juce::String ("Audio decoding failed: the FLAC file cannot be searched"));
    // Success alone is not enough: a block must have arrived and must start exactly at the wanted
    // sample, or readSamples would copy from the wrong place.
    if (frameLength == 0 || frameStart != sample)
        return fail ("Audio decoding failed: the FLAC file cannot be searched");
    expectedStart = frameStart + frameLength;
    return true;
}

bool PluginFlacReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes the part of the request beyond the file's length and shortens numSamples to the rest,
    // so the loop below asks only for samples the file claims to have. A read wholly beyond the
    // end succeeds with zeros.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);
    if (error.isNotEmpty())
        return false;
    while (numSamples > 0)
    {
        if (startSampleInFile < frameStart || startSampleInFile >= frameStart + frameLength)
        {
            // A read that goes on where the block ended takes the next frame, which is much
            // cheaper than a seek; a jump in either direction seeks.
            const bool onward = startSampleInFile == frameStart + frameLength && startSampleInFile == expectedStart;
            if (! (onward ? decodeNextFrame() : seekTo (startSampleInFile)))
                return false;
            // Both calls leave a block that is not empty and starts at the wanted sample, so the
            // next round copies from it and the loop moves on.
            continue;
        }
        const int offset = (int) (startSampleInFile - frameStart);
        // Example: with the block 4096 to 8191 in place, a read of 500 samples from 8000 has
        // offset 3904 and copies 192; the other 308 come from the next block at 8192.
        const int n = std::min (numSamples, frameLength - offset);
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
            {
                // Destination channels the file does not have are zeroed, while null entries were
                // passed over as not wanted.
                if (c < (int) numChannels)
                    std::memcpy (destChannels[c] + startOffsetInDestBuffer, frame[(size_t) c].data() + offset, sizeof (int) * (size_t) n);
                else
                    std::memset (destChannels[c] + startOffsetInDestBuffer, 0, sizeof (int) * (size_t) n);
            }
        startOffsetInDestBuffer += n;
        startSampleInFile += n;
        numSamples -= n;
    }
    return true;
}
