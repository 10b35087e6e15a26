/*
 * Learns a centre and a width for each channel, and one pair for all channels together, from
 * loudness histograms. Each pass reads a gated mean and a span, skips channels with too little or
 * unusable data, and moves the stored values part of the way towards the new ones. The display
 * span uses the same reading but returns it unsmoothed.
 */
#include "zarnit_loudness/engine/leveler/LoudnessRangeLearning.h"

#include "zarnit_loudness/metering/LoudnessHistograms.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The gated mean and the 10..95 % span of a channel's NORMAL histogram, when it holds at
    // least `needed` blocks and both are usable.
    bool readLearnableSpan (const LoudnessHistograms& histograms, int channel, int loudnessType, double needed,
                            float& gated, float& span)
    {
        const auto total = histograms.getHistogramTotal (channel, loudnessType, MEASUREMENT_TYPE_NORMAL);
        // The test for zero matters when needed is 0, as it is for a block size of 0: an empty
        // histogram must still be refused.
        if (total <= 0 || static_cast<double> (total) < needed)
            return false;
        gated = histograms.getGatedLoudness (channel, loudnessType);
        span = histograms.getLoudnessRange (channel, loudnessType);
        return std::isfinite (gated) && std::isfinite (span) && span >= 0.0f;
    }
}

namespace Corvalen
{
float approachLearnedValue (float value, float target, const LoudnessLearnTiming& timing)
{
    // A value that is not yet finite has nothing to move from, so it takes the target at once.
    if (! std::isfinite (value))
        return target;
    const float distance = target - value;
    if (std::abs (distance) < 0.001f)
        return value;
    const float block = static_cast<float> (timing.blockSize);
    // A time of 0 samples moves at once (the fraction is infinite).
    if (distance > 0.0f)
        return value + std::min (distance, block / static_cast<float> (timing.releaseSamples) * distance);
    // With 480-sample blocks and an attack of 4800 samples, a fall of 10 moves by 1. The minimum
    // stops a block longer than the attack time from overshooting.
    return value - std::min (-distance, block / static_cast<float> (timing.attackSamples) * -distance);
}

double getLearnBlocksNeeded (const LoudnessLearnTiming& timing)
{
    if (timing.blockSize <= 0)
        return 0.0;
    // For example, 48000 Hz with 480-sample blocks needs 40 blocks.
    return timing.sampleRate / timing.blockSize * 0.4;
}

bool getLearnedDisplaySpan (const LoudnessHistograms& histograms, int loudnessType, const LoudnessLearnTiming& timing,
                            float& lower, float& upper)
{
    float gated = 0.0f, span = 0.0f;
    if (! readLearnableSpan (histograms, 0, loudnessType, getLearnBlocksNeeded (timing), gated, span))
        return false;
    lower = gated - span / 2.0f;
    upper = gated + span / 2.0f;
    return true;
}

void learnToleranceRanges (const LoudnessHistograms& histograms, int loudnessType, const LoudnessLearnTiming& timing,
                           LoudnessStatistics& statistics)
{
    const int channels = histograms.getChannelCount();
    statistics.resize (channels);

    const int block = std::max (timing.blockSize, 1);
    const double historyBlocks = std::max (timing.historyLengthSamples / block, 1);
    // A history shorter than 0.4 s could never hold the full number of blocks, so its own length
    // is enough.
    const double needed = std::min (historyBlocks, getLearnBlocksNeeded (timing));

    float lower = std::numeric_limits<float>::infinity();
    float upper = -std::numeric_limits<float>::infinity();
    for (int ch = 0; ch < channels; ++ch)
    {
        float gated = 0.0f, span = 0.0f;
        // A skipped channel keeps what it learned before and does not affect the common range.
        if (! readLearnableSpan (histograms, ch, loudnessType, needed, gated, span))
            continue;
        LevelerLearnedRange& range = statistics.channelRanges[static_cast<size_t> (ch)];
        range.centre = approachLearnedValue (range.centre, gated, timing);
        range.width = approachLearnedValue (range.width, span, timing);
        // Uses the fresh spans, not the smoothed ranges, so the common range is smoothed only
        // once. Channels at -24..-16 and -20..-10 give centre -17 and width 14.
        lower = std::min (lower, gated - span / 2.0f);
        upper = std::max (upper, gated + span / 2.0f);
    }

    // The bounds are still infinite when no channel qualified, and the common range then stays as
    // it was.
    if (std::isfinite (lower) && std::isfinite (upper) && upper >= lower)
    {
        LevelerLearnedRange& all = statistics.learnedRange;
        all.centre = approachLearnedValue (all.centre, (lower + upper) / 2.0f, timing);
        all.width = approachLearnedValue (all.width, upper - lower, timing);
    }
}
}
