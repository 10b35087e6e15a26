#pragma once

#include <juce_core/juce_core.h>

// Opacity of the window picture in a capture run with background frames, by frame index k of
// total frames: absent up to 180, fading in to 240, present until 120 frames before the end,
// fading out over the next 60, absent after. The fade-in comes first.
inline float captureFadeWeight (int k, int total)
{
    const auto smooth = [] (float from, float to, float x)
    {
        const float t = juce::jlimit (0.0f, 1.0f, (x - from) / (to - from));
        return t * t * (3.0f - 2.0f * t);
    };
    const auto x = (float) k;
    if (k < 180)
        return 0.0f;
    if (k < 240)
        return smooth (180.0f, 240.0f, x);
    if (k < total - 120)
        return 1.0f;
    if (k < total - 60)
        return 1.0f - smooth ((float) total - 120.0f, (float) total - 60.0f, x);
    return 0.0f;
}
