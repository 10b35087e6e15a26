#pragma once

#include "zarnit_loudness/engine/leveler/CorvalenTargetConfig.h"

// The leveler's gain computer: from a measured loudness to the gain delta (dB added to the
// signal) that the leveler wants. Pure functions, callable from any thread; none allocates.
// Where the engine keeps learned ranges per channel, the caller passes the channel's pair.
namespace Corvalen
{
    // (x - edge0) / (edge1 - edge0) clamped to 0..1; a zero-width edge is a step at edge1.
    float normalizedPosition (float edge0, float edge1, float x);
    // (3 - 2t) t^2
    float smoothstep (float t);

    // The tolerance step: gain delta that moves `loudness` (with `currentGain` already applied)
    // into the band's tolerance window according to its mode. 0 for a loudness that is not
    // finite or below the scale, and for a band that covers the whole scale.
    float getTargetGainDeltaDb (const LevelerLearnedRange& learned, float loudness, float currentGain,
                                const LevelerTargetBand& band);

    // Direct mode levels the detector (key) loudness, every other mode the main loudness.
    float getLevelerInputLoudness (const LevelerTargetConfig& config, float detectorLoudness, float mainLoudness);

    // 0..1: how far the key engages the leveler (Engage modes) or disengages it (Disengage modes).
    float getSidechainBlendAmount (const LevelerTargetConfig& config, float detectorLoudness);

    // True for the blending sidechain modes (1, 2, 4, 5).
    bool isSidechainModeActive (int mode);

    // The leveler curve: gain delta in dB for the input loudness, blended by the sidechain and
    // offset by the global correction. The input loudness used is written to `inputLoudness`.
    float computeTargetGainDeltaDb (const LevelerLearnedRange& learned, float detectorLoudness, float mainLoudness,
                                    float currentGain, const LevelerTargetConfig& config,
                                    float* inputLoudness = nullptr);

    // 0..1: how far `loudness` lies in the low-level region. Silence (not finite) counts as low
    // level only when `silentCounts` is set.
    float getLowLevelBlendAmount (const LowLevelConfig& config, float loudness, bool silentCounts = false);

    // Gain that pushes a finite loudness down to the bottom of the scale; 0 otherwise.
    float getGateGainDeltaDb (float loudness);

    // Low-level blend of `gain`. The short forms do not know the secondary target, so Target
    // mode leaves the gain unchanged there.
    float applyLowLevelTargetGainDeltaDb (float gain, float loudness, float currentGain,
                                          const LowLevelConfig& config, bool silentCounts = false);
    float applyLowLevelTargetGainDeltaDb (float gain, float loudness, const LowLevelConfig& config,
                                          bool silentCounts = false);
    // Full form; `active` (when given) reports whether the low-level region takes part.
    float applyLowLevelTargetGainDeltaDb (const LevelerLearnedRange& learned, float gain, float loudness,
                                          float currentGain, const LevelerTargetBand& secondary,
                                          const LowLevelConfig& config, bool silentCounts, bool* active = nullptr);
}
