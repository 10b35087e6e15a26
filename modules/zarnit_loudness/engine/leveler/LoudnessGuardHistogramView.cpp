/*
 * Connects the guard to the loudness histograms. A short-lived view picks the channel and type,
 * turns a loudness into its percentile and a fraction back into a loudness, and is handed to the
 * generic guard step. updateGuardHistograms feeds the same histograms, replacing the values kept
 * in a timeline slot so that old blocks drop out as new ones arrive.
 */
#include "zarnit_loudness/engine/leveler/LoudnessGuardHistogramView.h"

#include "zarnit_loudness/metering/LoudnessHistograms.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Keeps a reference, so the histograms must outlive the view.
LoudnessGuardHistogramView::LoudnessGuardHistogramView (const LoudnessHistograms& h, int ch, int type) noexcept
    : histograms (h), channel (isLinkedLoudnessType (type) ? 0 : ch), loudnessType (type)
{
}

bool LoudnessGuardHistogramView::isTracked() const noexcept
{
    return channel >= 0 && channel < histograms.getChannelCount() && loudnessType >= 0
           && loudnessType < LOUDNESS_TYPE_COUNT && histograms.isEnabled (loudnessType, MEASUREMENT_TYPE_NORMAL);
}

bool LoudnessGuardHistogramView::hasEntries() const noexcept
{
    return isTracked() && histograms.getHistogramTotal (channel, loudnessType, MEASUREMENT_TYPE_NORMAL) > 0;
}

bool LoudnessGuardHistogramView::getPercentileOfValue (float value, float& percent) const noexcept
{
    percent = 0.0f;
    if (! std::isfinite (value) || ! hasEntries())
        return false;
    const LoudnessHistogram* histogram = histograms.findHistogram (channel, loudnessType, MEASUREMENT_TYPE_NORMAL);
    if (histogram == nullptr || histogram->counts.empty() || histogram->total <= 0)
        return false;

    const int bucketCount = static_cast<int> (histogram->counts.size());
    const float clamped = std::clamp (value, histograms.getMinimum(), histograms.getUpperLimit());
    // With a minimum of -70 and 10 buckets per unit, -69.75 gives 2.5 and so bucket 2. The clamp
    // keeps a value at the upper limit inside the last bucket.
    const int bucket = std::clamp (static_cast<int> ((clamped - histograms.getMinimum()) * histograms.getBucketsPerUnit()),
                                   0, bucketCount - 1);
    const double below = static_cast<double> (histogram->prefixCount (bucket - 1));
    const double own = histogram->counts[static_cast<size_t> (bucket)];
    // Counts of 2, 4 and 4 with the value in the middle bucket give (2 + 2) / 10, or 40 percent.
    percent = static_cast<float> (std::clamp ((below + 0.5 * own) / static_cast<double> (histogram->total) * 100.0,
                                              0.0, 100.0));
    return true;
}

float LoudnessGuardHistogramView::getValueAtPercentile (float fraction) const noexcept
{
    const float f = std::clamp (fraction, 0.0f, 1.0f);
    // The bounds start infinite, so one that the call below leaves unset counts as absent.
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    histograms.getPercentileRange (channel, loudnessType, MEASUREMENT_TYPE_NORMAL, low, high, f, f);
    const bool lowFinite = std::isfinite (low);
    const bool highFinite = std::isfinite (high);
    if (lowFinite && highFinite)
        return 0.5f * (low + high);
    if (lowFinite)
        return low;
    if (highFinite)
        return high;
    return -std::numeric_limits<float>::infinity();
}

namespace Corvalen
{
LoudnessGuardResult evaluateGuard (const LoudnessGuardConfig& config, int currentLoudnessType,
                                   const LoudnessHistograms& guardHistograms, LoudnessGuardHoldState& hold, int channel,
                                   float baseTargetGainDeltaDb, float currentGainDeltaDb, float loudness)
{
    const LoudnessGuardHistogramView view (guardHistograms, channel, currentLoudnessType);
    // An untracked channel or type is passed as null, which makes the generic step clear the hold
    // and return the base gain.
    return evaluateGuard (config, currentLoudnessType, view.isTracked() ? &view : nullptr, hold,
                          baseTargetGainDeltaDb, currentGainDeltaDb, loudness);
}

void updateGuardHistograms (LoudnessHistograms& guardHistograms, LoudnessTimelineEntry& slot, int channel,
                            int loudnessType, const float (&values)[4])
{
    // The values array has four entries, so MEASUREMENT_TYPE_COUNT must not exceed four.
    for (int m = 0; m < MEASUREMENT_TYPE_COUNT; ++m)
    {
        float& stored = slot.values[m];
        const float value = values[m];
        // A slot that turns infinite still gives its old value back, or the histogram would keep
        // counting a value the timeline no longer holds.
        if (std::isfinite (stored))
            guardHistograms.removeValue (channel, loudnessType, m, stored);
        if (std::isfinite (value))
            guardHistograms.addValue (channel, loudnessType, m, value);
        // Stored even when it is not finite, so the next call does not take the old value out a
        // second time.
        stored = value;
    }
}
}
