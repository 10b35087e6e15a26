/*
 * Stores loudness records as one flat vector in which block b starts at b times the stride. A
 * layout has to be set through initialize() or resize() before getEntry() can address a slot; from
 * then on blocks are appended through growTo(), or many at once through adoptRoom(). The vector's
 * size stays equal to blockCount times stride, which the copying and indexing rely on.
 */
#include "zarnit_loudness/metering/LoudnessTimeline.h"

#include <algorithm>

namespace
{
constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();
} // namespace

bool LoudnessTimeline::initialize (int newChannelCount, int newBlockCount)
{
    if (newChannelCount < 0 || newBlockCount < 0 || (newChannelCount == 0 && newBlockCount > 0))
        return false;

    // Two channels give (2 + 1) x 6 = 18 entries a block. The 64-bit arithmetic lets oversized
    // layouts be rejected before anything is narrowed to int.
    const int64_t newStride = ((int64_t) newChannelCount + 1) * LOUDNESS_ALGORITHM_COUNT;
    if (newStride > int32Max || (int64_t) newBlockCount * newStride >= int32Max)
        return false;

    const auto size = (size_t) newBlockCount * (size_t) newStride;
    if (newStride == stride && newBlockCount == blockCount && entries.size() == size && entries.capacity() == size)
    {
        // The same shape again (a context rebuilt on the audio thread): emptied where it stands.
        std::fill (entries.begin(), entries.end(), LoudnessTimelineEntry {});
        return true;
    }
    // Allocated before any member changes, so a failed allocation leaves the old timeline intact.
    std::vector<LoudnessTimelineEntry> newEntries (size);
    stride = (int) newStride;
    channelCount = newChannelCount;
    blockCount = newBlockCount;
    entries.swap (newEntries);
    return true;
}

void LoudnessTimeline::resize (int newChannelCount)
{
    if (newChannelCount > 0 && newChannelCount == channelCount)
    {
        entries.clear();
        blockCount = 0;
    }
    else if (! initialize (newChannelCount, 0))
    {
        clear();
    }

    if (newChannelCount > 0)
        entries.reserve (reservedEntries);
}

void LoudnessTimeline::clear()
{
    entries = {};
    blockCount = 0;
}

bool LoudnessTimeline::adoptRoom (std::vector<LoudnessTimelineEntry>& room, int newBlockCount)
{
    if (stride <= 0 || newBlockCount <= blockCount || (int64_t) newBlockCount * stride >= int32Max
        || room.size() != (size_t) newBlockCount * (size_t) stride)
        return false;
    std::copy (entries.begin(), entries.end(), room.begin());
    // The caller gets the old buffer back in room and can free it outside the lock.
    entries.swap (room);
    blockCount = newBlockCount;
    return true;
}

LoudnessTimelineEntry& LoudnessTimeline::scratchEntry() noexcept
{
    // Reset on every call, so an earlier stray write is not read back.
    scratch = {};
    return scratch;
}

void LoudnessTimeline::growTo (int block)
{
    // Skipped blocks become empty entries: asking for block 9 of a 4-block timeline adds blocks 4
    // to 9. Growth may reallocate, which invalidates references from earlier getEntry() calls.
    blockCount = block + 1;
    entries.resize ((size_t) blockCount * (size_t) stride);
}

bool LoudnessTimeline::operator== (const LoudnessTimeline& other) const noexcept
{
    if (entries.size() != other.entries.size())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
        for (int m = 0; m < 4; ++m)
            if (entries[i][m] != other.entries[i][m])
                return false;
    return true;
}
