#pragma once

#include "zarnit_common/PluginTests/PluginTests.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

// A runner that numbers its cases, as the program's table view does, with its options given.
class CountingRunner : public PluginTests
{
public:
    using PluginTests::PluginTests;

    int registerTest (const std::string&, const std::string&) override { return nextId++; }

    // Marks the queue complete and waits until every case has run.
    void runToEnd()
    {
        setTestsQueued();
        finishQueuedTests();
    }

private:
    std::atomic<int> nextId { 0 };
};

inline juce::ArgumentList runnerOptions (std::initializer_list<std::string> options)
{
    juce::StringArray arguments;
    for (const auto& option : options)
        arguments.add (juce::String::fromUTF8 (option.c_str()));
    return juce::ArgumentList ({}, arguments);
}

// A fresh folder in the temporary folder, deleted with everything in it at the end. Its name
// carries the process id, so that test processes running at the same time never share one.
class ScratchFolder
{
public:
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

private:
    static juce::File makeName()
    {
        static std::atomic<int> counter { 0 };
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("zarnit-runner-test-" + juce::String (getpid()) + "-" + juce::String (counter++), {});
    }

    juce::File folder = makeName();
};

inline std::string readWholeFile (const std::string& path)
{
    return juce::File (juce::String::fromUTF8 (path.c_str())).loadFileAsString().toStdString();
}

inline std::vector<std::string> readLines (const std::string& path)
{
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (readWholeFile (path).c_str()));
    lines.removeEmptyStrings();
    std::vector<std::string> result;
    for (const auto& line : lines)
        result.push_back (line.toStdString());
    return result;
}
