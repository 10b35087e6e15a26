#pragma once

#include "zarnit_loudness/engine/leveler/LoudnessGuard.h"

class LoudnessHistograms;
struct LoudnessTimelineEntry;

// The guard's reading of one guard histogram (normal measurements of one channel and loudness
// type; linked types read channel 0). Read-only; allocation-free.
class LoudnessGuardHistogramView
{
public:
    LoudnessGuardHistogramView (const LoudnessHistograms& histograms, int channel, int loudnessType) noexcept;

    // The channel lies within the histograms and the type is recorded for normal measurements.
    bool isTracked() const noexcept;
    bool hasEntries() const noexcept;

    // Where `value` lies in the histogram, 0..100: the counts below its bucket plus half of its
    // own, over the total. False (percent 0) for a non-finite value or an empty histogram.
    bool getPercentileOfValue (float value, float& percent) const noexcept;

    // The value at a fraction (0..1) of the histogram: the mean of the lower and upper percentile
    // bounds, the finite one of them, or -infinity.
    float getValueAtPercentile (float fraction) const noexcept;

private:
    const LoudnessHistograms& histograms;
    int channel;
    int loudnessType;
};

namespace Corvalen
{
    // The guard step on the guard histograms themselves.
    LoudnessGuardResult evaluateGuard (const LoudnessGuardConfig& config, int currentLoudnessType,
                                       const LoudnessHistograms& guardHistograms, LoudnessGuardHoldState& hold,
                                       int channel, float baseTargetGainDeltaDb, float currentGainDeltaDb,
                                       float loudness);

    // Feeds one block's four values (source, normal, target, output) of (channel, type) into the
    // guard histograms through the timeline slot that keeps them, so the histograms hold exactly
    // the values stored in the slots: a replaced finite value is taken out, a new finite value
    // counted in. Types and measurements the histograms do not track are ignored there.
    void updateGuardHistograms (LoudnessHistograms& guardHistograms, LoudnessTimelineEntry& slot, int channel,
                                int loudnessType, const float (&values)[4]);
}
