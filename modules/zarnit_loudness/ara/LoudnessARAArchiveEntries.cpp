/*
 * Converts single archive entries between memory and their sized blocks, and puts a track's
 * regions into an order in which two lists can be compared. Writing wraps the fields in a block
 * whose size is settled when the block is closed. Reading opens the block, takes the fields in
 * exactly the written order, checks their values and closes the block, which leaves the reader at
 * the next entry. An entry passed to a read may be partly filled when the result is skipped or
 * fatal, so it should be used only after a result of read.
 */
#include "zarnit_loudness/ara/LoudnessARAArchiveEntries.h"

#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

ARAArchiveEntry ARAArchiveEntry::copy() const
{
    // Copying a juce::ValueTree only shares the underlying node, so a plain copy would let edits
    // to one entry's parameters show in the other; createCopy() duplicates them.
    ARAArchiveEntry copy;
    copy.name = name;
    copy.regions = regions;
    copy.orderIndex = orderIndex;
    copy.targetState = { targetState.parameters.createCopy(), targetState.committedParameters.createCopy(), targetState.stage };
    // Copied through construction: JUCE's MemoryBlock copy assignment hands an empty block's null
    // data to memcpy.
    copy.analysis = juce::MemoryBlock (analysis);
    return copy;
}

void sortARARegionEntries (std::vector<ARARegionArchiveEntry>& regions)
{
    // Ties references into the region instead of copying its string for each comparison. Times
    // must not be NaN, which would break the strict ordering that std::stable_sort needs. For
    // example, ("b", 2.0), ("a", 8.0), ("a", 4.0) by ID and playback start become a at 4.0, a at
    // 8.0, b at 2.0.
    const auto key = [] (const ARARegionArchiveEntry& r)
    {
        return std::tie (r.modificationID, r.startInPlaybackTime, r.durationInPlaybackTime, r.startInModificationTime,
                         r.durationInModificationTime, r.flags);
    };
    std::stable_sort (regions.begin(), regions.end(), [&] (const auto& a, const auto& b) { return key (a) < key (b); });
}

namespace
{
bool timesEqual (double a, double b)
{
    // The tolerance is absolute up to one second and relative above it: 1e-10 s at 0.5 s, but
    // 3.6e-7 s at 3600 s. NaN equals nothing. The relation is not transitive, so it can't serve as
    // a sort key.
    return std::abs (a - b) <= 1e-10 * std::max ({ 1.0, std::abs (a), std::abs (b) });
}
} // namespace

bool areARARegionListsEqual (const std::vector<ARARegionArchiveEntry>& a, const std::vector<ARARegionArchiveEntry>& b)
{
    if (a.empty() || a.size() != b.size())
        return false;
    // Regions are compared index by index, so both lists must already be in the order of
    // sortARARegionEntries(); the same regions in another order count as different.
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.modificationID != y.modificationID || x.flags != y.flags || ! timesEqual (x.startInModificationTime, y.startInModificationTime)
            || ! timesEqual (x.durationInModificationTime, y.durationInModificationTime)
            || ! timesEqual (x.startInPlaybackTime, y.startInPlaybackTime)
            || ! timesEqual (x.durationInPlaybackTime, y.durationInPlaybackTime))
            return false;
    }
    return true;
}

// ---- Writing ------------------------------------------------------------------------------------

namespace
{
// Runs payload between the opening and closing of one block, with sizePosition tying the two calls
// together. If payload fails the block is not closed, so the caller has to give up the whole
// archive.
template <typename WritePayload>
bool writeSized (LoudnessARAArchiveWriter& writer, WritePayload&& payload)
{
    int64_t sizePosition = 0;
    return writer.beginSizedBlock (sizePosition) && payload() && writer.endSizedBlock (sizePosition);
}
} // namespace

bool writeARAArchiveEntry (LoudnessARAArchiveWriter& writer, const ARAAudioSourceArchiveEntry& entry)
{
    return writeSized (writer, [&] {
        return writer.writeString (entry.persistentID) && writer.writeDouble (entry.sampleRate)
               && writer.writeInt64 (entry.sampleCount) && writer.writeInt (entry.channelCount)
               && writer.writeTargetState (entry.targetState);
    });
}

bool writeARAArchiveEntry (LoudnessARAArchiveWriter& writer, const ARAAudioModificationArchiveEntry& entry)
{
    // The range goes out as start and length, and reading adds them up again: 1000 to 5000 is
    // stored as 1000 and 4000. The end must not lie before the start, as a negative length is
    // fatal on reading.
    return writeSized (writer, [&] {
        return writer.writeString (entry.persistentID) && writer.writeInt64 (entry.sourceRangeStart)
               && writer.writeInt64 (entry.sourceRangeEnd - entry.sourceRangeStart)
               && writer.writeTargetState (entry.targetState);
    });
}

bool writeARAArchiveEntry (LoudnessARAArchiveWriter& writer, const ARAArchiveEntry& entry)
{
    // Sorts a copy, because the entry is const and its own region order has to stay as it is.
    auto regions = entry.regions;
    sortARARegionEntries (regions);
    return writeSized (writer, [&] {
        if (! writer.writeString (entry.name) || ! writer.writeInt (entry.orderIndex) || ! writer.writeInt ((int32_t) regions.size()))
            return false;
        for (const auto& region : regions)
            if (! writer.writeString (region.modificationID) || ! writer.writeDouble (region.startInModificationTime)
                || ! writer.writeDouble (region.durationInModificationTime) || ! writer.writeDouble (region.startInPlaybackTime)
                || ! writer.writeDouble (region.durationInPlaybackTime) || ! writer.writeInt (region.flags))
                return false;
        return writer.writeTargetState (entry.targetState);
    });
}

// ---- Reading ------------------------------------------------------------------------------------

namespace
{
// The scheme every entry follows: a sized block whose fields are read and checked; an entry
// with the skip flag is dropped alone; any other failure is fatal. The position ends at the
// block's end either way (unread further bytes are stepped over).
template <typename ReadFields>
ARAArchiveEntryResult readSized (LoudnessARAArchiveReader& reader, ReadFields&& readFields)
{
    int64_t end = 0;
    if (! reader.beginSizedBlock (end))
        return ARAArchiveEntryResult::fatal;
    // The flag is looked at whether or not the fields were valid, since raising it goes with a
    // false from readFields. A skipped entry must still close its block properly; if that fails
    // the place of the next entry is unknown and the result is fatal.
    const bool valid = readFields();
    const bool skipped = reader.takeSkipFlag();
    if (! valid && ! skipped)
        return ARAArchiveEntryResult::fatal;
    if (! reader.endSizedBlock (end))
        return ARAArchiveEntryResult::fatal;
    return skipped ? ARAArchiveEntryResult::skipped : ARAArchiveEntryResult::read;
}

// The order matters: the target state ends with an optional tagged block, and the analysis tag is
// looked for only after that.
bool readStateAndAnalysis (LoudnessARAArchiveReader& reader, ARATargetState& state, juce::MemoryBlock& analysis)
{
    return reader.readTargetState (state) && reader.readAnalysisState (analysis);
}

bool isFiniteTime (double t)
{
    return std::isfinite (t);
}
} // namespace

ARAArchiveEntryResult readARAArchiveEntry (LoudnessARAArchiveReader& reader, ARAAudioSourceArchiveEntry& entry)
{
    return readSized (reader, [&] {
        if (! reader.readString (entry.persistentID) || ! reader.readDouble (entry.sampleRate)
            || ! reader.readInt64 (entry.sampleCount) || ! reader.readInt (entry.channelCount))
            return false;
        // isfinite() is needed beside the range test, since an infinite rate would pass as greater
        // than zero.
        if (! std::isfinite (entry.sampleRate) || entry.sampleRate <= 0.0 || entry.sampleCount < 0 || entry.channelCount <= 0)
            return false;
        return readStateAndAnalysis (reader, entry.targetState, entry.analysis);
    });
}

ARAArchiveEntryResult readARAArchiveEntry (LoudnessARAArchiveReader& reader, ARAAudioModificationArchiveEntry& entry)
{
    return readSized (reader, [&] {
        int64_t start = 0, length = 0;
        if (! reader.readString (entry.persistentID) || ! reader.readInt64 (start) || ! reader.readInt64 (length))
            return false;
        // Tests the sum by subtracting, because start + length could overflow a signed integer
        // before it was compared.
        if (start < 0 || length < 0 || start > std::numeric_limits<int64_t>::max() - length)
            return false;
        entry.sourceRangeStart = start;
        entry.sourceRangeEnd = start + length;
        return readStateAndAnalysis (reader, entry.targetState, entry.analysis);
    });
}

ARAArchiveEntryResult readARAArchiveEntry (LoudnessARAArchiveReader& reader, ARAArchiveEntry& entry)
{
    return readSized (reader, [&] {
        int32_t count = 0;
        if (! reader.readString (entry.name) || ! reader.readInt (entry.orderIndex) || ! reader.readInt (count))
            return false;
        // A track needs at least one region. The upper bound uses the bytes left in this block:
        // 100 bytes allow 100 / 40 = 2 regions.
        if (count <= 0 || count > reader.getRemainingBytes() / LoudnessARAArchiveFormat::smallestRegionEntry)
            return false;
        entry.regions.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            ARARegionArchiveEntry region;
            if (! reader.readString (region.modificationID) || ! reader.readDouble (region.startInModificationTime)
                || ! reader.readDouble (region.durationInModificationTime) || ! reader.readDouble (region.startInPlaybackTime)
                || ! reader.readDouble (region.durationInPlaybackTime) || ! reader.readInt (region.flags))
                return false;
            // Comes before the value checks, so that a flagged region costs just this track even
            // if its other values would be refused below. The regions after it stay unread;
            // closing the block steps over them.
            if (region.flags != 0)
                return reader.raiseSkipFlag(), false;
            // Written as a negated comparison so that a NaN duration fails as well as zero and
            // negative ones; the finite checks then catch infinity.
            if (region.modificationID.empty() || ! isFiniteTime (region.startInModificationTime)
                || ! isFiniteTime (region.startInPlaybackTime) || ! (region.durationInModificationTime > 0.0)
                || ! (region.durationInPlaybackTime > 0.0) || ! isFiniteTime (region.durationInModificationTime)
                || ! isFiniteTime (region.durationInPlaybackTime))
                return false;
            entry.regions.push_back (std::move (region));
        }
        // Sorted again here so that the list can be compared whatever order the archive held. The
        // checks above have already kept NaN out of the sort.
        sortARARegionEntries (entry.regions);
        // A track record only matters with a stage: analysis is discarded on reading.
        return readStateAndAnalysis (reader, entry.targetState, entry.analysis) && entry.targetState.stage != ARA_TARGET_STAGE_NONE;
    });
}
