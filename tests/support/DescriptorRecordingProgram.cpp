#include "support/DescriptorRecordingProgram.h"

#include <cstdlib>

DescriptorRecordingProgram::DescriptorRecordingProgram (const juce::String& programName)
    : folder (juce::File::createTempFile ("descriptor-program"))
{
    folder.createDirectory();
    const auto records = folder.getChildFile ("runs");
    records.createDirectory();

    // The listing is taken before the record file is opened; the descriptor that reads the
    // listing itself is closed again by the time its target is looked up, and so is left out.
    const auto script = folder.getChildFile (programName);
    script.replaceWithText ("#!/usr/bin/env python3\n"
                            "import os, sys\n"
                            "held = []\n"
                            "for name in os.listdir('/proc/self/fd'):\n"
                            "    try:\n"
                            "        held.append((int(name), os.readlink('/proc/self/fd/' + name)))\n"
                            "    except OSError:\n"
                            "        pass\n"
                            "with open(os.path.join('" + records.getFullPathName() + "', 'run-%d' % os.getpid()), 'w') as record:\n"
                            "    record.write(''.join('%d -> %s\\n' % entry for entry in sorted(held)))\n"
                            "while sys.stdin.buffer.read(1 << 16):\n"
                            "    pass\n",
                            false, false, "\n");
    script.setExecutePermission (true);

    const char* path = std::getenv ("PATH");
    searchPath = std::make_unique<ScopedEnvironment> (
        "PATH", (folder.getFullPathName() + (path != nullptr ? ":" + juce::String (path) : juce::String())).toStdString());
}

std::vector<juce::StringArray> DescriptorRecordingProgram::getRuns() const
{
    std::vector<juce::StringArray> runs;
    for (const auto& file : folder.getChildFile ("runs").findChildFiles (juce::File::findFiles, false, "run-*"))
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString().trimEnd());
        runs.push_back (lines);
    }
    return runs;
}
