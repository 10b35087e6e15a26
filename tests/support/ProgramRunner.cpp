/*
 * Starts a child with its output going to a temporary file, waits for it within the time-out and
 * returns the exit code with the text.
 */
#include "support/ProgramRunner.h"

#include "zarnit_common/platform/PluginChildProcess.h"

ProgramResult runProgramToEnd (const juce::StringArray& arguments, const juce::File& workingFolder, int timeoutMs)
{
    juce::TemporaryFile output;
    PluginChildProcess::Options options;
    options.output = PluginChildProcess::Output::toFile;
    options.outputFile = output.getFile();
    PluginChildProcess child;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    if (workingFolder != juce::File())
        workingFolder.setAsCurrentWorkingDirectory();
    const auto started = child.start (arguments, options);
    // The working directory belongs to the whole process, so it is switched only around the start,
    // and restored even when the start failed.
    previous.setAsCurrentWorkingDirectory();
    ProgramResult result;
    if (started.wasOk())
        result.exitCode = child.waitForExit (timeoutMs).value_or (-1);
    // Read before returning, because the temporary file is deleted with its object.
    result.output = options.outputFile.loadFileAsString();
    return result;
}
