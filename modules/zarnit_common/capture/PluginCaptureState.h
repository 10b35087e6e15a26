#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The capture views: the editor window and four fixed video formats.
enum CaptureType : int
{
    CAPTURE_WINDOW = 0,
    CAPTURE_720P = 1,
    CAPTURE_LANDSCAPE = 2,
    CAPTURE_SQUARE = 3,
    CAPTURE_VERTICAL = 4,
    CAPTURE_TYPE_COUNT = 5
};

// The options a capture run copies into its processor, and one image per capture view. Empty
// (nothing enabled) unless a capture run fills it; the block function reads it in capture mode.
struct PluginCaptureState
{
    std::array<bool, CAPTURE_TYPE_COUNT> views {};
    bool videoWrite = true;
    bool screenshot = false;
    juce::String name;
    int number = 0;
    int frameIndex = 0;
    int frameCount = 0;
    juce::String backgroundDir;
    int backgroundFrameCount = 0;
    std::array<juce::Image, CAPTURE_TYPE_COUNT> images;
};
