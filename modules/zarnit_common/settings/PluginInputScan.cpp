/*
 * Bounds the size and shape of XML and JSON text before a recursive parser sees it. Each check
 * first compares the byte count with its limit, then makes one forward pass with an index and a
 * few counters, building no tree, and returns a message for the first limit exceeded. The string
 * versions work on the UTF-8 bytes, and parseJson runs the check before it hands the text to JUCE.
 * Unclosed constructs simply run to the end and pass, because well-formedness is the parser's
 * concern.
 */
#include "zarnit_common/settings/PluginInputScan.h"

#include <cstring>

namespace
{
// The length test comes first, so memcmp never reads beyond the given bytes and the text needs no
// terminator.
bool startsWith (const char* text, size_t at, size_t bytes, const char* prefix) noexcept
{
    const size_t length = std::strlen (prefix);
    return at + length <= bytes && std::memcmp (text + at, prefix, length) == 0;
}

// Position just past the next occurrence of `end` from `at`, or `bytes` when there is none.
size_t skipPast (const char* text, size_t at, size_t bytes, const char* end) noexcept
{
    const size_t length = std::strlen (end);
    // Written as a sum because bytes - length would wrap around to a huge unsigned value when the
    // text is shorter than the end mark.
    for (; at + length <= bytes; ++at)
        if (std::memcmp (text + at, end, length) == 0)
            return at + length;
    return bytes;
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

juce::Result PluginInputScan::checkXml (const char* text, size_t bytes, const Limits& limits)
{
    if ((int64_t) bytes > limits.maxBytes)
        return juce::Result::fail ("the document has " + juce::String ((juce::int64) bytes) + " bytes, more than "
                                   + juce::String ((juce::int64) limits.maxBytes));
    int depth = 0, elements = 0;
    size_t i = 0;
    while (i < bytes)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        // The longer openers are tested before the plain "<!", which would otherwise refuse
        // comments and CDATA as declarations. Each search starts behind its opener, so the dashes
        // that open a comment cannot also close it.
        if (startsWith (text, i, bytes, "<!--"))
            i = skipPast (text, i + 4, bytes, "-->");
        else if (startsWith (text, i, bytes, "<![CDATA["))
            i = skipPast (text, i + 9, bytes, "]]>");
        else if (startsWith (text, i, bytes, "<?"))
            i = skipPast (text, i + 2, bytes, "?>");
        else if (startsWith (text, i, bytes, "<!"))
        {
            // JUCE expands the entities of a document type recursively and without a bound (one
            // that names itself never returns); nothing the product reads has one.
            return juce::Result::fail ("the document has a type declaration");
        }
        else if (startsWith (text, i, bytes, "</"))
        {
            // An end tag too many must not push the depth below 0, or later elements could nest
            // deeper than the limit by that amount.
            depth = std::max (0, depth - 1);
            i = skipPast (text, i + 2, bytes, ">");
        }
        else
        {
            // Start tags and self-closing elements both count here; end tags do not.
            if (++elements > limits.maxElements)
                return juce::Result::fail ("the document has more than " + juce::String (limits.maxElements) + " elements");
            int attributes = 0;
            char quote = 0;
            size_t j = i + 1;
            // Finds the closing bracket outside quotes and counts attributes by their opening
            // quotes. With x="1>2" y='3' the bracket inside the first value is ignored and the
            // count is 2.
            for (; j < bytes; ++j)
            {
                const char c = text[j];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                    ++attributes;
                }
                else if (c == '>')
                {
                    break;
                }
            }
            if (attributes > limits.maxAttributes)
                return juce::Result::fail ("an element has more than " + juce::String (limits.maxAttributes) + " attributes");
            // The bound on j comes first because a tag that never closes leaves j at bytes; it
            // then counts as an open element. j starts at i + 1, so j - 1 is at least the position
            // of the opening bracket.
            const bool selfClosing = j < bytes && text[j - 1] == '/';
            if (! selfClosing && ++depth > limits.maxDepth)
                return juce::Result::fail ("the document nests deeper than " + juce::String (limits.maxDepth) + " elements");
            // May become bytes + 1 after an unclosed tag, which the loop condition tolerates.
            i = j + 1;
        }
    }
    return juce::Result::ok();
}

juce::Result PluginInputScan::checkXml (const juce::String& text, const Limits& limits)
{
    return checkXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

juce::Result PluginInputScan::checkJson (const juce::String& text, const Limits& limits)
{
    // Scanning single bytes is enough: in UTF-8 each byte of a multi-byte character is 0x80 or
    // above, so none can be mistaken for a quote, bracket or digit.
    const char* t = text.toRawUTF8();
    const size_t bytes = text.getNumBytesAsUTF8();
    if ((int64_t) bytes > limits.maxBytes)
        return juce::Result::fail ("the document has " + juce::String ((juce::int64) bytes) + " bytes, more than "
                                   + juce::String ((juce::int64) limits.maxBytes));
    int depth = 0;
    size_t i = 0;
    while (i < bytes)
    {
        const char c = t[i];
        if (c == '"' || c == '\'')
        {
            // JUCE reads strings in either quote; one that never closes runs to the end of the text.
            for (++i; i < bytes && t[i] != c; ++i)
                if (t[i] == '\\')
                    ++i;
            ++i;
        }
        else if (c == '{' || c == '[')
        {
            // Arrays and objects share one count, so [{"a":[1]}] reaches depth 3.
            if (++depth > limits.maxDepth)
                return juce::Result::fail ("the document nests deeper than " + juce::String (limits.maxDepth) + " levels");
            ++i;
        }
        else if (c == '}' || c == ']')
        {
            depth = std::max (0, depth - 1);
            ++i;
        }
        else if (c == '-' || isDigit (c))
        {
            // One number token: its integer digits and its exponent digits are bounded.
            if (c == '-')
                ++i;
            // Leading zeros count as digits too, and a minus without digits gives 0 and passes.
            int integerDigits = 0;
            for (; i < bytes && isDigit (t[i]); ++i)
                ++integerDigits;
            if (integerDigits > limits.maxIntegerDigits)
                return juce::Result::fail ("a number has more than " + juce::String (limits.maxIntegerDigits) + " digits");
            // Fraction digits are consumed without a limit, so that they are not taken for the
            // integer part of another number.
            if (i < bytes && t[i] == '.')
                for (++i; i < bytes && isDigit (t[i]); ++i) {}
            if (i < bytes && (t[i] == 'e' || t[i] == 'E'))
            {
                ++i;
                if (i < bytes && (t[i] == '+' || t[i] == '-'))
                    ++i;
                int exponentDigits = 0;
                for (; i < bytes && isDigit (t[i]); ++i)
                    ++exponentDigits;
                if (exponentDigits > limits.maxExponentDigits)
                    return juce::Result::fail ("a number has an exponent of more than " + juce::String (limits.maxExponentDigits)
                                               + " digits");
            }
        }
        else
        {
            ++i;
        }
    }
    return juce::Result::ok();
}

juce::Result PluginInputScan::parseJson (const juce::String& text, juce::var& result, const Limits& limits)
{
    // A refused text returns here, before result is touched.
    if (const auto checked = checkJson (text, limits); checked.failed())
        return checked;
    return juce::JSON::parse (text, result);
}
