#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A file the program writes for someone else: it is written beside its target under a temporary
// name and moved over the target only once it is complete, so that a failed or cancelled write
// leaves an existing file byte for byte as it was and nothing ever stands under the final name
// half-written. Only a regular file (or nothing) is ever replaced: a folder, a device, a pipe or
// a socket in the way refuses the write. A target that is a symbolic link writes the file the
// link points to, and the link stays. Any thread; one object per write.
class PluginOutputFile
{
public:
    PluginOutputFile() = default;
    ~PluginOutputFile(); // an uncommitted temporary file is deleted
    PluginOutputFile (const PluginOutputFile&) = delete;
    PluginOutputFile& operator= (const PluginOutputFile&) = delete;

    // Whether the target may be written: its folder exists and the path names nothing or a
    // regular file. The message names the path and what is wrong.
    static juce::Result checkTarget (const juce::File& target);

    // Checks the target and creates the empty temporary file beside it (a folder that cannot be
    // written fails here, before any work). Ends any earlier write of this object.
    juce::Result open (const juce::File& target);
    bool isOpen() const noexcept { return temporary != nullptr; }
    // Where the bytes go until commit; the file open() created.
    juce::File getTemporaryFile() const;
    // The target as given to open().
    juce::File getTarget() const noexcept { return target; }

    // Checks the target again and moves the temporary file over it. Afterwards the object is
    // closed whatever the result; on failure the target is as it was.
    juce::Result commit();
    // Deletes the temporary file; the target is untouched.
    void discard();

    // The whole write in one call: the bytes, flushed, then moved over the target.
    static juce::Result replaceWithData (const juce::File& target, const void* data, size_t size);

private:
    juce::File target, destination; // destination: the target with its links resolved
    std::unique_ptr<juce::TemporaryFile> temporary;
};
