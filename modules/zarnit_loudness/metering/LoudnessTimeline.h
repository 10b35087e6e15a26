#pragma once

#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// One value per measurement type (SOURCE, NORMAL, TARGET, OUTPUT); -inf means no value.
struct LoudnessTimelineEntry
{
    static constexpr float none = -std::numeric_limits<float>::infinity();
    float values[4] = { none, none, none, none };

    float& operator[] (int measurementType) noexcept { return values[measurementType]; }
    float operator[] (int measurementType) const noexcept { return values[measurementType]; }
};

// Per-block records: for every block, algorithm a and channel c the entry a x channelCount + c,
// then one linked entry per algorithm at channelCount x 6 + a. No locking inside.
class LoudnessTimeline
{
public:
    static constexpr int reservedEntries = 0x100000;

    // Replaces the entries by blockCount blocks of empty entries. False (nothing changed) for
    // negative sizes, blocks without channels, or a size beyond the int32 range. Allocates, unless
    // the timeline holds exactly that many blocks of that layout already: they are emptied.
    bool initialize (int channelCount, int blockCount);
    // Empties the timeline for a channel layout, keeping the storage when the layout is the same,
    // and reserves room so that an analysis can append blocks without reallocating.
    void resize (int channelCount);
    // Releases the storage; stride and channel count stay.
    void clear();
    // Grows to blockCount blocks in one step, so that a long timeline can be built outside the
    // lock its readers take: room holds blockCount blocks of empty entries at the current stride,
    // made by the caller, and takes the entries held now at its front. False, with room left as
    // it is, when the timeline holds that many blocks already or room does not fit the layout.
    bool adoptRoom (std::vector<LoudnessTimelineEntry>& room, int blockCount);

    // The entry of a block, growing the timeline to hold the block. An index that cannot address
    // a slot (negative block, channel outside the layout, an uninitialised timeline) yields a
    // detached scratch entry, so that a stray write never lands in another block's slot.
    // Inline, as the accessors below: the pipeline reaches every record of every sub-block.
    LoudnessTimelineEntry& getEntry (int block, int loudnessType, int channel)
    {
        if (! isSlotValid (block, loudnessType, channel))
            return scratchEntry();
        if (block >= blockCount)
            growTo (block);
        return entries[(size_t) getMeasurementIndex (block, loudnessType, channel)];
    }

    int getMeasurementIndex (int block, int loudnessType, int channel) const noexcept
    {
        const int algorithm = getLoudnessAlgorithm (loudnessType);
        if (isPerChannelLoudnessType (loudnessType))
            return block * stride + algorithm * channelCount + channel;
        return block * stride + channelCount * LOUDNESS_ALGORITHM_COUNT + algorithm;
    }

    int getStride() const noexcept { return stride; }
    int getBlockCount() const noexcept { return blockCount; }
    int getMeasurementCount() const noexcept { return (int) entries.size(); }
    int getChannelCount (int loudnessType) const noexcept { return isPerChannelLoudnessType (loudnessType) ? channelCount : 1; }

    const std::vector<LoudnessTimelineEntry>& getEntries() const noexcept { return entries; }

    // Equal when both hold the same number of entries with equal values.
    bool operator== (const LoudnessTimeline& other) const noexcept;

private:
    bool isSlotValid (int block, int loudnessType, int channel) const noexcept
    {
        if (block < 0 || stride <= 0 || (int64_t) (block + 1) * stride >= std::numeric_limits<int32_t>::max())
            return false;
        return ! isPerChannelLoudnessType (loudnessType) || (channel >= 0 && channel < channelCount);
    }
    // A cleared entry outside the timeline, for writes that address no slot.
    LoudnessTimelineEntry& scratchEntry() noexcept;
    // Grows to hold `block` (block count block + 1). Allocates.
    void growTo (int block);

    int stride = 0;
    int channelCount = 0;
    int blockCount = 0;
    std::vector<LoudnessTimelineEntry> entries;
    LoudnessTimelineEntry scratch;
};
