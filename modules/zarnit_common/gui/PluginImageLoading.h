#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills a theme image: the file at path, stretched to the target's full size with high
// resampling quality, when the path is not empty and the file loads as an image; otherwise the
// embedded image (data of more than 4 bytes) at its natural size at the origin; otherwise the
// target stays as it was. A file that does not load falls back silently.
//
// Files are outside input: one larger than maxImageFileBytes, or whose header announces more
// than maxImageSide pixels on a side, is not decoded. Any thread (the target is the caller's).
void loadImageWithFallback (juce::Image& target, const void* embeddedData, size_t embeddedSize, const juce::String& path);

inline constexpr juce::int64 maxImageFileBytes = 64 * 1024 * 1024;
inline constexpr int maxImageSide = 16384;

// Width and height announced by a PNG, JPEG, GIF or BMP header; false for anything else or a
// header that is cut short.
bool readImageHeaderSize (const juce::MemoryBlock& file, int& width, int& height);
