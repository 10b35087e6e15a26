#pragma once

#include "zarnit_common/capture/PluginCaptureState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>

// The value of an option written "--name=value"; empty when the option is absent.
std::string getArgumentValue (const juce::ArgumentList& arguments, const juce::String& option);

// The file and frame options of a capture run, read from its command line.
struct PluginCaptureOptions
{
    std::string inputPath, sidechainPath, outputPath, exportPath, backgroundDir;
    int32_t backgroundFrameCount = 0; // "--backgroundFrameCount", a whole number from 0; else 0
    bool renderFrames = true;         // "--novideo" absent
    bool writeVideo = true;           // "--novideo-write" absent
    bool screenshot = false;          // "--screenshot"
    std::array<bool, CAPTURE_TYPE_COUNT> viewEnabled { true, false, false, false, false };
    juce::StringArray errors; // why values were refused, one sentence each

    void parse (const juce::ArgumentList& arguments);
};
