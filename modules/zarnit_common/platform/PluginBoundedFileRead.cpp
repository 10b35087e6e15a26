/*
 * Opens the path without waiting, checks on the open descriptor that it leads to a regular file,
 * then reads in steps of at most chunkBytes into the caller's block. Checking the descriptor
 * rather than the path means that the file examined is the file read, even if the path is replaced
 * meanwhile. The block is emptied before anything else and again when reading fails, so a failed
 * call leaves no partial content.
 */
#include "zarnit_common/platform/PluginBoundedFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t chunkBytes = 1 << 16;

PluginBoundedFileRead failure (PluginBoundedFileRead::Status status, const juce::String& message)
{
    return { status, message };
}

class ScopedDescriptor
{
public:
    explicit ScopedDescriptor (int fdToOwn) noexcept : fd (fdToOwn) {}
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    ScopedDescriptor (const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator= (const ScopedDescriptor&) = delete;

    const int fd;
};
} // namespace

PluginBoundedFileRead PluginBoundedFileRead::read (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& content)
{
    content.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return failure (missing, "No file was given.");

    const ScopedDescriptor descriptor (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (descriptor.fd < 0)
    {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        if (error == ENOENT)
            return failure (missing, "The file " + path + " does not exist.");
        return failure (unreadable, "The file " + path + " cannot be read: " + juce::String (std::strerror (error)));
    }

    struct stat about {};
    if (::fstat (descriptor.fd, &about) != 0 || ! S_ISREG (about.st_mode))
        return failure (notRegularFile, "The file " + path + " cannot be read: it is not a regular file.");

    // The size the file reports only sets the first room: what is read decides.
    size_t used = 0;
    // The extra byte lets the end be found without growing: a reported 300 bytes with a limit of
    // 1000 gives room for 301. If the file turns out longer, the room doubles to 602 and then
    // stops at 1001, where one byte past the limit is enough to refuse it.
    content.setSize ((size_t) std::clamp<int64_t> ((int64_t) about.st_size, 0, maxBytes) + 1, false);
    for (;;)
    {
        if (used == content.getSize())
            content.setSize (std::min<size_t> (used * 2, (size_t) maxBytes + 1), false);
        const auto room = content.getSize() - used;
        const auto got = ::read (descriptor.fd, static_cast<char*> (content.getData()) + used, std::min (room, chunkBytes));
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            const int error = errno;
            content.reset();
            return failure (unreadable, "The file " + path + " cannot be read: " + juce::String (std::strerror (error)));
        }
        used += (size_t) got;
        if ((int64_t) used > maxBytes)
        {
            content.reset();
            return failure (tooLarge, "The file " + path + " is larger than " + juce::String ((juce::int64) maxBytes) + " bytes.");
        }
    }
    content.setSize (used);
    return { ok, {} };
}
