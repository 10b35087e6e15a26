/*
 * Feeds XML and JSON texts to the input scanner and compares its verdict with a table of expected
 * answers. The helpers build deep or wide documents out of repeated pieces, so that a limit can be
 * met exactly, passed by one, or passed by tens of thousands. The limits are set small first,
 * which keeps the boundary rows short. The JSON test ends with the parsing entry point, where
 * accepted text yields a value and refused text an error message.
 */
#include "zarnit_common/settings/PluginInputScan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
juce::String repeated (const char* piece, int times)
{
    juce::String text;
    // The cast comes before the multiplication, so the product is computed as size_t and not as
    // int.
    text.preallocateBytes ((size_t) times * std::strlen (piece));
    for (int i = 0; i < times; ++i)
        text << piece;
    return text;
}

juce::String nestedXml (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}

juce::String nestedJson (int depth)
{
    return repeated ("[", depth) + repeated ("]", depth);
}
} // namespace

TEST (PluginInputScan, XmlWithinAndBeyondItsLimits)
{
    PluginInputScan::Limits limits;
    limits.maxDepth = 8;
    // With or without the root, 40 children stay under 50 and 60 go over. The 50000-level row
    // breaks this limit as well as the depth.
    limits.maxElements = 50;
    limits.maxAttributes = 3;
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };
    // The comment, CDATA and processing instruction rows hold nine <a>, one more than maxDepth, so
    // counting them as elements would refuse the row.
    const Case cases[] = {
        { "the deepest allowed", nestedXml (8), true },
        { "one level deeper", nestedXml (9), false },
        { "tens of thousands of levels", nestedXml (50000), false },
        { "self-closing elements do not nest", "<r>" + repeated ("<a/>", 40) + "</r>", true },
        { "too many elements", "<r>" + repeated ("<a/>", 60) + "</r>", false },
        { "attributes up to the limit", "<r a=\"1\" b='2' c=\"3\"/>", true },
        { "one attribute too many", "<r a=\"1\" b='2' c=\"3\" d=\"4\"/>", false },
        { "markup inside quotes, comments and CDATA", "<r a=\"<<<\"><!-- <a><a><a><a><a><a><a><a><a> --><![CDATA[<a><a><a><a><a><a><a><a><a>]]></r>", true },
        { "a declaration with an internal subset", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r/>", false },
        { "an entity that names itself", "<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>", false },
        { "comments and processing instructions do not nest",
          "<?xml version=\"1.0\"?><r><!-- <!DOCTYPE x> --><?pi <a><a><a><a><a><a><a><a><a> ?></r>", true },
        { "broken text is the parser's business", "<<<>>> <a", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginInputScan::checkXml (c.text, limits).wasOk(), c.accepted) << c.what;

    // Ten digits plus seven characters of tags make 17 bytes: the limit covers the markup too. It
    // is set last because nearly all rows above are longer than 10 bytes.
    limits.maxBytes = 10;
    EXPECT_TRUE (PluginInputScan::checkXml ("<r>0123456789</r>", limits).failed());
}

TEST (PluginInputScan, JsonWithinAndBeyondItsLimits)
{
    PluginInputScan::Limits limits;
    limits.maxDepth = 8;
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };
    // Eighteen integer digits pass and nineteen fail, although 1234567890123456789 would still fit
    // a signed 64-bit integer: the digits are counted, not the value. Digits after the point are
    // free of that rule.
    const Case cases[] = {
        { "the deepest allowed", nestedJson (8), true },
        { "one level deeper", nestedJson (9), false },
        { "a hundred thousand levels", nestedJson (100000), false },
        { "brackets inside strings", "[\"[[[[[[[[[[[[\\\"[[[[[[[[\"]", true },
        { "brackets inside single-quoted strings", "['[[[[[[[[[[', '{{{{{{{{{{']", true },
        // A double quote inside a single-quoted string opens nothing: the nesting after it counts.
        { "a double quote in a single-quoted string", "['\"', " + nestedJson (100000) + "]", false },
        { "a string that never closes", "[\"" + repeated ("[", 1000), true },
        { "ordinary numbers", "[-23, 0.000001, 1.5e-300, 123456789012345678, -1E+4]", true },
        { "nineteen integer digits", "[1234567890123456789]", false },
        { "four hundred digits", "[" + repeated ("9", 400) + "]", false },
        { "integer digits before a fraction", "[" + repeated ("9", 30) + ".5]", false },
        { "long fractions are fine", "[0." + repeated ("3", 400) + "]", true },
        { "a huge exponent", "[1e99999999999]", false },
        { "a four-digit exponent", "[1e-9999]", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginInputScan::checkJson (c.text, limits).wasOk(), c.accepted) << c.what;

    juce::var parsed;
    EXPECT_TRUE (PluginInputScan::parseJson ("{\"a\": [1, 2]}", parsed).wasOk());
    EXPECT_EQ (parsed["a"].size(), 2);
    const auto refused = PluginInputScan::parseJson (nestedJson (100000), parsed);
    EXPECT_TRUE (refused.failed());
    // Pins the reason for the refusal to the depth, not to the size or the syntax.
    EXPECT_TRUE (refused.getErrorMessage().contains ("deeper"));
}
