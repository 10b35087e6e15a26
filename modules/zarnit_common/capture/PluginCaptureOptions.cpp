/*
 * Turns a capture run's command line into its paths, frame count and switches. A shared lookup
 * returns the text after "--name=", and parse stores each result or records why the frame count
 * was refused.
 */
#include "zarnit_common/capture/PluginCaptureOptions.h"


std::string getArgumentValue (const juce::ArgumentList& arguments, const juce::String& option)
{
    // With the "=" in the prefix, a longer option that begins with the same name cannot match. The
    // first match wins.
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
    errors.clear();
    backgroundFrameCount = 0;
    if (arguments.containsOption ("--backgroundFrameCount"))
    {
        const juce::String text (getArgumentValue (arguments, "--backgroundFrameCount"));
        // Nine digits at most keep the number within 32 bits; the empty test is needed because
        // containsOnly accepts empty text.
        if (text.containsOnly ("0123456789") && text.isNotEmpty() && text.length() <= 9)
            backgroundFrameCount = text.getIntValue();
        else
            errors.add ("--backgroundFrameCount=" + text.substring (0, 40) + ": the frame count is a whole number from 0 to 999999999");
    }
    renderFrames = ! arguments.containsOption ("--novideo");
    writeVideo = ! arguments.containsOption ("--novideo-write");
    screenshot = arguments.containsOption ("--screenshot");
}
