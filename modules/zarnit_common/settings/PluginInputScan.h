#pragma once

#include <juce_core/juce_core.h>

// A first look at structured text that comes from outside (state chunks, the settings file and the
// JSON inside it, preset files, snapshots, archives, state files of the standalone program, the
// update feed) before a parser sees it. JUCE's XML and JSON readers
// recurse once per nesting level and, for JSON numbers, accumulate digits without overflow checks:
// a hostile document can overflow the stack or hit undefined behaviour. The scan is linear in the
// text, allocates nothing and recurses nowhere; limits are far above anything the product writes.
struct PluginInputScan
{
    struct Limits
    {
        int maxDepth = 32;             // nested elements, or nested JSON objects and arrays
        int64_t maxBytes = 64 << 20;
        int maxElements = 1 << 16;     // XML elements in the whole document
        int maxAttributes = 4096;      // XML attributes of one element
        int maxIntegerDigits = 18;     // JSON digits before a fraction or exponent
        int maxExponentDigits = 4;     // JSON exponent digits
    };

    // Fails with a message naming the first limit the text exceeds, or for XML with a document
    // type declaration (JUCE expands its entities without a bound). Text that merely is not well
    // formed passes: the parser reports that itself. Strings, comments, CDATA and quoted
    // attribute values are skipped whole.
    static juce::Result checkXml (const char* text, size_t bytes, const Limits& limits);
    static juce::Result checkXml (const juce::String& text, const Limits& limits);
    static juce::Result checkJson (const juce::String& text, const Limits& limits);

    // JUCE's JSON parser behind checkJson.
    static juce::Result parseJson (const juce::String& text, juce::var& result, const Limits& limits);
    static juce::Result parseJson (const juce::String& text, juce::var& result) { return parseJson (text, result, Limits {}); }
};
