#pragma once

#include "zarnit_loudness/engine/leveler/CorvalenTargetConfig.h"

#include <limits>
#include <vector>

// Short-term trend of one loudness series (one channel's source or detector value, once per
// block): the last value, the mean and variance of the per-block change, and a smoothed slope in
// dB per second with its variance and a confidence of 0..1 that the slope is real.
struct LoudnessTrendRecord
{
    bool valid = false;
    float last = -std::numeric_limits<float>::infinity();
    float mean = 0.0f;          // dB per block
    float variance = 0.0f;      // of the per-block change
    float slope = 0.0f;         // dB per second
    float slopeVariance = 0.0f;
    float confidence = 0.0f;

    void reset() noexcept { *this = LoudnessTrendRecord {}; }
};

// What the leveler learns about a stream: the learned loudness ranges (per channel and over all
// channels) that the range-aware tolerance modes use, and the trend records that predict the
// loudness a few blocks ahead when there is no real look-ahead. Guarded by the owner's context
// lock; update and predict do not allocate.
class LoudnessStatistics
{
public:
    // Over all channels; -infinity until learned.
    LevelerLearnedRange learnedRange;
    // Duration of one update step in seconds (block size / sample rate; 0 without a rate).
    float blockSeconds = 0.0f;
    // Per channel.
    std::vector<LevelerLearnedRange> channelRanges;
    std::vector<LoudnessTrendRecord> sourceRecords;
    std::vector<LoudnessTrendRecord> detectorRecords;

    // One entry per channel (a negative count is 0). When any per-channel list has another size,
    // every channel's learned range is forgotten; kept trend records stay as they were and new
    // ones start empty. Allocates when the lists grow.
    void resize (int channels);

    // Feeds one block value into a channel's record; tauSeconds is the measurement window the
    // trend is smoothed over. A value that is not finite empties the record; a channel outside
    // the list is ignored.
    void update (std::vector<LoudnessTrendRecord>& records, float value, float tauSeconds, int channel) const noexcept;

    // The value expected `horizon` blocks ahead (at least 1). Mode 0 gives the last value; other
    // modes add the confident part of the trend, mode 3 (Peak) plus and mode 4 (Floor) minus
    // bandFactor standard deviations of the per-block change. A finite positive changeLimit
    // bounds the predicted change in dB. -infinity for an unknown channel or an empty record.
    float predict (const std::vector<LoudnessTrendRecord>& records, int channel, int horizon, int mode,
                   float bandFactor, float changeLimit) const noexcept;

    // The channel's learned range, or the all-channel one for a negative or unknown channel.
    LevelerLearnedRange getLearnedRange (int channel) const noexcept;

    // The leveler's tolerance step on the channel's learned range.
    float computeTargetGainDeltaDb (float loudness, float currentGain, const LevelerTargetBand& band,
                                    int channel) const;

    // Empties every trend record of both lists; learned ranges stay.
    void resetTrends() noexcept;
    // Forgets everything learned: ranges and trends. Sizes and block duration stay.
    void reset() noexcept;
};
