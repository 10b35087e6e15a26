#pragma once

#include "zarnit_common/PluginTests/PluginTests.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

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

// A fresh folder in the temporary folder, deleted with everything in it at the end.
class ScratchFolder
{
public:
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

private:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zarnit-runner-test", {});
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
