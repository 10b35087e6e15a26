#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The whole content of a file that comes from outside (a settings file, an imported preset),
// read so that what is at the path can neither hold the caller up nor make it read without end:
// it is opened without waiting, so a FIFO or a device returns at once, and refused unless it is
// a regular file (a link to one counts); the bytes are counted as they are read, so a file that
// grows meanwhile still stops at the limit. The descriptor is close-on-exec. Any thread but the
// audio thread; allocates.
struct PluginBoundedFileRead
{
    enum Status
    {
        ok,
        missing,        // nothing at the path
        notRegularFile, // a folder, FIFO, device, socket, ...
        tooLarge,       // more than the limit
        unreadable      // cannot be opened or read (the reason in the message)
    };

    Status status = unreadable;
    juce::String message; // what went wrong, naming the file; empty when ok

    bool wasOk() const noexcept { return status == ok; }

    // Replaces content with the file's bytes; on failure content is left empty.
    static PluginBoundedFileRead read (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& content);
};
