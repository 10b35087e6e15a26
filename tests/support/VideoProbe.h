#pragma once

#include <juce_core/juce_core.h>

// What ffprobe says of a video's first stream, as "codec,rate,frames" (for example
// "hevc,60/1,12"), or a text starting with "ffprobe failed: " and its output.
juce::String probeVideo (const juce::File& video);
