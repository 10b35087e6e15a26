#pragma once

#include <cstdint>
#include <string>

// Texts of the self-test report lines and documents.

// "[thread=0x…]": the 64-bit FNV-1a hash of the calling thread's kernel thread id (its four
// bytes, least significant first) in lower-case hexadecimal without leading zeros.
std::string formatThreadTag();

// The same tag for a given thread id, so that the hash can be checked by hand.
std::string formatThreadTag (uint32_t threadId);

// group + " :: " + name.
std::string formatTestName (const std::string& group, const std::string& name);

// Milliseconds as seconds with exactly three decimals: 2500 gives "2.500".
std::string formatSeconds (int64_t milliseconds);

// Escapes the five XML special characters as entities. Control bytes that XML 1.0 does not
// allow (all below 0x20 except tab, line feed and carriage return) become "?", so that any
// failure text still gives a document that parses. Other bytes, UTF-8 sequences included, are
// copied unchanged.
std::string escapeXml (const std::string& text);

// The time between two readings of JUCE's 32-bit millisecond counter, correct across the
// counter's wrap-around.
int64_t elapsedMilliseconds (uint32_t start, uint32_t end);
