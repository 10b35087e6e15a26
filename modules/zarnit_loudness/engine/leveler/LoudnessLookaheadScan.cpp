/*
 * Feeds recorded loudness measurements to the look-ahead evaluator and to the limiter check. Both
 * scans wrap the timeline in a lambda that turns an offset k into a block, looks the entry up
 * through findEntry and returns one float, so the called routine decides which offsets to read. A
 * missing timeline or entry reads as minus infinity. The two scans differ in how they map k to a
 * block and in how they choose between an entry's columns.
 */
#include "zarnit_loudness/engine/leveler/LoudnessLookaheadScan.h"

#include "zarnit_loudness/engine/leveler/LoudnessLookaheadEvaluator.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <limits>

namespace Corvalen
{
namespace
{
    // The type is tested before the channel because getChannelCount takes the type as its
    // argument. The computed index is tested again before it is used on the entries. Both callers
    // read the entry at once and do not keep the pointer.
    const LoudnessTimelineEntry* findEntry (const LoudnessTimeline& timeline, int block, int loudnessType, int channel)
    {
        if (block < 0 || block >= timeline.getBlockCount() || loudnessType < 0 || loudnessType >= LOUDNESS_TYPE_COUNT
            || channel < 0 || channel >= timeline.getChannelCount (loudnessType))
            return nullptr;
        const int index = timeline.getMeasurementIndex (block, loudnessType, channel);
        if (index < 0 || index >= timeline.getMeasurementCount())
            return nullptr;
        return &timeline.getEntries()[static_cast<size_t> (index)];
    }
}

float readTimelineValue (const LoudnessTimeline& timeline, int block, int loudnessType, int channel, bool secondColumn)
{
    const LoudnessTimelineEntry* entry = findEntry (timeline, block, loudnessType, channel);
    if (entry == nullptr)
        return -std::numeric_limits<float>::infinity();
    return (*entry)[secondColumn ? MEASUREMENT_TYPE_NORMAL : MEASUREMENT_TYPE_SOURCE];
}

float scanLookahead (const LoudnessScanDescriptor& scan, int lookaheadMode, int loudnessType, int channel, int blocks,
                     bool secondColumn, std::vector<float>& scratch)
{
    // Captures by reference, so the lambda is valid only during this call.
    const auto values = [&] (int k)
    {
        if (scan.timeline == nullptr)
            return -std::numeric_limits<float>::infinity();
        const int block = getLookaheadScanIndex (scan.baseBlock, k, blocks, scan.timeBase, scan.blockCount, scan.cycling);
        return readTimelineValue (*scan.timeline, block, loudnessType, channel, secondColumn);
    };
    float first = 0.0f, second = 0.0f;
    evaluateLookaheadMode (lookaheadMode, blocks, values, scratch, first, second);
    return combineLookaheadResults (lookaheadMode, first, second);
}

void prepareLimiterScan (LoudnessLimiterRecord& limiter, const LoudnessScanDescriptor& scan, int loudnessType,
                         int channel, int firstSpanSamples, int secondSpanSamples, int blockSize,
                         bool sidechainEnabled, float& targetGain)
{
    const int count = getLimiterScanBlocks (firstSpanSamples, blockSize);
    const int n = getLimiterScanBlocks (secondSpanSamples, blockSize);
    const bool dbfs = isPeakLoudnessType (loudnessType);
    const auto values = [&] (int k)
    {
        const float none = -std::numeric_limits<float>::infinity();
        if (scan.timeline == nullptr)
            return none;
        const int block = getLimiterBlockIndex (scan.baseBlock + k, scan.blockCount, scan.cycling);
        // Uses findEntry rather than readTimelineValue because selectLimiterValue needs both
        // columns of the same entry.
        const LoudnessTimelineEntry* entry = findEntry (*scan.timeline, block, loudnessType, channel);
        if (entry == nullptr)
            return none;
        return selectLimiterValue ((*entry)[MEASUREMENT_TYPE_SOURCE], (*entry)[MEASUREMENT_TYPE_NORMAL],
                                   sidechainEnabled, dbfs);
    };
    checkLimiterLookahead (limiter, targetGain, blockSize, count, n, dbfs, values);
}
}
