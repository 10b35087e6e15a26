/*
 * Writes a generated script into a fresh temporary folder that goes first on PATH, so a lookup by
 * bare name finds it before an installed program. The folder is initialised first because the
 * records path and the PATH value derive from it.
 */
#include "support/ProgramOnPath.h"

#include <cstdlib>

ProgramOnPath::ProgramOnPath (const juce::String& folderPrefix, const juce::String& programName, const juce::String& recordsName,
                              const std::function<juce::String (const juce::File& records)>& script)
    : folder (juce::File::createTempFile (folderPrefix)),
      records (folder.getChildFile (recordsName)),
      searchPath ("PATH", prependedSearchPath (folder))
{
    folder.createDirectory();
    records.createDirectory();
    const auto program = folder.getChildFile (programName);
    // No byte order mark and plain newlines, so that "#!" is the very start of the file and the
    // interpreter line carries no carriage return.
    program.replaceWithText (script (records), false, false, "\n");
    program.setExecutePermission (true);
}

std::string ProgramOnPath::prependedSearchPath (const juce::File& folder)
{
    const char* path = std::getenv ("PATH");
    // An unset PATH gives the folder alone, since an empty entry after a colon would mean the
    // current directory.
    return (folder.getFullPathName() + (path != nullptr ? ":" + juce::String (path) : juce::String())).toStdString();
}
