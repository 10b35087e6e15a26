/*
 * Each run of the stub script leaves one file of NUL-terminated arguments in the records folder,
 * and getCalls turns those files back into argument lists. The file system is the only channel
 * between the runs and the test, so waitForCalls polls it.
 */
#include "support/RecordingProgramStub.h"

// Written aside and renamed, so that a reader never sees half a record. The names sort by the
// time of the run.
RecordingProgramStub::RecordingProgramStub (const juce::String& programName)
    : program ("program-stub", programName, "calls", [] (const juce::File& records)
               {
                   // A NUL ends each argument, so spaces and newlines inside one survive. The
                   // temporary name starts with a dot and does not match "call-*", which hides it
                   // from getCalls until the rename; its random suffix stays in the final name to
                   // keep runs with equal times apart.
                   return "#!/bin/sh\n"
                          "dir='" + records.getFullPathName() + "'\n"
                          "tmp=$(mktemp \"$dir/.call.XXXXXX\") || exit 1\n"
                          "printf '%s\\0' \"$@\" > \"$tmp\"\n"
                          "mv \"$tmp\" \"$dir/call-$(date +%s%N)-${tmp##*.call.}\"\n";
               })
{
}

std::vector<juce::StringArray> RecordingProgramStub::getCalls() const
{
    auto files = program.getRecords().findChildFiles (juce::File::findFiles, false, "call-*");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileName() < b.getFileName();
    });

    std::vector<juce::StringArray> calls;
    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        juce::StringArray arguments;
        const auto* bytes = static_cast<const char*> (data.getData());
        // For the bytes "a", NUL, "bc", NUL the ends are at 1 and 4, giving "a" from 0 and "bc"
        // from 2. Two NULs in a row give an empty argument.
        for (size_t start = 0, i = 0; i < data.getSize(); ++i)
            if (bytes[i] == 0)
            {
                arguments.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
                start = i + 1;
            }
        calls.push_back (arguments);
    }
    return calls;
}

std::vector<juce::StringArray> RecordingProgramStub::waitForCalls (size_t count, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto calls = getCalls();
    // On time-out the result holds fewer than count runs, so callers check its size.
    while (calls.size() < count && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (10);
        calls = getCalls();
    }
    return calls;
}
