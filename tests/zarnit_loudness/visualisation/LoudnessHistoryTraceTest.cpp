/*
 * Checks how a ring of loudness samples is condensed into the columns of a scrolling trace. The
 * ring is passed as runs of samples, oldest first, together with the total number of samples ever
 * pushed; from that total the trace can tell what is new since its last update. The tests compare
 * columns with hand-made values, incremental updates with a rebuild, and scroll offsets between
 * two entries.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/visualisation/LoudnessHistoryTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The runs point into the vector, so it must outlive their use. The second run is empty because
// these rings are already in time order and never wrap.
LoudnessSampleRuns runsOf (const std::vector<float>& ring) { return { ring.data(), (int) ring.size(), nullptr, 0 }; }

std::vector<float> columnsOf (const LoudnessHistoryTrace& trace)
{
    std::vector<float> columns;
    for (int i = 0; i < trace.getColumnCount(); ++i)
        columns.push_back (trace.getColumn (i));
    return columns;
}

std::vector<float> columnsOf (const std::vector<float>& ring, float stripLength, float bucketSize, bool peak)
{
    LoudnessHistoryTrace trace;
    const auto geometry = LoudnessHistoryTrace::computeGeometry (0.0f, stripLength, bucketSize, (int) ring.size());
    trace.update (runsOf (ring), ring.size(), geometry, peak, peak ? 3 : 0);
    return columnsOf (trace);
}

TEST (LoudnessHistoryTrace, ColumnsFromTheRing)
{
    EXPECT_EQ (columnsOf ({ 1, 2, 3, 4, 5 }, 100.0f, 2.0f, false), (std::vector<float> { 1, 2, 3, 4, 5 }))
        << "fewer samples than columns: one column per sample";
    EXPECT_EQ (columnsOf ({ 1, 2, 3, 4, 5, 6, 7, 8 }, 20.0f, 10.0f, true), (std::vector<float> { 2, 4, 6, 8 }))
        << "a peak kind keeps each column's maximum";
    EXPECT_EQ (columnsOf ({ 1, 2, 3, 4, 5, 6, 7, 8 }, 20.0f, 10.0f, false), (std::vector<float> { 1.5f, 3.5f, 5.5f, 7.5f }))
        << "others their mean";
    // Pairs share a column here. The pair (3, NaN) gives 3 and not 1.5, so a bad sample is left
    // out of the count as well as the sum; a pair with no finite sample becomes minus infinity,
    // which marks the gap.
    EXPECT_EQ (columnsOf ({ 1, 1, nan, nan, 3, nan, 5, 5 }, 20.0f, 10.0f, false), (std::vector<float> { 1, minusInfinity, 3, 5 }))
        << "non-finite samples leave a gap and do not break the means";
    EXPECT_EQ (LoudnessHistoryTrace::computeGeometry (0.0f, 0.5f, 2.0f, 100).columns, 0) << "a strip under one pixel";
}

TEST (LoudnessHistoryTrace, IncrementalUpdatesMatchARebuild)
{
    const int ringLength = 64;
    std::vector<float> stream;
    for (int i = 0; i < 500; ++i)
        stream.push_back ((float) std::sin (i * 0.1) * 10.0f - 20.0f);

    LoudnessHistoryTrace trace;
    const auto geometry = LoudnessHistoryTrace::computeGeometry (0.0f, 100.0f, 6.0f, ringLength);
    // The ring starts full of NaN, so the early updates also cover a history that is only partly
    // filled.
    std::vector<float> ring ((size_t) ringLength, nan);
    for (size_t total = 1; total <= stream.size(); ++total)
    {
        ring.erase (ring.begin());
        ring.push_back (stream[total - 1]);
        // Updating on every seventh sample makes several arrive at once. As 500 is 71 x 7 + 3, the
        // last update brings only three, so the batches are not all alike.
        if (total % 7 == 0 || total == stream.size())
            trace.update (runsOf (ring), total, geometry, false, 0);
    }
    // This trace sees nothing but the final ring, so it has no carried-over state. The small
    // tolerance below leaves room for rounding that can build up over many incremental steps.
    LoudnessHistoryTrace fresh;
    fresh.update (runsOf (ring), stream.size(), geometry, false, 0);
    const auto incremental = columnsOf (trace), rebuilt = columnsOf (fresh);
    ASSERT_EQ (incremental.size(), rebuilt.size());
    for (size_t i = 0; i < rebuilt.size(); ++i)
        EXPECT_NEAR (incremental[i], rebuilt[i], 1e-4f) << "column " << i;

    // The engine cleared its history: the count went down and the trace starts again.
    const std::vector<float> cleared (ringLength, -30.0f);
    // A total of 10 after 500 cannot be a continuation. Were the old columns kept, the sine values
    // would still show instead of -30.
    EXPECT_TRUE (trace.update (runsOf (cleared), 10, geometry, false, 0));
    EXPECT_EQ (columnsOf (trace).back(), -30.0f);
}

// Between two entries the trace moves on with time: one entry a column, so half a block after
// the newest entry it has moved about half a column, a whole block about one.
TEST (LoudnessHistoryTrace, ScrollsWithTheTimeSinceTheNewestEntry)
{
    const int entries = 100, blockSize = 48;
    const auto geometry = LoudnessHistoryTrace::computeGeometry (0.0f, 100.0f, 1.0f, entries);
    ASSERT_EQ (geometry.samplesPerColumn, 1.0);
    // The history length and the elapsed time are both in audio samples: 100 entries of 48 make
    // 4800, so 24 samples past the newest entry are half a column. The offset shrinks as time
    // passes, hence still minus the later value.
    const double history = entries * blockSize;
    const float still = LoudnessHistoryTrace::scrollOffset (1000, geometry, 0.0, history);
    const float half = LoudnessHistoryTrace::scrollOffset (1000, geometry, blockSize / 2.0, history);
    const float whole = LoudnessHistoryTrace::scrollOffset (1000, geometry, blockSize, history);
    EXPECT_NEAR (still - half, 0.5f * geometry.columnWidth, 0.02f * geometry.columnWidth);
    EXPECT_NEAR (still - whole, geometry.columnWidth, 0.03f * geometry.columnWidth);
}
}
