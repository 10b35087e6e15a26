#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The block of bytes a host keeps for an instance: JUCE's binary XML ("VC2!", the text length,
// the XML text of the state tree, a zero byte).
//
// Reading refuses a block whose frame, XML or root tag is broken: nothing of it is used. A sound
// document is repaired value by value instead of refused: a parameter value that is no finite
// number takes the parameter's default, an A/B slot value that is none is left to the slot's
// default, a measurement's snapshot that fails its checks is dropped alone, binary attributes
// whose declared size cannot be decoded safely are left out. Each repair is described in repairs.
struct LoudnessStateChunk
{
    static juce::MemoryBlock write (const juce::ValueTree& tree);

    // On success, result is the repaired document as a tree of exactly type expectedType.
    static juce::Result read (const void* data, int sizeInBytes, const juce::Identifier& expectedType, juce::ValueTree& result,
                              juce::StringArray& repairs);
};
