/*
 * Reduces a sample history to one peak or mean per screen column and keeps the columns in a ring.
 * An update pushes just the samples that arrived since the last one, or rebuilds from the whole
 * sample ring when the layout or kind changed or samples were missed. Column borders follow from
 * the absolute sample position, which both paths keep in step with the total count.
 */
#include "zarnit_loudness/visualisation/LoudnessHistoryTrace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
}

LoudnessHistoryTrace::Geometry LoudnessHistoryTrace::computeGeometry (float stripStart, float stripLength, float bucketSize,
                                                                      int ringLength)
{
    Geometry g;
    // A strip under one pixel, or an empty ring, gives nothing to divide.
    if (stripLength < 1.0f || ringLength < 1 || bucketSize <= 0.0f)
        return g;
    // A strip of 100 pixels with buckets of 2 and a ring of 5200 samples gives 50 columns of 2
    // pixels, an extended length of 104, 52 columns in all and 100 samples per column. Both caps
    // at the ring length keep at least one sample per column.
    const int first = std::min ((int) std::ceil (stripLength / bucketSize), ringLength);
    g.columnWidth = stripLength / (float) first;
    g.extendedStart = stripStart - g.columnWidth;
    g.extendedLength = stripLength + 2.0f * g.columnWidth;
    g.columns = std::min ((int) std::ceil (g.extendedLength / g.columnWidth), ringLength);
    g.samplesPerColumn = (double) ringLength / (double) g.columns;
    return g;
}

float LoudnessHistoryTrace::runningValue() const
{
    if (peak)
        return runningCount > 0 ? runningMax : minusInfinity;
    return runningCount > 0 ? (float) (runningSum / runningCount) : minusInfinity;
}

// Once the ring is full, moving the head on frees the oldest slot, and newestColumn() then refers
// to that slot. The column vector must not be empty, which rebuild ensures.
void LoudnessHistoryTrace::appendColumn (float value) noexcept
{
    const int slots = (int) columns.size();
    if (columnCount < slots)
        ++columnCount;
    else
        columnHead = (columnHead + 1) % slots;
    newestColumn() = value;
}

void LoudnessHistoryTrace::push (float sample)
{
    // With 100 samples per column, position 250 falls in column 2.
    const auto column = (int64_t) std::floor ((double) position / shape.samplesPerColumn);
    if (column != runningColumn)
    {
        if (runningColumn >= 0 && columnCount > 0)
            newestColumn() = runningValue();
        // A new column starts; the oldest one leaves.
        if (runningColumn >= 0)
        {
            // Columns passed over become gaps. More than a full ring of them would only overwrite
            // one another, hence the cap.
            const int64_t gap = std::min<int64_t> (column - runningColumn - 1, (int64_t) columns.size());
            for (int64_t skipped = 0; skipped < gap; ++skipped)
                appendColumn (minusInfinity);
            appendColumn (minusInfinity);
        }
        runningColumn = column;
        runningMax = minusInfinity;
        runningSum = 0.0;
        runningCount = 0;
    }
    // Counted before the finite test, so a skipped sample still takes up its place in time.
    ++position;
    if (! std::isfinite (sample))
        return;
    runningMax = std::max (runningMax, sample);
    runningSum += sample;
    ++runningCount;
    newestColumn() = runningValue();
}

void LoudnessHistoryTrace::rebuild (const LoudnessSampleRuns& ring, uint64_t total)
{
    const int ringLength = ring.size();
    // Reused between rebuilds: a rebuild allocates only when the trace gets more columns.
    columns.resize ((size_t) std::max (1, shape.columns));
    columnHead = 0;
    columnCount = 1;
    columns[0] = minusInfinity;
    // The absolute position of the oldest sample to read. With a ring of 1000 and a total of 2500
    // it is 1500 and the whole ring is read; with a total of 300 it is 0 and only the last 300
    // entries are.
    position = total >= (uint64_t) ringLength ? total - (uint64_t) ringLength : 0;
    // Set to the column of the first sample so that the first push fills the column prepared above
    // instead of appending another.
    runningColumn = (int64_t) std::floor ((double) position / shape.samplesPerColumn);
    runningMax = minusInfinity;
    runningSum = 0.0;
    runningCount = 0;
    const int available = (int) std::min<uint64_t> ((uint64_t) ringLength, total);
    for (int k = ringLength - available; k < ringLength; ++k)
        push (ring[k]);
}

bool LoudnessHistoryTrace::update (const LoudnessSampleRuns& ring, uint64_t total, const Geometry& geometry, bool peakKind,
                                   int loudnessType)
{
    const int ringLength = ring.size();
    if (geometry.columns <= 0)
        return false;
    // The strip's start and column width are not compared, because the column values don't depend
    // on them.
    const bool changedShape = geometry.columns != shape.columns || ringLength != ringSize || loudnessType != type
                              || peakKind != peak || geometry.samplesPerColumn != shape.samplesPerColumn;
    // A total below the position means the count went back. That test must precede the
    // subtraction, which would wrap around in unsigned arithmetic.
    if (changedShape || columnCount == 0 || total < position || total - position >= (uint64_t) ringLength)
    {
        shape = geometry;
        peak = peakKind;
        type = loudnessType;
        ringSize = ringLength;
        rebuild (ring, total);
        return true;
    }
    if (total == position)
        return false;
    const auto fresh = (int) (total - position);
    for (int k = ringLength - fresh; k < ringLength; ++k)
        push (ring[k]);
    return true;
}

float LoudnessHistoryTrace::scrollOffset (uint64_t total, const Geometry& g, double elapsedSamples, double historyLength)
{
    if (g.columns <= 0)
        return 0.0f;
    const double s = g.samplesPerColumn;
    // With 100 samples per column and a total of 250, the running column lacks 50 samples, which
    // is 1 pixel at a width of 2. If 25 of 5200 samples' time has elapsed over a length of 104,
    // 0.5 is subtracted and 0.5 remains.
    const double ahead = std::ceil ((double) total / s) * s - (double) total;
    return (float) (ahead * g.columnWidth / s - elapsedSamples / std::max (1.0, historyLength) * g.extendedLength);
}
