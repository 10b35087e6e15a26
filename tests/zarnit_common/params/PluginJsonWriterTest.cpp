/*
 * Checks the JSON text produced by PluginJsonWriter, first for single numbers through
 * formatNumber, then for a whole document built by begin, key, value and end calls. The document
 * is compared byte for byte and then parsed by JUCE, so both the exact spacing and the validity of
 * the JSON are covered.
 */
#include "zarnit_common/params/PluginJsonWriter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (PluginJsonWriterTest, NumbersHaveAtMostFifteenDecimalsAndStayReal)
{
    struct Case
    {
        double number;
        const char* text;
    };
    // Whole numbers keep ".0" so they still read as reals, and large ones are written out without
    // an exponent. 1e-20 is far below the fifteenth decimal, so it rounds to zero.
    const Case cases[] = {
        { 0.0, "0.0" },
        { 3000.0, "3000.0" },
        { -24.0, "-24.0" },
        { 0.5, "0.5" },
        { 0.01, "0.01" },
        { (double) 0.1f, "0.100000001490116" },           // a float widened keeps its float value
        { (double) 0.344010f, "0.34400999546051" },
        { 1.0 / 3.0, "0.333333333333333" },
        { 2.0 / 3.0, "0.666666666666667" },               // rounded, not cut
        { 1e-20, "0.0" },
        { 123456789.25, "123456789.25" },
        { 1e17, "100000000000000000.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginJsonWriter::formatNumber (c.number), std::string (c.text)) << c.number;

    // Every float comes back exactly from its 15-decimal text when it is not tiny.
    for (const float f : { 0.1f, 0.001f, -70.0f, 0.344010f, 1234.567f, 3.0e-5f, 16777215.0f })
        EXPECT_EQ ((float) std::stod (PluginJsonWriter::formatNumber ((double) f)), f) << f;
}

TEST (PluginJsonWriterTest, DocumentIsOneLineInTheFrameworkSpacing)
{
    // The calls follow the nesting of the document: inside an object each key comes before its
    // value, inside an array values stand alone. The caller writes no commas or colons.
    PluginJsonWriter w;
    w.beginObject();
    w.key ("version");
    w.value (1);
    w.key ("name");
    // Mixes characters JSON must escape (quote, backslash, tab, newline, control byte 1) with
    // accented and arrow characters, which are expected to pass through as UTF-8.
    w.value ("Gain \"r\u00e9duction\" \u2192 \\ \t\n\x01");
    w.key ("values");
    w.beginArray();
    // JSON has no number form for NaN or infinity, so these three are expected as quoted strings.
    w.value (std::numeric_limits<double>::quiet_NaN());
    w.value (std::numeric_limits<double>::infinity());
    w.value (-std::numeric_limits<double>::infinity());
    w.value (-0.25);
    w.value (true);
    // Empty containers must close without inner spaces and still be separated from their
    // neighbours by a comma.
    w.beginObject();
    w.endObject();
    w.beginArray();
    w.endArray();
    w.endArray();
    w.key ("last");
    w.value (false);
    w.endObject();

    const std::string expected = "{\"version\": 1, \"name\": \"Gain \\\"r\u00e9duction\\\" \u2192 \\\\ \\t\\n\\u0001\", "
                                 "\"values\": [\"nan\", \"inf\", \"-inf\", -0.25, true, {}, []], \"last\": false}";
    EXPECT_EQ (w.getText(), expected);

    // A JSON parser reads it back with the UTF-8 text intact.
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (w.getText().c_str()));
    // An assertion that stops the test, since the lookups below make sense only on a parsed
    // object.
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed["name"].toString(), juce::String::fromUTF8 ("Gain \"r\u00e9duction\" \u2192 \\ \t\n\x01"));
    EXPECT_EQ (parsed["values"][2].toString(), "-inf");
    EXPECT_DOUBLE_EQ ((double) parsed["values"][3], -0.25);
    // Seven elements: three quoted non-finite values, -0.25, true, the empty object and the empty
    // array.
    EXPECT_EQ (parsed["values"].size(), 7);
}
