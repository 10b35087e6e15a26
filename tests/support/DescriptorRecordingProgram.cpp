#include "support/DescriptorRecordingProgram.h"

// The listing is taken before the record file is opened; the descriptor that reads the listing
// itself is closed again by the time its target is looked up, and so is left out.
DescriptorRecordingProgram::DescriptorRecordingProgram (const juce::String& programName)
    : program ("descriptor-program", programName, "runs", [] (const juce::File& records)
               {
                   return "#!/usr/bin/env python3\n"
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
                          "    pass\n";
               })
{
}

std::vector<juce::StringArray> DescriptorRecordingProgram::getRuns() const
{
    std::vector<juce::StringArray> runs;
    for (const auto& file : program.getRecords().findChildFiles (juce::File::findFiles, false, "run-*"))
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString().trimEnd());
        runs.push_back (lines);
    }
    return runs;
}
