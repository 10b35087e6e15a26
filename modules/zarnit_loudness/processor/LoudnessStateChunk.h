#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The block of bytes a host keeps for an instance: JUCE's binary XML ("VC2!", the text length,
// the XML text of the state tree, a zero byte).
//
// Reading checks the whole block before anything is used, so that a caller either gets a
// complete document or none: the frame, the XML, the root tag (letter case aside), that every
// parameter value and A/B slot value is a number, and that binary attributes declare a size that
// can be decoded safely.
struct LoudnessStateChunk
{
    static juce::MemoryBlock write (const juce::ValueTree& tree);

    // On success, result is the document as a tree of exactly type expectedType.
    static juce::Result read (const void* data, int sizeInBytes, const juce::Identifier& expectedType, juce::ValueTree& result);
};
