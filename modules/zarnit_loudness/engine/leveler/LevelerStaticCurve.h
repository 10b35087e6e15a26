#pragma once

#include "zarnit_loudness/engine/leveler/CorvalenTargetConfig.h"

// The leveler's static curve as it stood at one moment: its target configuration and the
// learned range it works on, copied out of the engine. A plain value, so that a display can
// evaluate it on its own thread while the audio thread goes on changing the engine.
struct LevelerStaticCurve
{
    LevelerTargetConfig config;
    LevelerLearnedRange learned;

    // The output loudness the leveler makes of a steady input loudness (main and detector alike,
    // no gain applied yet, no output gain); an input that is not finite comes back as it is.
    float compressLoudness (float inputLoudness) const;
};
