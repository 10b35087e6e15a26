#pragma once

#include <juce_core/juce_core.h>

// Cheap checks of outside text before JUCE's readers see it. Those readers recurse once per
// nesting level, so a document nested deep enough overflows the stack and ends the process;
// JUCE's JSON reader also overflows (undefined behaviour) on integers of more than 18 digits and
// on exponents it cannot hold. Each check reads the text once, allocates nothing and either
// passes it or says why not. Any thread.

// The nesting limit for documents the product reads: far above anything it writes.
inline constexpr int maxDocumentNesting = 64;

// Arrays and objects nested at most maxDepth deep; numbers whose integer part has at most 18
// digits and whose exponent has at most 4. Strings (in either quote) are skipped whole.
juce::Result checkJsonBeforeParsing (const juce::String& text, int maxDepth = maxDocumentNesting);

// Elements nested at most maxDepth deep, and no document type declaration (whose entities the
// product never uses). Comments, processing instructions, CDATA and quoted attribute values are
// skipped whole.
juce::Result checkXmlBeforeParsing (const juce::String& text, int maxDepth = maxDocumentNesting);
