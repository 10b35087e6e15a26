/*
 * Computes the gain in dB that moves a loudness towards its target band. computeTargetGainDeltaDb
 * picks the input, gets a gain for the primary band, blends it by the sidechain and adds the
 * global correction. The low-level functions take such a gain and fade it out or replace it when
 * the input is quiet. The functions keep no state: what depends on the past comes in as
 * currentGain and the learned range. Results are total gains relative to the input, not steps from
 * the current gain.
 */
#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"

#include <algorithm>
#include <cmath>

namespace Corvalen
{
namespace
{
    constexpr float bandEpsilon = 0.000001f;

    float clamp01 (float x) { return std::clamp (x, 0.0f, 1.0f); }

    // Such a band reaches from LOUDNESS_MIN up to 0, so any level on the scale is already within
    // tolerance.
    bool bandCoversScale (float lo, float hi) { return lo <= LOUDNESS_MIN && hi >= -bandEpsilon; }

    // LRA Scaling: the learned loudness window is mapped linearly onto the tolerance band.
    float lraScalingGain (const LevelerLearnedRange& learned, float x, float target, float lo, float hi)
    {
        const float c = learned.centre;
        const float w = learned.width;
        // Without a usable learned range this falls back to moving the input to the nearest band
        // edge.
        if (! (std::isfinite (c) && std::isfinite (w) && w >= 0.0f))
            return std::clamp (x, lo, hi) - x;
        if (w > bandEpsilon)
        {
            // Position of x in the learned window, held to 0..1. With centre -20, width 10 and a
            // band of -18 to -14, an input of -25 lands on -18 (gain +7) and -20 lands on -16
            // (gain +4).
            const float p = clamp01 ((x - (c - w / 2.0f)) / w);
            return lo + (hi - lo) * p - x;
        }
        // A window of no width cannot be divided by, so the mapping becomes a step: below the
        // centre goes to the lower edge, above it to the upper, and the centre to the target.
        if (x < c - bandEpsilon)
            return lo - x;
        if (x <= c + bandEpsilon)
            return target - x;
        return hi - x;
    }

    // Adaptive: inside the band the output is pulled gently towards the target (less so for
    // material with a wide learned range), outside it the pull grows to reach the target.
    float adaptiveGain (const LevelerLearnedRange& learned, float x, float y, float target, float tol)
    {
        const float d = std::abs (target - y);
        float k = 0.5f;
        if (std::isfinite (learned.width) && learned.width >= 0.0f)
        {
            // Learned width relative to the full band width, with a floor that keeps a zero
            // tolerance from dividing by zero. Width 8 and tolerance 2 give r = 3 and k = 1/9, so
            // s is about 0.16; width 0 gives s = 0.45.
            const float r = 1.0f + std::max (learned.width, 0.0f) / std::max (2.0f * tol, 0.01f);
            k = 1.0f / (r * r);
        }
        const float s = 0.12f * (1.0f - k) + 0.45f * k;

        float q = 0.0f;
        float m = 0.0f;
        if (d > bandEpsilon)
        {
            if (tol <= bandEpsilon)
            {
                q = 1.0f;
                m = 1.0f;
            }
            else
            {
                // q is the share of the distance that brings the output just to the band edge:
                // with d 4 and tolerance 2 it is 0.5, which is 2 dB.
                if (tol < d)
                    q = clamp01 (1.0f - tol / d);
                const float a = smoothstep (clamp01 (d / tol)) * clamp01 (s);
                // m is the share of the remaining distance. Inside the band it is just the gentle
                // pull a; outside it rises smoothly and reaches 1 at twice the tolerance, from
                // where the output lands on the target.
                m = smoothstep (normalizedPosition (0.0f, tol, std::max (d - tol, 0.0f))) * (1.0f - a) + a;
            }
        }
        const float result = y + ((1.0f - q) * m + q) * (target - y);
        return result - x;
    }
}

float normalizedPosition (float edge0, float edge1, float x)
{
    // Equal edges, as with a knee of 0, make a hard step that already counts as 1 at the edge and
    // avoid 0 / 0.
    if (edge0 == edge1)
        return x >= edge1 ? 1.0f : 0.0f;
    return clamp01 ((x - edge0) / (edge1 - edge0));
}

float smoothstep (float t)
{
    // Expects t in 0..1. The curve is flat at both ends, so fades start and stop without a kink;
    // 0.25 gives about 0.16.
    return (3.0f - 2.0f * t) * t * t;
}

float getTargetGainDeltaDb (const LevelerLearnedRange& learned, float loudness, float currentGain,
                            const LevelerTargetBand& band)
{
    const float x = loudness;
    if (! std::isfinite (x) || x < LOUDNESS_MIN)
        return 0.0f;

    const float tol = std::max (band.tolerance, 0.0f);
    const float lo = band.target - tol;
    const float hi = band.target + tol;
    if (bandCoversScale (lo, hi))
        return 0.0f;

    if (band.toleranceMode == 1)
        return lraScalingGain (learned, x, band.target, lo, hi);

    const float g = std::isfinite (currentGain) ? currentGain : 0.0f;
    const float y = x + g;
    if (band.toleranceMode == 2)
        return adaptiveGain (learned, x, y, band.target, tol);
    // Clamping the output level instead of the input makes the gain stay put inside the band. For
    // a band of -26 to -22 and an input of -30, a current gain of 6 gives -24 and is kept, while a
    // current gain of 0 gives 4.
    return std::clamp (y, lo, hi) - x;
}

float getLevelerInputLoudness (const LevelerTargetConfig& config, float detectorLoudness, float mainLoudness)
{
    return config.sidechainMode == 3 ? detectorLoudness : mainLoudness;
}

float getSidechainBlendAmount (const LevelerTargetConfig& config, float detectorLoudness)
{
    const int mode = config.sidechainMode;
    const bool engage = mode == 1 || mode == 4;
    const bool disengage = mode == 2 || mode == 5;
    if (! engage && ! disengage)
        return 1.0f;
    // A silent detector counts as below the threshold: engaging modes get 0 and disengaging modes
    // 1.
    if (! std::isfinite (detectorLoudness))
        return engage ? 0.0f : 1.0f;

    const float knee = std::max (config.sidechainKnee, 0.0f);
    // The knee lies wholly below the threshold. With threshold -30 and knee 10, a detector at -35
    // gives 0.5, and from -30 upwards the blend is complete.
    const float b = smoothstep (normalizedPosition (config.sidechainThreshold - knee, config.sidechainThreshold,
                                                    detectorLoudness));
    return engage ? b : 1.0f - b;
}

bool isSidechainModeActive (int mode)
{
    // Mode 3 is left out because it swaps the input for the detector and blends nothing.
    return mode == 1 || mode == 2 || mode == 4 || mode == 5;
}

float computeTargetGainDeltaDb (const LevelerLearnedRange& learned, float detectorLoudness, float mainLoudness,
                                float currentGain, const LevelerTargetConfig& config, float* inputLoudness)
{
    const float input = getLevelerInputLoudness (config, detectorLoudness, mainLoudness);
    if (inputLoudness != nullptr)
        *inputLoudness = input;
    // Without a finite input even the global correction is left out.
    if (! std::isfinite (input))
        return 0.0f;

    const float g1 = getTargetGainDeltaDb (learned, input, currentGain, config.primary);
    float result = g1;
    switch (config.sidechainMode)
    {
        case 1:
        case 2:
            // Modes 1 and 2 fade towards no gain, whereas 4 and 5 fade towards the secondary
            // band's gain.
            result = getSidechainBlendAmount (config, detectorLoudness) * g1;
            break;
        case 4:
        case 5:
        {
            const float b = getSidechainBlendAmount (config, detectorLoudness);
            const float g2 = getTargetGainDeltaDb (learned, input, currentGain, config.secondary);
            result = b * g1 + (1.0f - b) * g2;
            break;
        }
        default:
            break;
    }
    // Added after the blend, so the sidechain does not scale the correction.
    return result + config.globalCorrectionGainDeltaDb;
}

float getLowLevelBlendAmount (const LowLevelConfig& config, float loudness, bool silentCounts)
{
    if (config.type < 1 || config.type > 4)
        return 0.0f;
    if (! std::isfinite (loudness))
        return silentCounts ? 1.0f : 0.0f;
    if (config.type == 1)
        return loudness < config.threshold ? 1.0f : 0.0f;

    const float knee = std::max (config.knee, 0.0f);
    // The result is 1 at or below threshold minus knee and falls to 0 at the threshold.
    return 1.0f - smoothstep (normalizedPosition (config.threshold - knee, config.threshold, loudness));
}

float getGateGainDeltaDb (float loudness)
{
    if (! std::isfinite (loudness))
        return 0.0f;
    // Lowers anything louder to LOUDNESS_MIN; an input already at or below it gets 0, so the gain
    // is never positive.
    return std::min (loudness, LOUDNESS_MIN) - loudness;
}

float applyLowLevelTargetGainDeltaDb (float gain, float loudness, float currentGain, const LowLevelConfig& config,
                                      bool silentCounts)
{
    const float f = getLowLevelBlendAmount (config, loudness, silentCounts);
    const float base = (1.0f - f) * gain;
    switch (config.type)
    {
        // The blend for type 1 is either 0 or 1, so this switches between the new gain and holding
        // the current one.
        case 1: return base + f * currentGain;
        case 2: return base;
        case 3: return base + f * getGateGainDeltaDb (loudness);
        // Type 4 also ends here unchanged, since it needs the secondary band that only the
        // overload with a learned range receives.
        default: return gain;
    }
}

float applyLowLevelTargetGainDeltaDb (float gain, float loudness, const LowLevelConfig& config, bool silentCounts)
{
    // With a current gain of 0, type 1 falls to no gain below the threshold instead of holding.
    return applyLowLevelTargetGainDeltaDb (gain, loudness, 0.0f, config, silentCounts);
}

float applyLowLevelTargetGainDeltaDb (const LevelerLearnedRange& learned, float gain, float loudness,
                                      float currentGain, const LevelerTargetBand& secondary,
                                      const LowLevelConfig& config, bool silentCounts, bool* active)
{
    if (active != nullptr)
        *active = false;
    const float f = getLowLevelBlendAmount (config, loudness, silentCounts);
    // Any share above 0 counts as active, including a partly faded knee.
    if (active != nullptr)
        *active = f > 0.0f;
    if (config.type != 4)
        return applyLowLevelTargetGainDeltaDb (gain, loudness, currentGain, config, silentCounts);
    // Silence that counts gives f = 1 and a secondary gain of 0, so the result is 0.
    return (1.0f - f) * gain + f * getTargetGainDeltaDb (learned, loudness, currentGain, secondary);
}
}
