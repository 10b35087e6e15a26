#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

// The key/value pairs of one settings file, in memory, and that file's format: JUCE's XML
// properties file (root "PROPERTIES", one "VALUE" per key with the attributes "name" and "val").
// JUCE's own reader copies an attribute's text again at every entity in it, so a large value
// full of quotes (a JSON list of presets) costs time that grows with the square of its size;
// this reader is linear in the document. A value stored as a child element (JUCE writes a value
// that parses as XML so) still reads as JUCE reads it. Keys are case-sensitive. Not
// thread-safe beyond JUCE's property set lock.
class PluginSettingsFile : public juce::PropertySet
{
public:
    // Reads nothing: the owner decides when the file is read (parse) and written (save).
    explicit PluginSettingsFile (const juce::File& file);

    const juce::File& getFile() const noexcept { return file; }

    // The pairs of a properties document, in document order (a repeated key keeps its last
    // value). False, pairs untouched, when the text is no properties document.
    static bool parse (const char* text, size_t bytes, juce::StringPairArray& pairs);

    // Writes every pair as a properties document into a temporary sibling that replaces the
    // file only once it is complete, creating the folder. False, file untouched, when that
    // fails or the document would be larger than maxBytes (no reader would take it back).
    bool save (int64_t maxBytes);

private:
    const juce::File file;
};
