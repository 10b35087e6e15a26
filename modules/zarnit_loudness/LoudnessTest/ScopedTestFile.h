#pragma once

#include <juce_core/juce_core.h>

// Holds one file a case writes: removes whatever file (or empty folder) of that name an earlier
// run left, and removes the file again when the case ends, passed or failed.
class ScopedTestFile
{
public:
    explicit ScopedTestFile (juce::File fileToHold) : file (std::move (fileToHold)) { remove(); }
    ~ScopedTestFile() { remove(); }
    ScopedTestFile (const ScopedTestFile&) = delete;
    ScopedTestFile& operator= (const ScopedTestFile&) = delete;

    const juce::File& getFile() const noexcept { return file; }

private:
    // A folder goes only while it is empty: one that someone filled is not ours to remove.
    void remove() const { file.deleteFile(); }

    juce::File file;
};
