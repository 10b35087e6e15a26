#include "zarnit_common/platform/PluginTextGuard.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}
} // namespace

TEST (PluginTextGuard, JsonNestingAndNumbers)
{
    const struct
    {
        juce::String text;
        bool passes;
    } cases[] = {
        { R"({"projects":[{"name":"a","version":"1.0","download":"https://x"}]})", true },
        { repeated ("[", 64) + repeated ("]", 64), true },
        { repeated ("[", 65) + repeated ("]", 65), false },
        // Depth that only looks deep: brackets inside strings of either quote.
        { "[\"" + repeated ("[", 1000) + "\",'" + repeated ("{", 1000) + "']", true },
        { R"(["\"[[[[", 1])", true },
        // A string that never closes hides the rest of the text from JUCE as well.
        { "[\"" + repeated ("[", 1000), true },
        { "[123456789012345678]", true },
        { "[1234567890123456789]", false },
        { "[-1234567890123456789.5]", false },
        { "[0.12345678901234567890123, 1e9999, 2.5E-308]", true },
        { "[1e99999999999]", false },
        { "[1.0e+10000]", false },
        { R"({"v":"1234567890123456789012345"})", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (checkJsonBeforeParsing (c.text).wasOk(), c.passes) << c.text.substring (0, 80);

    // What passes is what JUCE then reads without harm.
    juce::var parsed;
    EXPECT_TRUE (juce::JSON::parse (repeated ("[", 64) + repeated ("]", 64), parsed).wasOk());
}

TEST (PluginTextGuard, XmlNestingAndDeclarations)
{
    const struct
    {
        juce::String text;
        bool passes;
    } cases[] = {
        { R"(<?xml version="1.0" encoding="UTF-8"?><ZarnitCorvalen a="1"><Snapshots/></ZarnitCorvalen>)", true },
        { repeated ("<a>", 64) + repeated ("</a>", 64), true },
        { repeated ("<a>", 65) + repeated ("</a>", 65), false },
        // Self-closing elements do not nest.
        { "<r>" + repeated ("<a b=\"1\"/>", 5000) + "</r>", true },
        // Markup inside attribute values, comments and CDATA is text.
        { "<r v=\"" + repeated ("<a>", 1000) + "\" w='>'>" + "<!--" + repeated ("<a>", 1000) + "-->"
              + "<![CDATA[" + repeated ("<a>", 1000) + "]]></r>", true },
        { "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false },
        { "<r><a", false },
        { "<r v=\"unterminated></r>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (checkXmlBeforeParsing (c.text).wasOk(), c.passes) << c.text.substring (0, 80);
}
