/*
 * Exercises writing a file by way of a temporary one that takes the target's place on commit. One
 * test walks a single temporary folder through an abandoned write, a write through a symbolic link
 * and a row of refused targets. The steps build on each other: the link points at the file from
 * the first step, and the last loop looks for leftovers of all of them.
 */
#include "zarnit_common/platform/PluginOutputFile.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool isLink (const juce::File& file)
    {
        struct stat info {};
        // lstat looks at the link itself, where stat would follow it and describe the target. A
        // path that does not exist gives false.
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }
}

// The target changes only on commit and only by a complete file; a link is written through and
// stays a link; what is no regular file, or a link to nothing, is refused before any work.
TEST (PluginOutputFileTest, ReplacesOnlyRegularFilesAndOnlyWhenCommitted)
{
    const TemporaryHome home;
    const auto folder = home.getHome();
    const auto target = folder.getChildFile ("out.txt");
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    {
        // The scope ends without a commit, so the destructor has to discard the temporary file.
        PluginOutputFile output;
        ASSERT_TRUE (output.open (target).wasOk());
        ASSERT_TRUE (output.getTemporaryFile().replaceWithText ("half"));
        EXPECT_EQ (target.loadFileAsString(), "earlier") << "nothing changes before the commit";
    }
    EXPECT_EQ (target.loadFileAsString(), "earlier") << "an uncommitted write is dropped";
    // The one file left is "out.txt" itself.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "and leaves no temporary file";

    const auto link = folder.getChildFile ("link.txt");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // The length counts bytes without the terminating null, so "new" is 3.
    ASSERT_TRUE (PluginOutputFile::replaceWithData (link, "new", 3).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_TRUE (isLink (link));

    const auto dangling = folder.getChildFile ("dangling.txt");
    ASSERT_EQ (::symlink (folder.getChildFile ("none").getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);
    const auto pipe = folder.getChildFile ("pipe");
    // Opening a FIFO for writing can block until a reader appears, so it has to be recognised
    // before it is opened.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const struct
    {
        juce::File file;
        const char* error;
    } refused[] = {
        { pipe, "it is not a regular file" },
        { folder, "it is a folder" },
        { dangling, "it is a link to nothing" },
        { folder.getChildFile ("missing/out.txt"), "does not exist" },
        { juce::File(), "No output file given" },
    };
    for (const auto& r : refused)
    {
        // A new object for each case keeps one refusal from influencing the next.
        PluginOutputFile output;
        const auto result = output.open (r.file);
        EXPECT_TRUE (result.getErrorMessage().contains (r.error)) << r.file.getFullPathName() << ": " << result.getErrorMessage();
        EXPECT_FALSE (output.isOpen());
    }
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (f.getFileName().contains ("_temp")) << f.getFileName();
}
