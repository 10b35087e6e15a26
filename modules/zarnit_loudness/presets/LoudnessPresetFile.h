#pragma once

#include "zarnit_common/settings/PluginInputScan.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// "*.preset" and "*.theme" files: UTF-8 JSON whose top level is an array of records. Written in
// the multi-line layout with numbers rounded to at most 15 decimal places; record keys keep
// their order. Files come from anywhere, so reading checks the form and never half-succeeds.
// Any thread but the audio thread; allocates and does file I/O.
class LoudnessPresetFile
{
public:
    // The records of a file's text. Fails, records untouched, when the text is no JSON, its top
    // level is no array, or it has entries and none of them is a record (object). Entries that
    // are no record are left out, each with a log line naming its position in source.
    static juce::Result parse (const juce::String& text, juce::Array<juce::var>& records,
                               const juce::String& source = "preset file");

    // parse of the file's content; fails when the file cannot be read, is no regular file (a
    // FIFO or a device fails at once) or holds more than maxBytes.
    static juce::Result read (const juce::File& file, juce::Array<juce::var>& records,
                              int64_t maxBytes = PluginInputScan::Limits {}.maxBytes);

    // The text write puts into a file.
    static juce::String toText (const juce::Array<juce::var>& records);

    // Replaces the file's content with the records. The old content stays when writing fails.
    static juce::Result write (const juce::File& file, const juce::Array<juce::var>& records);
};
