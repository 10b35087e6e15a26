/*
 * Pins the exact output of the small helpers behind the log and the report: thread tags, seconds,
 * XML escaping and elapsed time. Each is checked by value, with the edge cases beside the plain
 * ones.
 */
#include "zarnit_common/PluginTests/PluginTestsFormat.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (PluginTestsFormatTest, ThreadTagIsTheFnvHashOfTheThreadId)
{
    // References computed apart from the code: FNV-1a 64 over the id's four bytes, low byte first.
    struct Case
    {
        uint32_t threadId;
        const char* tag;
    };
    const Case cases[] = {
        { 0, "[thread=0x4d25767f9dce13f5]" },
        { 1, "[thread=0xad2aca7747985764]" },
        { 0x12345678, "[thread=0xcccfd053e47c3365]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatThreadTag (c.threadId), c.tag);

    EXPECT_EQ (formatThreadTag(), formatThreadTag ((uint32_t) gettid()));
}

TEST (PluginTestsFormatTest, SecondsHaveThreeDecimals)
{
    EXPECT_EQ (formatSeconds (0), "0.000");
    EXPECT_EQ (formatSeconds (2500), "2.500");
    EXPECT_EQ (formatSeconds (1), "0.001");
    // The largest 32-bit count of milliseconds: 4294967 whole seconds and 295 left over.
    EXPECT_EQ (formatSeconds (4294967295ll), "4294967.295");
}

TEST (PluginTestsFormatTest, XmlEscapingKeepsEveryDocumentParseable)
{
    EXPECT_EQ (escapeXml ("a\"b&c'd<e>f"), "a&quot;b&amp;c&apos;d&lt;e&gt;f");
    // Line breaks, tabs and UTF-8 stay; control bytes XML 1.0 forbids become "?".
    EXPECT_EQ (escapeXml ("line 1\nline 2\r\n\tend"), "line 1\nline 2\r\n\tend");
    EXPECT_EQ (escapeXml ("caf\xc3\xa9"), "caf\xc3\xa9");
    // The length of 10 is given because the string holds a zero byte. The literal is split before
    // "c", which would otherwise be read as another hex digit of \x1f.
    EXPECT_EQ (escapeXml (std::string ("a\0b\x01\x08\x0b\x0c\x0e\x1f" "c", 10)), "a?b??????c");
}

TEST (PluginTestsFormatTest, ElapsedTimeIsRightAcrossTheCounterWrap)
{
    EXPECT_EQ (elapsedMilliseconds (1000, 3500), 2500);
    // 0x100 ticks up to the wrap and 0x100 after it make 0x200.
    EXPECT_EQ (elapsedMilliseconds (0xffffff00u, 0x100u), 0x200);
    EXPECT_EQ (elapsedMilliseconds (0xffffffffu, 0u), 1);
    EXPECT_EQ (elapsedMilliseconds (7, 7), 0);
}
