#pragma once

#include "support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

#include <functional>

// An executable script in a temporary folder of its own, which goes first on PATH for the
// object's lifetime, beside a folder where its runs leave their records; PATH is restored and
// the folder removed afterwards. The stand-ins for the programs a launcher starts build on it.
class ProgramOnPath
{
public:
    // script gets the records folder and answers the script's text.
    ProgramOnPath (const juce::String& folderPrefix, const juce::String& programName, const juce::String& recordsName,
                   const std::function<juce::String (const juce::File& records)>& script);
    ~ProgramOnPath() { folder.deleteRecursively(); }

    juce::File getFolder() const { return folder; }
    juce::File getRecords() const { return records; }

    ProgramOnPath (const ProgramOnPath&) = delete;
    ProgramOnPath& operator= (const ProgramOnPath&) = delete;

private:
    static std::string prependedSearchPath (const juce::File& folder);

    juce::File folder;
    juce::File records;
    ScopedEnvironment searchPath;
};
