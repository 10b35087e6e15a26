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

void LoudnessHistoryTrace::push (float sample)
{
    const auto column = (int64_t) std::floor ((double) position / shape.samplesPerColumn);
    if (column != runningColumn)
    {
        if (runningColumn >= 0 && ! columns.empty())
            columns.back() = runningValue();
        // A new column starts; the oldest one leaves.
        if (runningColumn >= 0)
        {
            for (int64_t skipped = runningColumn + 1; skipped < column; ++skipped)
                columns.push_back (minusInfinity);
            columns.push_back (minusInfinity);
            if ((int) columns.size() > shape.columns)
                columns.erase (columns.begin(), columns.begin() + ((int) columns.size() - shape.columns));
        }
        runningColumn = column;
        runningMax = minusInfinity;
        runningSum = 0.0;
        runningCount = 0;
    }
    ++position;
    if (! std::isfinite (sample))
        return;
    runningMax = std::max (runningMax, sample);
    runningSum += sample;
    ++runningCount;
    columns.back() = runningValue();
}

void LoudnessHistoryTrace::rebuild (const float* ring, int ringLength, uint64_t total)
{
    columns.assign (1, minusInfinity);
    position = total >= (uint64_t) ringLength ? total - (uint64_t) ringLength : 0;
    runningColumn = (int64_t) std::floor ((double) position / shape.samplesPerColumn);
    runningMax = minusInfinity;
    runningSum = 0.0;
    runningCount = 0;
    const int available = (int) std::min<uint64_t> ((uint64_t) ringLength, total);
    for (int k = ringLength - available; k < ringLength; ++k)
        push (ring[k]);
}

bool LoudnessHistoryTrace::update (const float* ring, int ringLength, uint64_t total, const Geometry& geometry, bool peakKind,
                                   int loudnessType)
{
    if (geometry.columns <= 0)
        return false;
    const bool changedShape = geometry.columns != shape.columns || ringLength != ringSize || loudnessType != type
                              || peakKind != peak || geometry.samplesPerColumn != shape.samplesPerColumn;
    if (changedShape || columns.empty() || total < position || total - position >= (uint64_t) ringLength)
    {
        shape = geometry;
        peak = peakKind;
        type = loudnessType;
        ringSize = ringLength;
        rebuild (ring, ringLength, total);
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
    const double ahead = std::ceil ((double) total / s) * s - (double) total;
    return (float) (ahead * g.columnWidth / s - elapsedSamples / std::max (1.0, historyLength) * g.extendedLength);
}
