/*
 * Lets one templated pipeline body work on float or double samples by resolving, at compile time,
 * which member of the context or engine belongs to the sample type. The accessors hand out
 * references and raw pointers into that state and take no lock, so the caller must already own the
 * context. The free functions convert decibels to gain and let callers use a meter that may be
 * absent.
 */
#pragma once

#include "zarnit_loudness/engine/Loudness.h"

#include <cmath>
#include <limits>
#include <type_traits>

// The float and double halves of a processing context and of the engine's pointer lists,
// chosen by sample type, so the pipeline is written once for both.
template <typename Sample>
struct LoudnessFifos
{
    // Any type other than float selects the double members, so Sample has to be float or double
    // for the return types to match.
    static constexpr bool isFloat = std::is_same_v<Sample, float>;

    static LoudnessSampleFifo<Sample>& main (LoudnessContext& ctx)
    {
        if constexpr (isFloat) return ctx.mainFifo; else return ctx.mainFifoDouble;
    }
    static LoudnessSampleFifo<Sample>& detector (LoudnessContext& ctx)
    {
        if constexpr (isFloat) return ctx.detectorFifo; else return ctx.detectorFifoDouble;
    }
    static LoudnessSampleFifo<Sample>& output (LoudnessContext& ctx)
    {
        if constexpr (isFloat) return ctx.outputFifo; else return ctx.outputFifoDouble;
    }
    static LoudnessSampleFifo<Sample>& monitor (LoudnessContext& ctx)
    {
        if constexpr (isFloat) return ctx.detectorEq.monitorFifo; else return ctx.detectorEq.monitorFifoDouble;
    }
    static std::vector<const Sample*>& pointers (Loudness& engine)
    {
        if constexpr (isFloat) return engine.outputPointers; else return engine.outputPointersDouble;
    }
    static std::vector<const Sample*>& monitorPointers (Loudness& engine)
    {
        if constexpr (isFloat) return engine.monitorPointers; else return engine.monitorPointersDouble;
    }
    static std::vector<Sample*>& hostPointers (Loudness& engine)
    {
        if constexpr (isFloat) return engine.hostPointers; else return engine.hostPointersDouble;
    }
    static const Sample* silence (Loudness& engine)
    {
        if constexpr (isFloat) return engine.silence.data(); else return engine.silenceDouble.data();
    }
};

// 10^(0.05 dB) in the sample type's precision; 0 for -infinity.
template <typename Sample>
inline Sample loudnessDbToGain (float db)
{
    // Written as a negated comparison so that NaN gives silence too, not just -infinity.
    if (! (db > -std::numeric_limits<float>::infinity()))
        return Sample (0);
    // -20 dB gives 10^-1 = 0.1; 0 dB gives exactly 1, the gain at which the sample FIFO copies
    // without scaling.
    return std::pow (Sample (10), Sample (0.05) * (Sample) db);
}

inline void feedMeter (LoudnessMeter* meter, int channel, const float* samples, int count)
{
    // A layout with fewer meter channels than the stream is tolerated: the surplus channels are
    // skipped. Negative channels are not caught.
    if (meter != nullptr && channel < (int) meter->channels.size())
        meter->processChannelBlock (channel, samples, count);
}

inline void feedMeter (LoudnessMeter* meter, int channel, const double* samples, int count)
{
    if (meter != nullptr && channel < (int) meter->channels.size())
        meter->processBlock (channel, samples, count);
}

// The meter's current (not averaged) reading; -infinity without a meter or channel.
inline float readMeter (const LoudnessMeter* meter, int channel, int loudnessType)
{
    if (meter == nullptr || channel >= meter->getChannelCountForType (loudnessType))
        return -std::numeric_limits<float>::infinity();
    return meter->getMeasurement (channel, loudnessType, false);
}

inline bool meterMeasures (const LoudnessMeter* meter, int loudnessType)
{
    // loudnessType is a bit index, not a mask: type 3 tests the bit of value 8.
    return meter != nullptr && ((meter->flags >> (unsigned) loudnessType) & 1u) != 0;
}
