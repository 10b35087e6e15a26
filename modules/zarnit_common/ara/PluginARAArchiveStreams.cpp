/*
 * Adapts the host's archive calls, which take an explicit offset, to JUCE streams, which keep a
 * position. Both streams hold the position themselves, pass it with each host call and advance it
 * only after the host accepts. The failed flag is not reset by later successes, so one check at
 * the end covers the whole transfer.
 */
#include "zarnit_common/ara/PluginARAArchiveStreams.h"

#include <limits>

PluginARAArchiveInputStream::PluginARAArchiveInputStream (const PluginARAArchivingControllerInterface& hostInterface,
                                                          PluginARAArchivingControllerHostRef ref,
                                                          PluginARAArchiveReaderHostRef archiveReader)
    : host (hostInterface), hostRef (ref), reader (archiveReader)
{
    const auto size = host.getArchiveSize (hostRef, reader);
    // Clamped before the cast, since a size_t above the int64 maximum would turn negative.
    length = (juce::int64) juce::jmin<size_t> (size, (size_t) std::numeric_limits<juce::int64>::max());
}

int PluginARAArchiveInputStream::read (void* destination, int maxBytes)
{
    // With length 100 and position 90, a request for 50 bytes becomes 10. A negative request
    // counts as 0, and the result fits an int because it never exceeds maxBytes.
    const auto count = (int) juce::jmin<juce::int64> (juce::jmax (0, maxBytes), length - position);
    if (count <= 0 || destination == nullptr)
        return 0;
    if (! host.readBytesFromArchive (hostRef, reader, (size_t) position, (size_t) count, static_cast<uint8_t*> (destination)))
    {
        failed = true;
        return 0;
    }
    position += count;
    return count;
}

bool PluginARAArchiveInputStream::setPosition (juce::int64 newPosition)
{
    // A position equal to the length is allowed: it is the end, where reads give 0 without
    // failing.
    if (newPosition < 0 || newPosition > length)
        return false;
    position = newPosition;
    return true;
}

PluginARAArchiveOutputStream::PluginARAArchiveOutputStream (const PluginARAArchivingControllerInterface& hostInterface,
                                                            PluginARAArchivingControllerHostRef ref,
                                                            PluginARAArchiveWriterHostRef archiveWriter)
    : host (hostInterface), hostRef (ref), writer (archiveWriter)
{
}

bool PluginARAArchiveOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

bool PluginARAArchiveOutputStream::write (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return true;
    // Compared by subtraction, because position plus numBytes could overflow.
    if (data == nullptr || numBytes > (size_t) (std::numeric_limits<juce::int64>::max() - position)
        || ! host.writeBytesToArchive (hostRef, writer, (size_t) position, numBytes, static_cast<const uint8_t*> (data)))
    {
        failed = true;
        return false;
    }
    position += (juce::int64) numBytes;
    return true;
}
