#pragma once

#include <cstdint>

// Small pieces of arithmetic of the per-channel leveler step: the gain dither and the vibe
// check's hysteresis. Pure; audio thread; no allocation.
namespace Corvalen
{
    // Ballistics types 0 and 2 (and unknown values) add the gain dither; 1 and 3 do not.
    bool isDitheredBallistics (int ballisticsType);

    // First state of channel k's xorshift generator (never 0).
    uint32_t seedDitherState (int channel);

    // Advances the generator by two steps and returns the triangular offset in dB, within
    // +-stepDb / 2, for a quantisation step of stepDb.
    float drawDitherOffset (uint32_t& state, float stepDb);

    // The target moved onto whole steps of stepDb from the applied gain, shifted by the offset.
    float quantiseTargetGain (float targetDb, float appliedDb, float ditherOffsetDb, float stepDb);

    // The vibe check drives the gain to +6 dB (direction false) or -6 dB (true) and turns
    // when the applied gain comes within 0.01 dB of the (clamped) target.
    bool updateVibeDirection (bool direction, float appliedDb, float targetDb);
}
