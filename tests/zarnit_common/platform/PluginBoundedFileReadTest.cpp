#include "zarnit_common/platform/PluginBoundedFileRead.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// What stands at a path decides the outcome, never the size it reports: a FIFO (which a plain
// open would wait on for a writer) and a link to an endless device (whose size reads 0) fail at
// once; a file stops at the limit by the bytes read.
TEST (PluginBoundedFileRead, OnlyRegularFilesAreReadAndOnlyUpToTheLimit)
{
    TemporaryHome home;
    const auto folder = home.getHome();
    const auto text = folder.getChildFile ("text.preset");
    ASSERT_TRUE (text.replaceWithText ("0123456789"));
    const auto fifo = folder.getChildFile ("fifo.preset");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("zero.preset");
    ASSERT_EQ (symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    const auto linked = folder.getChildFile ("linked.preset");
    ASSERT_EQ (symlink (text.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);

    using Read = PluginBoundedFileRead;
    const struct
    {
        juce::File file;
        int64_t limit;
        Read::Status status;
        const char* content;
    } cases[] = {
        { text, 10, Read::ok, "0123456789" },
        { linked, 10, Read::ok, "0123456789" },
        { text, 9, Read::tooLarge, "" },
        { folder.getChildFile ("missing.preset"), 10, Read::missing, "" },
        { folder, 10, Read::notRegularFile, "" },
        { fifo, 10, Read::notRegularFile, "" },
        { zero, 1 << 20, Read::notRegularFile, "" },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock content ("left over", 9);
        const auto read = Read::read (c.file, c.limit, content);
        EXPECT_EQ (read.status, c.status) << c.file.getFullPathName();
        EXPECT_EQ (content.toString(), juce::String (c.content)) << c.file.getFullPathName();
        EXPECT_EQ (read.message.isEmpty(), c.status == Read::ok) << read.message;
        if (c.status != Read::ok)
        {
            EXPECT_TRUE (read.message.contains (c.file.getFullPathName())) << read.message;
        }
    }
}
