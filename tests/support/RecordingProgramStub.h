#pragma once

#include "support/ProgramOnPath.h"

#include <juce_core/juce_core.h>

#include <vector>

// A shell script that stands in for a program on PATH and records the arguments of every run,
// so that a test sees exactly what a launcher handed over. The stub's folder goes first on PATH
// for the object's lifetime; PATH and the folder are restored and removed afterwards.
class RecordingProgramStub
{
public:
    explicit RecordingProgramStub (const juce::String& programName);

    // The arguments (program name excluded) of every run so far, oldest first.
    std::vector<juce::StringArray> getCalls() const;

    // Waits up to timeoutMs until at least count runs were recorded, then returns getCalls.
    std::vector<juce::StringArray> waitForCalls (size_t count, int timeoutMs) const;

    juce::File getFolder() const { return program.getFolder(); }

    RecordingProgramStub (const RecordingProgramStub&) = delete;
    RecordingProgramStub& operator= (const RecordingProgramStub&) = delete;

private:
    ProgramOnPath program;
};
