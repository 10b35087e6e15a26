#pragma once

#include "zarnit_loudness/engine/leveler/LoudnessLimiterLookahead.h"

#include <vector>

class LoudnessTimeline;

// Which measurement records a look-ahead scan reads: the live rings of recent sub-blocks
// (cycling, from the ring position) or a file timeline (clamped, from the block being rendered).
struct LoudnessScanDescriptor
{
    const LoudnessTimeline* timeline = nullptr;
    long long baseBlock = 0;
    int blockCount = 0;
    long long timeBase = 0; // absolute number of the base block in the stream
    bool cycling = false;
};

namespace Corvalen
{
    // The value of a record: the normal column with `secondColumn`, else the source column;
    // -infinity for a block or channel the timeline does not hold.
    float readTimelineValue (const LoudnessTimeline& timeline, int block, int loudnessType, int channel,
                             bool secondColumn);

    // The look-ahead loudness over the next `blocks` blocks (a negative count looks back) by the
    // look-ahead mode, combined into one value. Audio thread; sorts in `scratch`.
    float scanLookahead (const LoudnessScanDescriptor& scan, int lookaheadMode, int loudnessType, int channel,
                         int blocks, bool secondColumn, std::vector<float>& scratch);

    // Runs the limiter's look-ahead check on the records: the spans in samples become block
    // counts, the type's unit (dBFS for the peak types) and the sidechain choose the value read.
    void prepareLimiterScan (LoudnessLimiterRecord& limiter, const LoudnessScanDescriptor& scan, int loudnessType,
                             int channel, int firstSpanSamples, int secondSpanSamples, int blockSize,
                             bool sidechainEnabled, float& targetGain);
}
