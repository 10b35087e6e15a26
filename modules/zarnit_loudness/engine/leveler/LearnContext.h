#pragma once

#include "zarnit_loudness/engine/leveler/LoudnessLookaheadEvaluator.h"
#include "zarnit_loudness/engine/analysis/LoudnessStatistics.h"

// The learn state of one processing context: the learned ranges and trend statistics of its
// stream, and whether range learning has run since the last reset. Guarded by the context lock.
class LearnContext
{
public:
    bool learned = false;
    LoudnessStatistics trendStatistics;

    // One learned range and two trend records per channel (see LoudnessStatistics::resize).
    void resize (int channels) { trendStatistics.resize (channels); }

    // Stores one channel's learned centre or width; a negative channel sets the all-channel
    // value, an unknown channel is ignored.
    void setLearnedRangeCenter (int channel, float value) noexcept;
    void setLearnedRangeWidth (int channel, float value) noexcept;

    // Predicted loudness `horizon` blocks ahead from the channel's source or detector trend
    // (LoudnessStatistics::predict); -infinity without a record.
    float predictFutureSourceLoudness (int channel, int horizon, int mode,
                                       float bandFactor = Corvalen::lookaheadBandFactor,
                                       float changeLimit = Corvalen::lookaheadChangeLimitDb) const noexcept;
    float predictFutureDetectorLoudness (int channel, int horizon, int mode,
                                         float bandFactor = Corvalen::lookaheadBandFactor,
                                         float changeLimit = Corvalen::lookaheadChangeLimitDb) const noexcept;

    // Feeds channel 0's source trend and returns its Peak prediction one block ahead.
    float updateAndPredict (float value, float tauSeconds, float bandFactor = Corvalen::lookaheadBandFactor,
                            float changeLimit = Corvalen::lookaheadChangeLimitDb) noexcept;

    // Empties both trend records of one channel; an unknown channel is ignored.
    void resetChannel (int channel) noexcept;
    // Forgets everything: not learned, every range -infinity, every trend record empty.
    void reset() noexcept;

    // The leveler curve (Corvalen::computeTargetGainDeltaDb) on the channel's learned range.
    float computeTargetGainDeltaDb (float detectorLoudness, float mainLoudness, float currentGain,
                                    const LevelerTargetConfig& config, int channel,
                                    float* inputLoudness = nullptr) const;
    // Leveler input loudness plus the curve's gain delta; an input that is not finite is
    // returned as it is.
    float getCompressedLoudness (float detectorLoudness, float mainLoudness, float currentGain,
                                 const LevelerTargetConfig& config, int channel) const;

private:
    LevelerLearnedRange* findRange (int channel) noexcept;
};
