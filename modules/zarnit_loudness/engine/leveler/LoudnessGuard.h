#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The leveler's guard: keeps quiet tails and loud transients, judged against percentiles of the
// recent loudness, from moving the target gain. Pure functions; audio thread; no allocation.

// Guard configuration, rebuilt from the parameters every block. Defaults: no guard.
struct LoudnessGuardConfig
{
    bool tailEnabled = false;
    bool transientEnabled = false;
    float windowMs = 0.0f;
    float tailPercentile = 0.0f;      // 0..100
    float transientPercentile = 100.0f; // 0..100
    float tailSuppressionDb = 0.0f;   // >= 0
};

// Per-channel hold: state 0 none, 1 tail held, 2 transient held; the gain delta at engagement.
struct LoudnessGuardHoldState
{
    int32_t state = 0;
    float heldGainDb = 0.0f;
};

struct LoudnessGuardResult
{
    float baseTargetGainDeltaDb = 0.0f;
    float guardedTargetGainDeltaDb = 0.0f;
    float percentile = 0.0f;
    bool tailGuardActive = false;
    bool transientGuardActive = false;
    bool percentileValid = false;
};

namespace Corvalen
{
    // guardMode: 1 Tail Guard, 2 Transient Guard, 3 Dual Guard; anything else keeps the defaults.
    LoudnessGuardConfig makeGuardConfig (int guardMode, float tailPercentile, float transientPercentile,
                                         float windowMs, float tailSuppressionDb);

    // Whether the guard can run at all for this configuration and current loudness type.
    bool isGuardConfigActive (const LoudnessGuardConfig& config, int currentLoudnessType);

    // Fractions (0..1) the two thresholds are read at; with both guards on the tail always takes
    // the lower one.
    void getGuardFractions (const LoudnessGuardConfig& config, float& tailFraction, float& transientFraction);

    // The hold state machine and the guarded gain, given the tail threshold and the transient
    // threshold (-infinity for a guard that is off or has no value). `result` arrives holding
    // the base gain (and the percentile); its guarded gain and flags are filled here.
    void stepGuard (const LoudnessGuardConfig& config, LoudnessGuardHoldState& hold, float loudness,
                    float currentGainDb, float tailThreshold, float transientThreshold, LoudnessGuardResult& result);

    // The guard step for one channel. `histogram` is the guard histogram of (channel, type) with
    //   bool hasEntries() const
    //   bool getPercentileOfValue (float value, float& percent) const
    //   float getValueAtPercentile (float fraction) const
    // or null when the channel or type is not tracked. Clears the hold when the guard cannot run.
    template <typename GuardHistogram>
    LoudnessGuardResult evaluateGuard (const LoudnessGuardConfig& config, int currentLoudnessType,
                                       const GuardHistogram* histogram, LoudnessGuardHoldState& hold,
                                       float baseTargetGainDeltaDb, float currentGainDeltaDb, float loudness);
}

template <typename GuardHistogram>
LoudnessGuardResult Corvalen::evaluateGuard (const LoudnessGuardConfig& config, int currentLoudnessType,
                                             const GuardHistogram* histogram, LoudnessGuardHoldState& hold,
                                             float baseTargetGainDeltaDb, float currentGainDeltaDb, float loudness)
{
    LoudnessGuardResult result;
    result.baseTargetGainDeltaDb = baseTargetGainDeltaDb;
    result.guardedTargetGainDeltaDb = baseTargetGainDeltaDb;

    if (! isGuardConfigActive (config, currentLoudnessType) || ! std::isfinite (loudness)
        || histogram == nullptr || ! histogram->hasEntries())
    {
        hold = {};
        return result;
    }

    float percent = 0.0f;
    result.percentileValid = histogram->getPercentileOfValue (loudness, percent);
    result.percentile = percent;

    float tailFraction = 0.0f;
    float transientFraction = 1.0f;
    getGuardFractions (config, tailFraction, transientFraction);
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    const float tailThreshold = config.tailEnabled ? histogram->getValueAtPercentile (tailFraction) : minusInfinity;
    const float transientThreshold = config.transientEnabled ? histogram->getValueAtPercentile (transientFraction)
                                                             : minusInfinity;
    stepGuard (config, hold, loudness, currentGainDeltaDb, tailThreshold, transientThreshold, result);
    return result;
}
