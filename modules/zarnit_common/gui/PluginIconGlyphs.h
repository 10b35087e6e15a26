#pragma once

#include <juce_core/juce_core.h>

#include <span>

// Symbolic captions are written as tags in angle brackets ("<edit>", "<close>", ...) and drawn
// as one glyph of the icon face. When the whole text is a known tag, returns the one-character
// text of its code point; any other text (a tag inside a longer text, a tag with a space) comes
// back unchanged. Any thread.
juce::String iconGlyphTable (const juce::String& text);

struct PluginIconGlyph
{
    const char* tag;
    juce::juce_wchar codePoint;
};

// Every tag and its code point, in the table's order.
std::span<const PluginIconGlyph> getIconGlyphs();
