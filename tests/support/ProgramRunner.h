#pragma once

#include <juce_core/juce_core.h>

struct ProgramResult
{
    int exitCode = -1;
    juce::String output; // standard output and error
};

// Runs a program to its end: arguments[0] is the program (a path, or a name looked up on PATH),
// started in workingFolder unless that is the default File. A program that cannot start, or
// still runs after the time-out and is ended, reports -1.
ProgramResult runProgramToEnd (const juce::StringArray& arguments, const juce::File& workingFolder, int timeoutMs);
