/*
 * Decides per step whether a quiet tail or a loud transient holds the target gain. The parameters
 * become a clamped configuration, the percentiles become fractions for reading two loudness
 * thresholds, and stepGuard moves the caller's hold state against those thresholds. The hold must
 * persist between calls, as the gain stored on entering a tail is used until the hold ends.
 */
#include "zarnit_loudness/engine/leveler/LoudnessGuard.h"

#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>

namespace Corvalen
{
namespace
{
    constexpr float guardMargin = 0.000001f;
}

LoudnessGuardConfig makeGuardConfig (int guardMode, float tailPercentile, float transientPercentile, float windowMs,
                                     float tailSuppressionDb)
{
    LoudnessGuardConfig config;
    if (guardMode < 1 || guardMode > 3)
        return config;
    config.tailEnabled = guardMode == 1 || guardMode == 3;
    config.transientEnabled = guardMode == 2 || guardMode == 3;
    // A NaN window fails the comparison and becomes 0, which isGuardConfigActive treats as no
    // guard.
    config.windowMs = windowMs > 0.0f ? windowMs : 0.0f;
    config.tailPercentile = std::clamp (tailPercentile, 0.0f, 100.0f);
    config.transientPercentile = std::clamp (transientPercentile, 0.0f, 100.0f);
    config.tailSuppressionDb = tailSuppressionDb > 0.0f ? tailSuppressionDb : 0.0f;
    return config;
}

bool isGuardConfigActive (const LoudnessGuardConfig& config, int currentLoudnessType)
{
    return (config.tailEnabled || config.transientEnabled) && config.windowMs > 0.0f && currentLoudnessType >= 0
           && currentLoudnessType < LOUDNESS_TYPE_COUNT;
}

void getGuardFractions (const LoudnessGuardConfig& config, float& tailFraction, float& transientFraction)
{
    tailFraction = std::clamp (config.tailPercentile * 0.01f, 0.0f, 1.0f);
    transientFraction = std::clamp (config.transientPercentile * 0.01f, 0.0f, 1.0f);
    // With both guards on, a tail percentile of 60 and a transient one of 40 give 0.6 and 0.4,
    // swapped here to 0.4 and 0.6.
    if (config.tailEnabled && config.transientEnabled && tailFraction > transientFraction)
        std::swap (tailFraction, transientFraction);
}

void stepGuard (const LoudnessGuardConfig& config, LoudnessGuardHoldState& hold, float loudness, float currentGainDb,
                float tailThreshold, float transientThreshold, LoudnessGuardResult& result)
{
    const float x = loudness;
    const bool tailFinite = std::isfinite (tailThreshold);
    const bool transientFinite = std::isfinite (transientThreshold);
    const bool enterTail = config.tailEnabled && tailFinite && x < tailThreshold - guardMargin;
    const bool enterTransient = config.transientEnabled && transientFinite && x > transientThreshold + guardMargin;
    const bool leaveTail = tailFinite && x >= tailThreshold + guardMargin;
    const bool leaveTransient = transientFinite && x <= transientThreshold - guardMargin;

    // Releasing comes before engaging, so a tail hold can turn into a transient hold within one
    // call. A state other than 1 or 2 is reset to none.
    if (hold.state == 1 && (! config.tailEnabled || enterTransient || leaveTail))
        hold = {};
    else if (hold.state == 2 && (! config.transientEnabled || enterTail || leaveTransient))
        hold = {};
    else if (hold.state != 1 && hold.state != 2)
        hold = {};

    if (hold.state == 0)
    {
        if (enterTransient)
            hold = { 2, currentGainDb };
        else if (enterTail)
            hold = { 1, currentGainDb };
    }

    result.tailGuardActive = hold.state == 1;
    result.transientGuardActive = hold.state == 2;
    // A transient freezes the gain where it is now. A tail may lower it but never raise it: held 3
    // dB, suppression 2, base 4 and current 2.5 give min (1, 4, 2.5) = 1 dB.
    if (hold.state == 2)
        result.guardedTargetGainDeltaDb = currentGainDb;
    else if (hold.state == 1)
        result.guardedTargetGainDeltaDb = std::min ({ hold.heldGainDb - config.tailSuppressionDb,
                                                      result.baseTargetGainDeltaDb, currentGainDb });
    else
        result.guardedTargetGainDeltaDb = result.baseTargetGainDeltaDb;
}
}
