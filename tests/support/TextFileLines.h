#pragma once

#include <juce_core/juce_core.h>

// A text file's lines, without the trailing line break.
inline juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().trimEnd());
    return lines;
}
