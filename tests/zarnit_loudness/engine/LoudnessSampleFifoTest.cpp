/*
 * Tests for a sample queue with separate rows that remembers, next to the samples, which stream
 * position each run of them came from. Most tests fill it through `writeBlocks`, which gives a
 * positioned sample its own stream position as value, so a sample read back shows where it came
 * from. They then take samples off the front and compare the fill level, the pending segments and
 * the reported breaks. Call order matters, because the position expected next is carried from one
 * sub-block to the following one until `prepare` clears it.
 */
#include "zarnit_loudness/engine/LoudnessSampleFifo.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
using Fifo = LoudnessSampleFifo<float>;

constexpr int subBlock = 512;

struct Block
{
    // -1 stands for samples without a stream position.
    int64_t position;
    int count;
};

// The ramp starts at the block's position: { 100, 10 } writes the values 100 to 109. The positions
// used here are whole numbers far below 2^24, so float holds them exactly.
void writeBlocks (Fifo& fifo, const std::vector<Block>& blocks)
{
    for (const auto& block : blocks)
    {
        std::vector<float> samples ((size_t) block.count);
        std::iota (samples.begin(), samples.end(), (float) block.position);
        fifo.write (0, samples.data(), block.position, block.count, 0.0f, 1.0f);
    }
}

// Runs the engine's sub-block loop: one discontinuity test per whole sub-block, then consume.
std::vector<bool> discontinuitiesPerSubBlock (Fifo& fifo)
{
    std::vector<bool> result;
    while (fifo.available (0) >= subBlock)
    {
        // The question has to come before the consume, as it concerns the sub-block still at the
        // front. The count 0 in `consume` means the default count, so the fifo must be prepared
        // with `subBlock` for this loop to advance by 512.
        result.push_back (fifo.hasDiscontinuity (0, 0));
        fifo.consume (0, 0);
    }
    return result;
}

struct DiscontinuityCase
{
    const char* what;
    std::vector<Block> blocks;
    // One entry per whole sub-block, not per written block: 300 + 300 + 300 + 124 = 1024 samples
    // give two entries.
    std::vector<bool> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `DiscontinuityCase`.
void PrintTo (const DiscontinuityCase& c, std::ostream* os) { *os << c.what; }

class LoudnessSampleFifoDiscontinuity : public ::testing::TestWithParam<DiscontinuityCase> {};

TEST_P (LoudnessSampleFifoDiscontinuity, ReportsBreaksAtTheSubBlockWhereTheyHappen)
{
    const auto& c = GetParam();
    Fifo fifo;
    fifo.prepare (1, subBlock, 8192);
    writeBlocks (fifo, c.blocks);

    EXPECT_EQ (discontinuitiesPerSubBlock (fifo), c.expected) << c.what;
}

// In the first case the sub-block at 1024 predicts 1536, so the arrival of 4096 is a break; in the
// loop case 1512 predicts 2024 and 0 arrives. Without positions no break is reported, not even for
// the first sub-block. The test names use the index because `what` holds spaces and punctuation,
// which GoogleTest does not accept in names.
INSTANTIATE_TEST_SUITE_P (
    Cases, LoudnessSampleFifoDiscontinuity,
    ::testing::Values (
        // The first sub-block after prepare never matches: nothing was predicted yet.
        DiscontinuityCase { "seek to 4096 after a continuous stretch",
                            { { 0, 512 }, { 512, 512 }, { 1024, 512 }, { 4096, 512 } },
                            { true, false, false, true } },
        DiscontinuityCase { "no positions at all", { { -1, 512 }, { -1, 512 }, { -1, 512 } },
                            { false, false, false } },
        DiscontinuityCase { "host blocks not aligned with sub-blocks",
                            { { 0, 300 }, { 300, 300 }, { 600, 300 }, { 900, 124 } },
                            { true, false } },
        // The break lies inside the second sub-block although its start was predicted; the
        // third then starts away from the prediction made from the second's start.
        DiscontinuityCase { "seek within the next sub-block",
                            { { 0, 512 }, { 512, 100 }, { 9000, 412 }, { 9412, 512 } },
                            { true, true, true } },
        DiscontinuityCase { "jump back (loop)", { { 1000, 512 }, { 1512, 512 }, { 0, 512 } },
                            { true, false, true } }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (LoudnessSampleFifo, ContinuousBlocksMergeIntoOneSegmentAndASeekStartsAnother)
{
    Fifo fifo;
    fifo.prepare (1, subBlock, 0);
    writeBlocks (fifo, { { 0, 512 }, { 512, 512 }, { 1024, 512 } });

    // Each block starts where the one before ended, so the segment keeps position 0 and grows to 3
    // * 512 = 1536. The ASSERT ends the test before a segment that does not exist is read.
    ASSERT_EQ (fifo.getPendingSegmentCount (0), 1);
    EXPECT_EQ (fifo.getPendingSegment (0, 0).position, 0);
    EXPECT_EQ (fifo.getPendingSegment (0, 0).length, 1536);

    writeBlocks (fifo, { { 4096, 512 } });
    ASSERT_EQ (fifo.getPendingSegmentCount (0), 2);
    EXPECT_EQ (fifo.getPendingSegment (0, 1).position, 4096);
    EXPECT_EQ (fifo.getPendingSegment (0, 1).length, 512);
}

TEST (LoudnessSampleFifo, ConsumingAdvancesSamplesAndPositionsTogether)
{
    Fifo fifo;
    fifo.prepare (1, 4, 0);
    writeBlocks (fifo, { { 100, 10 }, { 500, 6 } });

    // State expected after the step's consume. Of the 16 samples, taking 3 leaves 13 with 103 in
    // front, the default 4 leaves 9 with 107 in front, and 3 more use up 107 to 109, which drops
    // the first segment and brings 500 to the front.
    struct Step
    {
        int consume;
        int available;
        float firstSample;
        int64_t streamPosition;
        int pendingSegments;
    };

    // Crossing half of the buffer moves the unread rest to the front; the values must survive.
    const Step steps[] = {
        { 3, 13, 103.0f, 103, 2 },
        { 0, 9, 107.0f, 107, 2 },   // 0 consumes the default count of 4
        { 3, 6, 500.0f, 500, 1 },   // exactly the end of the first segment
        { 5, 1, 505.0f, 505, 1 },
        { 1, 0, 0.0f, -1, 0 },      // exactly the rest: empty row
    };

    for (const auto& step : steps)
    {
        fifo.consume (0, step.consume);
        ASSERT_EQ (fifo.available (0), step.available);
        if (step.available > 0)
        {
            EXPECT_EQ (fifo.getReadPointer (0)[0], step.firstSample);
        }
        EXPECT_EQ (fifo.getReadStreamPosition (0), step.streamPosition);
        EXPECT_EQ (fifo.getPendingSegmentCount (0), step.pendingSegments);
    }
}

TEST (LoudnessSampleFifo, ConsumingMoreThanAvailableEmptiesTheRowAndStartsFresh)
{
    Fifo fifo;
    fifo.prepare (2, subBlock, 0);
    writeBlocks (fifo, { { 0, 100 }, { 300, 100 } });

    // The row holds 200 samples in two segments; a request for 1000 takes what is there and drops
    // both.
    fifo.consume (0, 1000);
    EXPECT_EQ (fifo.available (0), 0);
    EXPECT_EQ (fifo.getPendingSegmentCount (0), 0);
    EXPECT_FALSE (fifo.hasDiscontinuity (0, 0));

    writeBlocks (fifo, { { 7000, 50 } });
    EXPECT_EQ (fifo.available (0), 50);
    // A segment left over from before the consume would raise this count and hold index 0.
    ASSERT_EQ (fifo.getPendingSegmentCount (0), 1);
    EXPECT_EQ (fifo.getPendingSegment (0, 0).position, 7000);
    EXPECT_EQ (fifo.available (1), 0);
}

TEST (LoudnessSampleFifo, AppendedSamplesCarryNoPosition)
{
    Fifo fifo;
    fifo.prepare (1, subBlock, 0);

    float* first = fifo.append (0, 3);
    std::fill (first, first + 3, 0.25f);
    // These two samples follow the first three, so the value written here is found at index 3
    // below. Neighbouring samples without a position share one segment: 3 + 2 = 5.
    fifo.append (0, 2)[0] = 0.5f;
    ASSERT_EQ (fifo.getPendingSegmentCount (0), 1);
    EXPECT_EQ (fifo.getPendingSegment (0, 0).position, -1);
    EXPECT_EQ (fifo.getPendingSegment (0, 0).length, 5);

    // A positioned block in between keeps the runs without position apart: segments of 5, 4 and 2
    // samples, 11 in all.
    writeBlocks (fifo, { { 64, 4 } });
    fifo.append (0, 2);
    ASSERT_EQ (fifo.getPendingSegmentCount (0), 3);
    EXPECT_EQ (fifo.getPendingSegment (0, 2).position, -1);
    EXPECT_EQ (fifo.available (0), 11);
    EXPECT_EQ (fifo.getReadPointer (0)[3], 0.5f);
}

TEST (LoudnessSampleFifo, PrepareEmptiesEveryRowAndForgetsThePrediction)
{
    Fifo fifo;
    fifo.prepare (1, subBlock, 0);
    writeBlocks (fifo, { { 0, 1024 } });
    EXPECT_TRUE (fifo.hasDiscontinuity (0, 0));
    // Leaves 512 unread samples and a prediction of 512, so that `prepare` has both to clear.
    fifo.consume (0, 0);

    fifo.prepare (3, 256, 0);
    EXPECT_EQ (fifo.getRowCount(), 3);
    EXPECT_EQ (fifo.getDefaultCount(), 256);
    EXPECT_EQ (fifo.available (0), 0);

    // The stream continues where it was, but after prepare nothing is predicted.
    writeBlocks (fifo, { { 512, 256 } });
    EXPECT_TRUE (fifo.hasDiscontinuity (0, 0));
}

template <typename SampleType>
void checkWriteValues()
{
    LoudnessSampleFifo<SampleType> fifo;
    fifo.prepare (1, 8, 0);

    const SampleType tiny = std::numeric_limits<SampleType>::denorm_min();
    const SampleType source[] = { SampleType (0.1), SampleType (-0.0), tiny, SampleType (-3.75) };

    fifo.write (0, source, 0, 4, SampleType (0), SampleType (1));
    fifo.write (0, source, 4, 4, SampleType (0), SampleType (0.5));
    // Without a source the fill value is written and the gain plays no part: fill 0.75 stays 0.75
    // at a gain of 0.
    fifo.write (0, nullptr, 8, 4, SampleType (0), SampleType (2));
    fifo.write (0, nullptr, 12, 2, SampleType (0.75), SampleType (0));

    // 4 + 4 + 4 + 2 samples. A failing ASSERT leaves only this helper, so the double run still
    // follows a failed float run.
    ASSERT_EQ (fifo.available (0), 14);
    const SampleType* read = fifo.getReadPointer (0);

    // A gain of exactly one is a bit-exact copy (sign of zero and denormals included).
    EXPECT_EQ (std::memcmp (read, source, sizeof (source)), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (read[4 + i], source[i] * SampleType (0.5));
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ (read[i], SampleType (0));
    EXPECT_EQ (read[12], SampleType (0.75));
    EXPECT_EQ (read[13], SampleType (0.75));
}

TEST (LoudnessSampleFifo, WriteCopiesScalesOrFills)
{
    checkWriteValues<float>();
    checkWriteValues<double>();
}

TEST (LoudnessSampleFifo, NonPositiveCountsWriteNothing)
{
    Fifo fifo;
    fifo.prepare (1, 16, 0);
    const float one = 1.0f;

    // `one` is a single sample, so a count of -5 must be turned away before it is used as a
    // length.
    fifo.write (0, &one, 0, 0, 0.0f, 1.0f);
    fifo.write (0, &one, 0, -5, 0.0f, 1.0f);
    EXPECT_EQ (fifo.append (0, -1), nullptr);
    fifo.consume (0, -3);

    EXPECT_EQ (fifo.available (0), 0);
    // An empty write must not leave a segment of length 0 behind either.
    EXPECT_EQ (fifo.getPendingSegmentCount (0), 0);
}
} // namespace
