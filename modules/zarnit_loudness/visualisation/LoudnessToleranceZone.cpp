/*
 * Computes the value windows behind the threshold views and the zone under each strip.
 * makeThresholdRangeRecord settles a channel's source and target windows; computeToleranceZone
 * takes the source window from such a record, or a given window moved by the gain, and adds a
 * colour. The two extent functions unite the parameter windows into one range. Results depend on
 * the arguments alone, with no shared state.
 */
#include "zarnit_loudness/visualisation/LoudnessToleranceZone.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    LoudnessRange sorted (float a, float b) { return { std::min (a, b), std::max (a, b) }; }
}

LoudnessThresholdRangeRecord makeThresholdRangeRecord (int toleranceMode, std::pair<float, float> channelWindow,
                                                        std::pair<float, float> overallWindow, float target, float tolerance)
{
    LoudnessThresholdRangeRecord r;
    r.sourceLower = std::numeric_limits<float>::infinity();
    r.sourceUpper = -std::numeric_limits<float>::infinity();
    if (toleranceMode == 1 || toleranceMode == 2)
    {
        const auto finite = [] (std::pair<float, float> w) { return std::isfinite (w.first) && std::isfinite (w.second); };
        // The fallback replaces the pair as a whole: one non-finite member discards both. Centre
        // -20 and width 8 give -24 to -16.
        const auto [centre, width] = finite (channelWindow) ? channelWindow : overallWindow;
        if (std::isfinite (centre) && std::isfinite (width) && width >= 0.0f)
        {
            r.sourceLower = centre - width * 0.5f;
            r.sourceUpper = centre + width * 0.5f;
        }
    }
    // Without a source window, sorting turns (+inf, -inf) into (-inf, +inf), so sourceMin and
    // sourceMax then look unbounded; sourceLower and sourceUpper keep the mark of its absence.
    std::tie (r.sourceMin, r.sourceMax) = sorted (r.sourceLower, r.sourceUpper);
    const float half = r.kneeWidth * 0.5f;
    r.sourceKnees = { r.sourceMin - half, r.sourceMin + half, r.sourceMax - half, r.sourceMax + half };
    r.targetLower = target - tolerance;
    r.targetUpper = target + tolerance;
    std::tie (r.targetMin, r.targetMax) = sorted (r.targetLower, r.targetUpper);
    r.targetKnees = { r.targetMin, r.targetMin, r.targetMax, r.targetMax };
    return r;
}

bool isSecondaryRangeActive (int sidechainMode, int lowLevelType)
{
    return sidechainMode == 4 || sidechainMode == 5 || lowLevelType == 4;
}

LoudnessRange thresholdExtent (const LoudnessThresholdExtentInputs& in, int measurementType)
{
    auto r = emptyLoudnessRange();
    // With a non-zero dynamics type the extent is the one threshold alone, whatever the panel, and
    // the other windows are left out.
    if (in.dynamicsType != 0)
    {
        const float t = in.peakKind ? in.thresholdDbfs : in.thresholdLufs;
        return unionOf (r, { t, t });
    }
    if (measurementType == 0)
    {
        if (in.lowLevelType != 0)
        {
            // The knee reaches below the threshold and counts only for types 2 to 4: threshold -50
            // with knee 6 spans -56 to -50.
            const float knee = in.lowLevelType >= 2 && in.lowLevelType <= 4 ? std::max (in.lowLevelKnee, 0.0f) : 0.0f;
            r = unionOf (r, { in.lowLevelThreshold - knee, in.lowLevelThreshold });
        }
        if (in.sidechainMode != 0 && in.sidechainMode != 3)
            r = unionOf (r, { in.sidechainThreshold - std::max (in.sidechainKnee, 0.0f), in.sidechainThreshold });
        return unionOf (r, in.sourceWindows);
    }
    r = unionOf (r, sorted (in.target - in.tolerance, in.target + in.tolerance));
    if (isSecondaryRangeActive (in.sidechainMode, in.lowLevelType))
        r = unionOf (r, sorted (in.secondary - in.secondaryTolerance, in.secondary + in.secondaryTolerance));
    return r;
}

LoudnessRange parameterExtent (const LoudnessThresholdExtentInputs& in)
{
    auto r = unionOf (sorted (in.sourceMinimum, in.sourceMaximum), sorted (in.target - in.tolerance, in.target + in.tolerance));
    if (isSecondaryRangeActive (in.sidechainMode, in.lowLevelType))
        r = unionOf (r, sorted (in.secondary - in.secondaryTolerance, in.secondary + in.secondaryTolerance));
    return r;
}

LoudnessToleranceZone computeToleranceZone (const LoudnessToleranceZoneInputs& in)
{
    LoudnessToleranceZone zone;
    if (in.dynamicsType != 0 || in.delta)
        return zone;
    const auto& normal = in.colours[1];
    const bool learnsSource = in.toleranceMode == 1 || in.toleranceMode == 2;
    if (in.measurementType == 0 && learnsSource)
    {
        zone.lower = in.record.sourceLower;
        zone.upper = in.record.sourceUpper;
        zone.colour = in.colours[0].interpolatedWith (normal, 0.25f).withAlpha ((juce::uint8) 0x38);
    }
    else
    {
        const float shift = in.measurementType == 0 ? in.bandGain : 0.0f;
        if (! std::isfinite (shift))
            return zone;
        // Subtracting the gain gives the levels that land in the window once it is applied: a
        // window of -25 to -21 with a gain of 6 gives -31 to -27.
        zone.lower = in.windowLower - shift;
        zone.upper = in.windowUpper - shift;
        const auto base = in.colours[2];
        zone.colour = in.bandFlag ? base.interpolatedWith (normal, 0.35f).withAlpha ((juce::uint8) juce::roundToInt (0.26f * 255.0f))
                                  : base.withAlpha ((juce::uint8) juce::roundToInt (0.22f * 255.0f));
    }
    // Infinite source ends are caught here. The zone then returns with on still false although its
    // ends and colour are filled, so on must be checked first.
    if (! std::isfinite (zone.lower) || ! std::isfinite (zone.upper))
        return zone;
    std::tie (zone.lower, zone.upper) = sorted (zone.lower, zone.upper);
    zone.on = zone.colour.getAlpha() > 0;
    return zone;
}
