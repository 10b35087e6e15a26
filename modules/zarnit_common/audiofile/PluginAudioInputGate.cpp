/*
 * Turns a file into a reader or into a refusal with a reason. The path is checked first, then the
 * first bytes choose the WAV or the FLAC route, and a reader that comes out of either has to pass
 * the caller's limits. The stream changes owner at each step, from open through openWav or
 * openFlac into the reader, so a refusal on the way also closes it. A null reader in Opened is the
 * sign of failure between the steps. The checks for memory and finite samples stand apart and are
 * the caller's to run.
 */
#include "zarnit_common/audiofile/PluginAudioInputGate.h"

#include "zarnit_common/audiofile/PluginFlacReader.h"
#include "zarnit_common/audiofile/PluginWavLayout.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace
{
    using Problem = PluginAudioInputGate::Problem;

    // Leaves reader null and declaredChannels at -1; a caller that knows the channel count adds it
    // afterwards.
    PluginAudioInputGate::Opened refuse (Problem problem, const juce::String& error)
    {
        PluginAudioInputGate::Opened opened;
        opened.problem = problem;
        opened.error = error;
        return opened;
    }

    // JUCE's WAV reader over the canonical stream, whose reads fail once the stream noticed a
    // short read of the file.
    class CheckedWavReader : public juce::AudioFormatReader
    {
    public:
        // The base gets a null stream because inner owns the real one, and two owners would delete
        // it twice. The base is initialised before the members, so wav is still filled when its
        // format name is read.
        CheckedWavReader (std::unique_ptr<juce::AudioFormatReader> wav, const PluginWavCanonicalStream& streamToWatch)
            : juce::AudioFormatReader (nullptr, wav->getFormatName()), inner (std::move (wav)), stream (streamToWatch)
        {
            // These are plain data members of the JUCE base, not virtual calls, so a wrapper that
            // did not copy them would report an empty format.
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;
            lengthInSamples = inner->lengthInSamples;
            numChannels = inner->numChannels;
            usesFloatingPointData = inner->usesFloatingPointData;
            metadataValues = inner->metadataValues;
        }

        // The stream is asked after the read, because a short read is noticed only while reading.
        // The samples already written to the destination are not to be used when this returns
        // false.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            return inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples)
                   && ! stream.hasFailed();
        }

        juce::AudioChannelSet getChannelLayout() override { return inner->getChannelLayout(); }

    private:
        std::unique_ptr<juce::AudioFormatReader> inner; // owns the stream
        // Points into the stream that inner owns, so it is valid just as long as inner is.
        const PluginWavCanonicalStream& stream;
    };

    // Whole rates print without decimals, others with three: 44100 gives 44100 Hz and 44100.5
    // gives 44100.500 Hz. The bound keeps the cast to a 64-bit integer in range; infinity and NaN
    // fail the test and take the other branch.
    juce::String hertz (double rate)
    {
        return (rate == std::floor (rate) && std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) rate) : juce::String (rate, 3))
               + " Hz";
    }

    // A file shorter than the magic does not match, so the zeros that fill up the head are not
    // compared. A negative count from a failed read is refused the same way, as both sides are
    // signed.
    bool startsWith (const char* head, int available, const char* magic)
    {
        const int length = (int) std::strlen (magic);
        return available >= length && std::memcmp (head, magic, (size_t) length) == 0;
    }

    PluginAudioInputGate::Opened openWav (std::unique_ptr<juce::InputStream> stream, int64_t fileSize,
                                          const PluginAudioInputGate::Limits& limits)
    {
        PluginWavLayout layout;
        if (auto read = PluginWavLayout::read (*stream, fileSize, layout); read.failed())
        {
            // The kind of problem is told by the first word of the layout's message, so changing
            // that wording changes the result. Truncation takes precedence over it.
            const bool unsupported = read.getErrorMessage().startsWith ("Unsupported");
            auto refused = refuse (layout.truncated ? Problem::truncated : unsupported ? Problem::unsupported : Problem::malformed,
                                   read.getErrorMessage());
            // The layout may know the channel count even though reading it failed, so it is passed
            // on.
            refused.declaredChannels = layout.channels;
            return refused;
        }
        // JUCE's reader copies whole frames through a buffer of a few kilobytes: a frame wider
        // than that would never advance. The channel limit keeps frames far below it.
        if (layout.channels > limits.maxChannels)
            return refuse (Problem::format, "Unsupported channel count " + juce::String (layout.channels) + " (1 to "
                                                + juce::String (limits.maxChannels) + " channels)");
        auto canonical = std::make_unique<PluginWavCanonicalStream> (std::move (stream), layout);
        // Taken before release, for CheckedWavReader. If createReaderFor fails it deletes the
        // stream, because of the true argument, and this reference dangles; the null test below
        // returns before it is used.
        const auto& watched = *canonical;
        std::unique_ptr<juce::AudioFormatReader> wav (juce::WavAudioFormat().createReaderFor (canonical.release(), true));
        // JUCE parses the canonical stream by itself. Its frame and channel counts must equal
        // those of the layout, otherwise the two would disagree about where the audio ends.
        if (wav == nullptr || (int64_t) wav->lengthInSamples != layout.frames || (int) wav->numChannels != layout.channels)
            return refuse (Problem::malformed, "The WAV file cannot be read");
        PluginAudioInputGate::Opened opened;
        opened.reader = std::make_unique<CheckedWavReader> (std::move (wav), watched);
        return opened;
    }

    PluginAudioInputGate::Opened openFlac (std::unique_ptr<juce::InputStream> stream, int64_t fileSize)
    {
        // The recognition in open has moved the stream past the head, and the decoder must start
        // at the first byte.
        stream->setPosition (0);
        auto flac = std::make_unique<PluginFlacReader> (stream.release(), fileSize);
        // A constructor cannot return a failure, so the reader's error text is the only sign of
        // one. Returning here destroys the reader and with it the stream.
        if (flac->getError().isNotEmpty())
            return refuse (flac->isTruncated() ? Problem::truncated : Problem::malformed, flac->getError());
        PluginAudioInputGate::Opened opened;
        opened.reader = std::move (flac);
        return opened;
    }

    // Takes the opened file by value: on a refusal it is dropped at return, which closes the file,
    // and on success it is handed back.
    PluginAudioInputGate::Opened checkFormat (PluginAudioInputGate::Opened opened, const PluginAudioInputGate::Limits& limits)
    {
        const auto& reader = *opened.reader;
        const int channels = (int) reader.numChannels;
        if (channels < 1 || channels > limits.maxChannels)
            return refuse (Problem::format, "Unsupported channel count " + juce::String (channels) + " (1 to "
                                                + juce::String (limits.maxChannels) + " channels)");
        // Written as a negated range so that a NaN rate, for which each comparison is false, is
        // refused too.
        if (! (reader.sampleRate >= limits.minSampleRate && reader.sampleRate <= limits.maxSampleRate))
            return refuse (Problem::format, "Unsupported sample rate " + hertz (reader.sampleRate) + " (" + hertz (limits.minSampleRate)
                                                + " to " + hertz (limits.maxSampleRate) + ")");
        if (reader.lengthInSamples < 0 || reader.lengthInSamples > limits.maxFrames)
            return refuse (Problem::format, "The file is too long: " + juce::String (reader.lengthInSamples)
                                                + " sample frames (at most " + juce::String (limits.maxFrames) + ")");
        // Runs last, so the caller's function sees only rates and channel counts that are within
        // the limits.
        if (limits.checkFormat != nullptr)
            if (auto own = limits.checkFormat (reader.sampleRate, channels); own.failed())
                return refuse (Problem::format, own.getErrorMessage());
        return opened;
    }
}

juce::Result PluginAudioInputGate::checkRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // stat follows links, so a link to a folder is refused as a folder.
    struct stat info {};
    if (path.isEmpty())
        return juce::Result::fail ("no file given");
    if (::stat (path.toRawUTF8(), &info) != 0)
        return juce::Result::fail (std::strerror (errno));
    if (S_ISDIR (info.st_mode))
        return juce::Result::fail ("it is a folder");
    if (! S_ISREG (info.st_mode))
        return juce::Result::fail ("it is not a regular file (a device, a pipe or a socket)");
    return juce::Result::ok();
}

PluginAudioInputGate::Opened PluginAudioInputGate::open (const juce::File& file, const Limits& limits)
{
    // The type is checked before the stream opens it: opening a FIFO waits for a writer.
    if (auto regular = checkRegularFile (file); regular.failed())
        return refuse (Problem::unreadable, regular.getErrorMessage());
    return open (file, std::make_unique<juce::FileInputStream> (file), limits);
}

PluginAudioInputGate::Opened PluginAudioInputGate::open (const juce::File& file, std::unique_ptr<juce::InputStream> stream,
                                                         const Limits& limits)
{
    // Repeated here because a caller can come in directly with a stream of its own, without the
    // check of the other overload.
    if (auto regular = checkRegularFile (file); regular.failed())
        return refuse (Problem::unreadable, regular.getErrorMessage());
    // Only a FileInputStream can be asked whether it opened; another kind of stream goes on and
    // shows its trouble when the head is read.
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream.get()); fileStream != nullptr && fileStream->failedToOpen())
        return refuse (Problem::unreadable, fileStream->getStatus().getErrorMessage());
    const int64_t fileSize = stream->getTotalLength();
    char head[12] {};
    // If the stream cannot go back to its start the count stays 0, no magic matches and the file
    // is refused as unsupported.
    const int available = stream->setPosition (0) ? stream->read (head, (int) sizeof (head)) : 0;

    Opened opened;
    if (startsWith (head, available, "RIFF") || startsWith (head, available, "RF64") || startsWith (head, available, "BW64"))
        opened = openWav (std::move (stream), fileSize, limits);
    else if (startsWith (head, available, "fLaC") || startsWith (head, available, "ID3"))
        opened = openFlac (std::move (stream), fileSize);
    else
        return refuse (Problem::unsupported, "Supported files: WAV and FLAC");
    if (opened.reader == nullptr)
        return opened;
    // Read before checkFormat, since a refusal loses the reader. A FLAC file with 6 channels
    // against a limit of 2 comes back without a reader but with declaredChannels 6.
    const int channels = (int) opened.reader->numChannels;
    opened = checkFormat (std::move (opened), limits);
    opened.declaredChannels = channels;
    return opened;
}

juce::String PluginAudioInputGate::describeReadFailure (const juce::AudioFormatReader& reader)
{
    if (const auto* flac = dynamic_cast<const PluginFlacReader*> (&reader); flac != nullptr && flac->getError().isNotEmpty())
        return flac->getError();
    return "Audio decoding failed: the file is damaged or truncated";
}

// Compares with the machine's whole memory, not with what is free. The size is a double so that a
// product of large counts cannot wrap: 2147483648 frames of 2 channels at 4 bytes are 17179869184
// bytes or 16384 MB, too much for a machine with 8192 MB. A negative or NaN size fails, and a
// memory size of 0 counts as unknown and sets no limit.
juce::Result PluginAudioInputGate::checkMemory (double bytes, const juce::String& purpose)
{
    const double available = (double) juce::SystemStats::getMemorySizeInMegabytes() * 1024.0 * 1024.0;
    if (! (bytes >= 0.0) || (available > 0.0 && bytes > available))
        return juce::Result::fail ("Not enough memory for " + purpose + ": it needs " + juce::String (bytes / (1 << 20), 0)
                                   + " MB, this machine has " + juce::String (available / (1 << 20), 0) + " MB");
    return juce::Result::ok();
}

// Goes through one channel after the other, so the sample reported is the first of the lowest
// channel that has one, not the earliest in time. The message counts channels from 1 and sample
// frames from 0.
juce::Result PluginAudioInputGate::checkFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* samples = buffer.getReadPointer (c);
        // numSamples may be larger than the buffer; only samples that exist are looked at, and a
        // count of zero or less checks nothing.
        for (int i = 0; i < std::min (numSamples, buffer.getNumSamples()); ++i)
            if (! std::isfinite (samples[i]))
                return juce::Result::fail ("The audio contains a sample that is infinite or not a number (channel "
                                           + juce::String (c + 1) + ", sample frame " + juce::String (i) + ")");
    }
    return juce::Result::ok();
}
