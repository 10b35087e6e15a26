/*
 * Writes a file by way of a temporary one, so that the target keeps its old content until the new
 * content is complete. The order is open, write to the file from getTemporaryFile, close it, then
 * commit, which renames it over the destination. The target is the path as given and the
 * destination is where its links lead; both are kept so that commit can resolve the path again and
 * compare. Leaving without a commit deletes the temporary file.
 */
#include "zarnit_common/platform/PluginOutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
    juce::String describeErrno (int error)
    {
        return juce::String (std::strerror (error));
    }

    // What lies at the path, after its links: the file to replace (or to create) and whether the
    // write may go there.
    juce::Result resolveTarget (const juce::File& target, juce::File& destination)
    {
        const auto path = target.getFullPathName();
        if (path.isEmpty())
            return juce::Result::fail ("No output file given");

        // lstat looks at the link itself, so a link to nothing is told apart from a path where
        // nothing exists and a new file may be created.
        struct stat info {};
        if (::lstat (path.toRawUTF8(), &info) != 0)
        {
            if (errno != ENOENT)
                return juce::Result::fail ("Cannot write " + path + ": " + describeErrno (errno));
            const auto folder = target.getParentDirectory();
            if (! folder.isDirectory())
                return juce::Result::fail ("The folder of " + path + " does not exist: " + folder.getFullPathName());
            destination = target;
            return juce::Result::ok();
        }

        destination = target;
        if (S_ISLNK (info.st_mode))
        {
            char resolved[PATH_MAX];
            // The second stat replaces the link's details with those of the file behind it, which
            // the checks below then judge.
            if (::realpath (path.toRawUTF8(), resolved) == nullptr || ::stat (resolved, &info) != 0)
                return juce::Result::fail ("Cannot write " + path + ": it is a link to nothing");
            // Renaming onto the link would replace the link, so the file it leads to becomes the
            // destination.
            destination = juce::File (juce::String::fromUTF8 (resolved));
        }
        if (S_ISDIR (info.st_mode))
            return juce::Result::fail ("Cannot write " + path + ": it is a folder");
        if (! S_ISREG (info.st_mode))
            return juce::Result::fail ("Cannot write " + path + ": it is not a regular file (a device, a pipe or a socket)");
        return juce::Result::ok();
    }
}

PluginOutputFile::~PluginOutputFile()
{
    discard();
}

juce::Result PluginOutputFile::checkTarget (const juce::File& target)
{
    juce::File destination;
    return resolveTarget (target, destination);
}

juce::Result PluginOutputFile::open (const juce::File& newTarget)
{
    discard();
    target = newTarget;
    if (auto checked = resolveTarget (target, destination); checked.failed())
        return checked;
    // The temporary file lies in the destination's folder, hence normally on the same file system,
    // which rename needs.
    temporary = std::make_unique<juce::TemporaryFile> (destination);
    // Creating it now reports a folder that cannot be written to before the caller does any work.
    if (auto created = temporary->getFile().create(); created.failed())
    {
        temporary.reset();
        return juce::Result::fail ("Cannot write in the folder " + destination.getParentDirectory().getFullPathName() + ": "
                                   + created.getErrorMessage());
    }
    return juce::Result::ok();
}

juce::File PluginOutputFile::getTemporaryFile() const
{
    return temporary != nullptr ? temporary->getFile() : juce::File();
}

juce::Result PluginOutputFile::commit()
{
    if (temporary == nullptr)
        return juce::Result::fail ("No output file is open");
    // Whatever took the target's place meanwhile is checked as the target was.
    juce::File now;
    auto result = resolveTarget (target, now);
    // A link pointed elsewhere since open resolves to another file, and the write is refused
    // rather than sent to either one.
    if (result.wasOk() && now != destination)
        result = juce::Result::fail ("Cannot write " + target.getFullPathName() + ": it changed while it was written");
    if (result.wasOk()
        && std::rename (temporary->getFile().getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        result = juce::Result::fail ("Failed to replace " + destination.getFullPathName() + ": " + describeErrno (errno));
    // After a successful rename the temporary name no longer exists, so only the object is
    // dropped; after a failure the written file is deleted.
    discard();
    return result;
}

void PluginOutputFile::discard()
{
    temporary.reset(); // deletes a temporary file that was not moved
}

juce::Result PluginOutputFile::replaceWithData (const juce::File& target, const void* data, size_t size)
{
    PluginOutputFile output;
    if (auto opened = output.open (target); opened.failed())
        return opened;
    {
        // The inner scope closes the stream before commit moves the file.
        juce::FileOutputStream out (output.getTemporaryFile());
        // The stream buffers, so a full disk may show only at the flush; the status is therefore
        // read after it.
        if (! out.openedOk() || ! out.write (data, size) || (out.flush(), out.getStatus().failed()))
            return juce::Result::fail ("Failed to write " + target.getFullPathName());
    }
    return output.commit();
}
