#pragma once

#include "support/ProgramOnPath.h"

#include <juce_core/juce_core.h>

#include <vector>

// A program on PATH that writes down the descriptors it holds when it starts (as "<number> ->
// <what it refers to>"), then reads its standard input to the end and exits with 0: a stand-in
// for a child such as the video encoder, for tests of what a launcher lets through. The
// program's folder goes first on PATH for the object's lifetime; both are restored and removed
// afterwards.
class DescriptorRecordingProgram
{
public:
    explicit DescriptorRecordingProgram (const juce::String& programName);

    // One list per run so far, each sorted by descriptor number.
    std::vector<juce::StringArray> getRuns() const;

    juce::File getFolder() const { return program.getFolder(); }

    DescriptorRecordingProgram (const DescriptorRecordingProgram&) = delete;
    DescriptorRecordingProgram& operator= (const DescriptorRecordingProgram&) = delete;

private:
    ProgramOnPath program;
};
