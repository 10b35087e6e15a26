#include "zarnit_common/capture/PluginCaptureOptions.h"

#include <cstdlib>

std::string getArgumentValue (const juce::ArgumentList& arguments, const juce::String& option)
{
    const auto prefix = option + "=";
    for (const auto& argument : arguments.arguments)
        if (argument.text.startsWith (prefix))
            return argument.text.substring (prefix.length()).toStdString();
    return {};
}

void PluginCaptureOptions::parse (const juce::ArgumentList& arguments)
{
    inputPath = getArgumentValue (arguments, "--inputPath");
    sidechainPath = getArgumentValue (arguments, "--sidechainPath");
    outputPath = getArgumentValue (arguments, "--outputPath");
    exportPath = getArgumentValue (arguments, "--exportPath");
    backgroundDir = getArgumentValue (arguments, "--backgroundDir");
    backgroundFrameCount = arguments.containsOption ("--backgroundFrameCount")
                               ? std::atoi (getArgumentValue (arguments, "--backgroundFrameCount").c_str())
                               : 0;
    renderFrames = ! arguments.containsOption ("--novideo");
    writeVideo = ! arguments.containsOption ("--novideo-write");
    screenshot = arguments.containsOption ("--screenshot");
}
