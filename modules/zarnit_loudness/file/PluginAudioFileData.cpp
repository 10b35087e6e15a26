/*
 * Decides from a reader's header whether a file can be held in memory, then decodes it whole into
 * one float buffer padded for block-wise use. readSamples goes by the object's own numChannels and
 * lengthInSamples, not the reader's, so both must be set before the call. When it returns false
 * the buffer may be empty or partly filled and is not to be used.
 */
#include "zarnit_loudness/file/PluginAudioFileData.h"

#include <new>

namespace
{
    int64_t paddedLength (int64_t length, int blockSize)
    {
        // Rounds up to whole blocks: with blocks of 512, 1000 becomes 1024, while 1024 and 0 stay.
        // blockSize must be positive.
        return (length + blockSize - 1) / blockSize * blockSize;
    }

    // Formats whose sample data are stored raw, so their size follows from the header.
    bool isUncompressed (const juce::AudioFormatReader& reader)
    {
        return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    }
}

juce::AudioFormatManager& PluginAudioFileData::getFormatManager()
{
    // The formats the audio input gate reads: a chooser offers no file that the load refuses.
    if (formatManager.getNumKnownFormats() == 0)
    {
        // The manager owns the formats; true makes WAV its default.
        formatManager.registerFormat (new juce::WavAudioFormat(), true);
        formatManager.registerFormat (new juce::FlacAudioFormat(), false);
    }
    return formatManager;
}

juce::String PluginAudioFileData::checkReaderFormat (const juce::AudioFormatReader& reader, int blockSize,
                                                     int64_t fileSize)
{
    const int64_t length = reader.lengthInSamples;
    // Padding alone can break the limit: 2147483647 samples in blocks of 512 pad to 2147483648.
    // Bounding length first also keeps the 64-bit products below from overflowing.
    if (length < 0 || length > maxSamples || (blockSize > 0 && paddedLength (length, blockSize) > maxSamples))
        return "Error: The file is too long (more than 2147483647 samples)";
    if (reader.numChannels < 1 || reader.numChannels > (unsigned int) maxChannels)
        return "Error: Unsupported channel count " + juce::String (reader.numChannels) + " (1 to "
               + juce::String (maxChannels) + " channels)";
    // Counts the decoded size, so 16-bit audio takes twice its size on disk.
    const int64_t frameBytes = (int64_t) reader.numChannels * (int64_t) sizeof (float);
    const int64_t memoryBytes = (int64_t) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
    if (memoryBytes > 0 && paddedLength (length, std::max (blockSize, 1)) * frameBytes > memoryBytes)
        return "Error: Not enough memory to load the file";
    // One second of 24-bit stereo at 48 kHz needs 288000 bytes. A negative fileSize skips the
    // test.
    if (isUncompressed (reader) && fileSize >= 0
        && length * (int64_t) reader.numChannels * ((int64_t) reader.bitsPerSample / 8) > fileSize)
        return "Error: Failed to read file (the file is truncated)";
    return {};
}

bool PluginAudioFileData::readSamples (juce::AudioFormatReader& reader, int blockSize,
                                       const std::function<bool (double)>& progress)
{
    // The channel limit also keeps the writes to the destinations table below within its bounds.
    if (blockSize <= 0 || numChannels <= 0 || lengthInSamples < 0 || numChannels > maxChannels)
        return false;
    const int64_t padded = paddedLength (lengthInSamples, blockSize);
    if (padded > maxSamples)
        return false;

    try
    {
        samples.setSize (numChannels, lengthInSamples);
    }
    catch (const std::bad_alloc&)
    {
        samples.setSize (0, 0);
        return false;
    }

    // Stepping by what is left ends exactly on lengthInSamples; adding a full block could overflow
    // int near the longest length.
    for (int position = 0; position < lengthInSamples; position += std::min (blockSize, lengthInSamples - position))
    {
        if (progress != nullptr && ! progress ((double) position / (double) lengthInSamples))
            return false;
        const int count = std::min (blockSize, lengthInSamples - position);
        float* destinations[maxChannels] {};
        for (int channel = 0; channel < numChannels; ++channel)
            destinations[channel] = samples.getWritePointer (channel, position);
        if (! reader.read (destinations, numChannels, position, count))
            return false;
    }

    try
    {
        // The two flags keep the decoded samples and zero the added tail. Growing may need a
        // second block of memory beside the first, so it can fail even though the first allocation
        // succeeded.
        samples.setSize (numChannels, (int) padded, true, true);
    }
    catch (const std::bad_alloc&)
    {
        samples.setSize (0, 0);
        return false;
    }
    return true;
}
