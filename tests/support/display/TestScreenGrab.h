#pragma once

#include <juce_graphics/juce_graphics.h>

// The whole screen of the X server in DISPLAY as a person would see it, OpenGL content
// included (component snapshots do not show it). Invalid without a display.
juce::Image grabScreen();

// Writes an image as PNG; false when the file could not be written.
bool writePng (const juce::Image& image, const juce::File& file);
