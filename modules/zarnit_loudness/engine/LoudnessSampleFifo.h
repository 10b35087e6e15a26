#pragma once

#include "zarnit_common/dsp/PluginSampleLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// Per-channel sample buffer between the host's blocks and the engine's fixed sub-blocks. Each
// row also remembers the stream position its samples came from, in stretches ("segments"), so
// that a seek or loop in the host position shows up at the exact sub-block where it happens.
//
// Not thread-safe: one owner (the processing context, under its lock). Row indices passed in
// must be below getRowCount(). Storage grows only when more samples are buffered than prepare()
// reserved; consume() moves memory only once half of a row has been read.
template <typename SampleType>
class LoudnessSampleFifo
{
public:
    // A stretch of consecutive stream positions; position -1 means "no position known".
    struct Segment
    {
        int64_t position = -1;
        int32_t length = 0;
    };

    // Shapes the FIFO: rowCount rows, all emptied. defaultCount is the count used wherever an
    // operation is given 0 (the sub-block size); capacity is the number of samples reserved per
    // row (below 1: defaultCount). May allocate.
    void prepare (int rowCount, int newDefaultCount, int capacity)
    {
        defaultCount = newDefaultCount;
        rows.resize ((size_t) std::max (rowCount, 0));

        const auto reserved = (size_t) std::max (capacity < 1 ? defaultCount : capacity, 0);

        for (auto& row : rows)
        {
            row.samples.clear();
            row.readOffset = 0;
            row.segments.clear();
            row.segmentIndex = 0;
            row.expectedPosition = -1;
            row.samples.reserve (reserved);
            row.segments.reserve (segmentReserve);
        }
    }

    // Appends count samples that start at the given stream position (-1: none), samples that are
    // not finite as 0. Without a source, count copies of fill are appended whatever the gain; a
    // gain of exactly 1 copies the source bit for bit, any other gain scales it.
    void write (int rowIndex, const SampleType* source, int64_t position, int count,
                SampleType fill, SampleType gain)
    {
        if (count <= 0)
            return;

        auto& row = rows[(size_t) rowIndex];
        addSegment (row, position, count);

        auto& samples = row.samples;
        const auto start = samples.size();
        samples.resize (start + (size_t) count);
        SampleType* out = samples.data() + start;

        if (source == nullptr)
            std::fill (out, out + count, fill);
        else if (gain == SampleType (1))
            PluginSampleLoops::copyFinite (source, out, count);
        else
            PluginSampleLoops::copyFiniteScaled (source, out, gain, count);
    }

    // A sample that is not a number, or infinite, would poison every sum and the leveler behind
    // the FIFO: it counts as silence. Finite samples pass unchanged.
    static SampleType finiteOrSilence (SampleType x) noexcept { return PluginSampleLoops::finiteOrZero (x); }

    // Adds count samples without a stream position and returns them for the caller to fill
    // (null for a count below 1). The pointer is valid until the row is next changed.
    SampleType* append (int rowIndex, int count)
    {
        if (count <= 0)
            return nullptr;

        auto& row = rows[(size_t) rowIndex];
        addSegment (row, -1, count);

        const auto start = row.samples.size();
        row.samples.resize (start + (size_t) count);
        return row.samples.data() + start;
    }

    // Drops count samples (0: defaultCount) from the front of the row together with their
    // positions. Consuming more than is available empties the row.
    void consume (int rowIndex, int count)
    {
        count = resolveCount (count);
        if (count <= 0)
            return;

        auto& row = rows[(size_t) rowIndex];

        row.readOffset += (uint64_t) count;
        compact (row.samples, row.readOffset);

        while (count > 0 && hasPendingSegments (row))
        {
            auto& segment = row.segments[(size_t) row.segmentIndex];

            if (count < segment.length)
            {
                if (segment.position != -1)
                    segment.position += count;

                segment.length -= count;
                break;
            }

            ++row.segmentIndex;
            count -= segment.length;
        }

        compact (row.segments, row.segmentIndex);
    }

    // True when the next count samples (0: defaultCount) do not continue where the previous
    // call predicted, or contain a break. Call once per sub-block before consuming it; a row
    // without pending samples reports false and keeps its prediction.
    bool hasDiscontinuity (int rowIndex, int count)
    {
        count = resolveCount (count);
        auto& row = rows[(size_t) rowIndex];

        if (! hasPendingSegments (row))
            return false;

        const auto& segment = row.segments[(size_t) row.segmentIndex];
        const int64_t expected = row.expectedPosition;
        row.expectedPosition = segment.position == -1 ? -1 : segment.position + count;

        return segment.position != expected || segment.length < count;
    }

    // Number of unread samples of the row.
    int available (int rowIndex) const
    {
        const auto& row = rows[(size_t) rowIndex];
        return (int) (row.samples.size() - row.readOffset);
    }

    // The oldest unread sample; available() samples follow it.
    const SampleType* getReadPointer (int rowIndex) const
    {
        const auto& row = rows[(size_t) rowIndex];
        return row.samples.data() + row.readOffset;
    }

    // Stream position of the oldest unread sample, -1 when it has none or the row is empty.
    int64_t getReadStreamPosition (int rowIndex) const
    {
        const auto& row = rows[(size_t) rowIndex];
        return hasPendingSegments (row) ? row.segments[(size_t) row.segmentIndex].position : -1;
    }

    // The stretches still to be read, oldest first: index 0 is the one being read.
    int getPendingSegmentCount (int rowIndex) const
    {
        const auto& row = rows[(size_t) rowIndex];
        return (int) (row.segments.size() - row.segmentIndex);
    }

    Segment getPendingSegment (int rowIndex, int index) const
    {
        const auto& row = rows[(size_t) rowIndex];
        return row.segments[(size_t) row.segmentIndex + (size_t) index];
    }

    int getRowCount() const { return (int) rows.size(); }
    int getDefaultCount() const { return defaultCount; }

private:
    static constexpr size_t segmentReserve = 16;

    struct Row
    {
        std::vector<SampleType> samples;
        uint64_t readOffset = 0;
        std::vector<Segment> segments;
        uint64_t segmentIndex = 0;
        int64_t expectedPosition = -1;
    };

    int resolveCount (int count) const { return count == 0 ? defaultCount : count; }

    static bool hasPendingSegments (const Row& row) { return row.segmentIndex < row.segments.size(); }

    static void addSegment (Row& row, int64_t position, int count)
    {
        if (! hasPendingSegments (row))
        {
            row.segments.clear();
            row.segmentIndex = 0;
            row.segments.push_back ({ position, count });
            return;
        }

        auto& last = row.segments.back();
        const int64_t end = last.position == -1 ? -1 : last.position + last.length;

        // Samples that continue the last stretch (or a second stretch without a position)
        // extend it instead of starting a new one.
        if (position == end)
            last.length += count;
        else
            row.segments.push_back ({ position, count });
    }

    // Drops the consumed front of a list: all of it once everything is read, otherwise by
    // moving the rest to the front once at least half has been read, so the cost per element
    // stays amortised constant.
    template <typename Element>
    static void compact (std::vector<Element>& list, uint64_t& consumed)
    {
        if (consumed >= list.size())
        {
            list.clear();
            consumed = 0;
        }
        else if (consumed != 0 && consumed * 2 >= list.size())
        {
            list.erase (list.begin(), list.begin() + (std::ptrdiff_t) consumed);
            consumed = 0;
        }
    }

    std::vector<Row> rows;
    int32_t defaultCount = 0;
};
