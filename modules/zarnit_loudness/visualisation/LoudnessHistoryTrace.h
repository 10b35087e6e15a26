#pragma once

#include "zarnit_loudness/metering/LoudnessWindowCopy.h"

#include <cstdint>
#include <vector>

// One history series reduced to one value per screen column, kept between frames and updated
// with the samples pushed since the previous frame. Columns are aligned to absolute sample
// positions, so a rebuild and an incremental update give the same columns.
class LoudnessHistoryTrace
{
public:
    struct Geometry
    {
        int columns = 0;
        float columnWidth = 0.0f;
        float extendedStart = 0.0f;    // the strip moved back by one column
        float extendedLength = 0.0f;   // and two columns longer
        double samplesPerColumn = 0.0;
    };

    // Columns for a strip of the given length along time, bucket size in pixels and a ring of
    // n samples; no columns for strips under one pixel or empty rings.
    static Geometry computeGeometry (float stripStart, float stripLength, float bucketSize, int ringLength);

    // The ring's samples oldest first and the count of samples ever pushed. Peak kinds keep each
    // column's maximum, others its mean; non-finite samples are skipped (a column without finite
    // samples is -inf, a gap). True when the columns changed. Allocates only when the column
    // count grows.
    bool update (const LoudnessSampleRuns& ring, uint64_t totalSamples, const Geometry& geometry, bool peakKind,
                 int loudnessType);

    // Finished columns, oldest first, then the running one.
    int getColumnCount() const noexcept { return columnCount; }
    float getColumn (int i) const noexcept { return columns[(size_t) ((columnHead + i) % std::max<int> (1, (int) columns.size()))]; }

    // Scroll offset in pixels: how far the newest column has run ahead of its end, minus the time
    // elapsed since the history's last entry (elapsed / historyLength of the extended length).
    static float scrollOffset (uint64_t totalSamples, const Geometry& geometry, double elapsedSamples, double historyLength);

    uint64_t lastUse = 0;

    // The raster row last handed to the editor and where it went. A trace whose columns, value
    // range, trace buffer and row stayed as in the previous frame leaves the row as it is.
    struct Upload
    {
        std::vector<float> rows;   // four floats per column
        uint64_t frame = 0;        // the frame that drew it
        int generation = -1, row = -1;
        float low = 0.0f, high = 0.0f;
    };
    Upload upload;

private:
    void rebuild (const LoudnessSampleRuns& ring, uint64_t total);
    void push (float sample);
    float runningValue() const;
    // The column ring: the running column is the newest; a new one drops the oldest once full.
    float& newestColumn() noexcept { return columns[(size_t) ((columnHead + columnCount - 1) % (int) columns.size())]; }
    void appendColumn (float value) noexcept;

    Geometry shape;
    bool peak = false;
    int type = -1, ringSize = 0;
    uint64_t position = 0;            // samples consumed so far
    int64_t runningColumn = -1;       // absolute column of the running one
    float runningMax = 0.0f;
    double runningSum = 0.0;
    int runningCount = 0;
    std::vector<float> columns;       // ring of shape.columns slots
    int columnHead = 0, columnCount = 0;
};
