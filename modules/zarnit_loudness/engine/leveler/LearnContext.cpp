/*
 * Connects one context's learned ranges and trend records to the leveler curve and the trend
 * predictor. Both range setters go through one lookup, and the predictions differ only in the
 * record set they read. The curve functions fetch the channel's learned range and pass it to the
 * gain computer, so they change nothing in the context.
 */
#include "zarnit_loudness/engine/leveler/LearnContext.h"

#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"

#include <cmath>

// Use the result at once: it points into channelRanges, whose elements may move when the channel
// count changes.
LevelerLearnedRange* LearnContext::findRange (int channel) noexcept
{
    auto& ranges = trendStatistics.channelRanges;
    // Tested before the cast, because -1 as size_t is a huge index and would end in nullptr
    // instead of the all-channel range.
    if (channel < 0)
        return &trendStatistics.learnedRange;
    if (static_cast<size_t> (channel) < ranges.size())
        return &ranges[static_cast<size_t> (channel)];
    return nullptr;
}

void LearnContext::setLearnedRangeCenter (int channel, float value) noexcept
{
    if (auto* range = findRange (channel))
        range->centre = value;
}

void LearnContext::setLearnedRangeWidth (int channel, float value) noexcept
{
    if (auto* range = findRange (channel))
        range->width = value;
}

float LearnContext::predictFutureSourceLoudness (int channel, int horizon, int mode, float bandFactor,
                                                 float changeLimit) const noexcept
{
    return trendStatistics.predict (trendStatistics.sourceRecords, channel, horizon, mode, bandFactor, changeLimit);
}

float LearnContext::predictFutureDetectorLoudness (int channel, int horizon, int mode, float bandFactor,
                                                   float changeLimit) const noexcept
{
    return trendStatistics.predict (trendStatistics.detectorRecords, channel, horizon, mode, bandFactor, changeLimit);
}

float LearnContext::updateAndPredict (float value, float tauSeconds, float bandFactor, float changeLimit) noexcept
{
    // The update comes first so that the prediction already takes `value` into account.
    trendStatistics.update (trendStatistics.sourceRecords, value, tauSeconds, 0);
    return predictFutureSourceLoudness (0, 1, Corvalen::LOOKAHEAD_MODE_PEAK, bandFactor, changeLimit);
}

void LearnContext::resetChannel (int channel) noexcept
{
    auto& source = trendStatistics.sourceRecords;
    auto& detector = trendStatistics.detectorRecords;
    // Both record sets are checked before either is touched, so a channel is never half reset. The
    // learned range and the `learned` flag stay as they are.
    if (channel < 0 || static_cast<size_t> (channel) >= source.size()
        || static_cast<size_t> (channel) >= detector.size())
        return;
    source[static_cast<size_t> (channel)].reset();
    detector[static_cast<size_t> (channel)].reset();
}

void LearnContext::reset() noexcept
{
    learned = false;
    trendStatistics.reset();
}

float LearnContext::computeTargetGainDeltaDb (float detectorLoudness, float mainLoudness, float currentGain,
                                              const LevelerTargetConfig& config, int channel,
                                              float* inputLoudness) const
{
    return Corvalen::computeTargetGainDeltaDb (trendStatistics.getLearnedRange (channel), detectorLoudness,
                                               mainLoudness, currentGain, config, inputLoudness);
}

float LearnContext::getCompressedLoudness (float detectorLoudness, float mainLoudness, float currentGain,
                                           const LevelerTargetConfig& config, int channel) const
{
    // Only a starting value: the curve overwrites it with the loudness it really used, which in
    // Direct mode is the detector's.
    float input = mainLoudness;
    const float gain = computeTargetGainDeltaDb (detectorLoudness, mainLoudness, currentGain, config, channel, &input);
    // Input -30 with a delta of +7 gives -23; for -infinity the delta is not added.
    return std::isfinite (input) ? input + gain : input;
}
