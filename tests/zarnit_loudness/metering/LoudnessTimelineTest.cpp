/*
 * Checks how loudness entries are stored and looked up, how type ranges are read and written, and
 * what a record's reset restores. The timeline is one flat array of blocks, each (channels + 1) *
 * 6 entries long, so a layout has to be set before entries can be addressed. Looking up an entry
 * can also grow the array: a block past the end is appended, while a negative block or an
 * out-of-range channel yields a scratch entry outside it.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/metering/LoudnessMeasurementRecord.h"
#include "zarnit_loudness/metering/LoudnessRangeRecord.h"
#include "zarnit_loudness/metering/LoudnessTimeline.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr int int32Max = std::numeric_limits<int32_t>::max();

TEST (LoudnessTimeline, InitializeRejectsInvalidSizesAndChangesNothing)
{
    // The last three rows pass int32 at different points: 18 * int32Max entries, the channel count
    // plus one, and the stride alone, since (357913941 + 1) * 6 = 2147483652 is too large even
    // with no blocks.
    const struct
    {
        int channels, blocks;
    } invalid[] = { { -1, 0 }, { 0, 5 }, { 2, -1 }, { 2, int32Max }, { int32Max, 1 }, { int32Max / 6, 0 } };

    for (const auto& c : invalid)
    {
        LoudnessTimeline timeline;
        ASSERT_TRUE (timeline.initialize (1, 3));
        EXPECT_FALSE (timeline.initialize (c.channels, c.blocks)) << c.channels << " x " << c.blocks;
        EXPECT_EQ (timeline.getStride(), 12);
        EXPECT_EQ (timeline.getBlockCount(), 3);
        EXPECT_EQ (timeline.getMeasurementCount(), 36);
    }

    // Zero channels is a valid layout: one linked entry per algorithm remains, so the stride is 6
    // and not 0.
    LoudnessTimeline empty;
    ASSERT_TRUE (empty.initialize (0, 0));
    EXPECT_EQ (empty.getBlockCount(), 0);
    EXPECT_EQ (empty.getMeasurementCount(), 0);
    EXPECT_EQ (empty.getStride(), LOUDNESS_ALGORITHM_COUNT);
    EXPECT_EQ (empty.getChannelCount (LOUDNESS_TYPE_MOMENTARY), 0);
    EXPECT_EQ (empty.getChannelCount (LOUDNESS_TYPE_MOMENTARY_LINKED), 1);
}

TEST (LoudnessTimeline, EntriesAreLaidOutPerAlgorithmAndChannelThenLinked)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 4));
    EXPECT_EQ (timeline.getStride(), (2 + 1) * 6);

    // An index is block * 18 + algorithm * 2 + channel, or block * 18 + 12 + algorithm for linked
    // types, which ignore the channel. Short term on channel 1 of block 3 gives 54 + 2 + 1 = 57,
    // its linked type 54 + 12 + 1 = 67. ANY resolves to the momentary per-channel entry, ALL to
    // the momentary linked one.
    const struct
    {
        int block, type, channel, index;
    } cases[] = {
        { 3, LOUDNESS_TYPE_SHORT_TERM, 1, 57 },
        { 3, LOUDNESS_TYPE_SHORT_TERM_LINKED, 0, 67 },
        { 3, LOUDNESS_TYPE_SHORT_TERM_LINKED, 1, 67 },
        { 0, LOUDNESS_TYPE_INTEGRATED, 1, 11 },
        { 0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, 17 },
        { 1, LOUDNESS_TYPE_ANY, 1, 19 },
        { 1, LOUDNESS_TYPE_ALL, 1, 30 },
        { 2, LOUDNESS_TYPE_PEAK, 0, 44 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (timeline.getMeasurementIndex (c.block, c.type, c.channel), c.index) << c.type;

    auto& entry = timeline.getEntry (3, LOUDNESS_TYPE_SHORT_TERM, 1);
    entry[MEASUREMENT_TYPE_TARGET] = -18.0f;
    EXPECT_EQ (timeline.getEntries()[57][MEASUREMENT_TYPE_TARGET], -18.0f);
    EXPECT_EQ (timeline.getEntries()[57][MEASUREMENT_TYPE_SOURCE], -inf);
}

TEST (LoudnessTimeline, GrowsBlockByBlockWithEmptyEntries)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 4));
    timeline.getEntry (1, LOUDNESS_TYPE_MOMENTARY, 0)[MEASUREMENT_TYPE_NORMAL] = -20.0f;

    // Only blocks 0 to 3 exist, so this lookup appends blocks 4 to 10 before it returns its entry.
    timeline.getEntry (10, LOUDNESS_TYPE_RMS, 1)[MEASUREMENT_TYPE_OUTPUT] = -14.0f;
    EXPECT_EQ (timeline.getBlockCount(), 11);
    EXPECT_EQ (timeline.getMeasurementCount(), 11 * 18);
    // Counting the values other than -inf finds just the two writes, one from before the growth
    // and one from after it, so the appended blocks hold no stray values.
    int filled = 0;
    for (const auto& entry : timeline.getEntries())
        for (int m = 0; m < 4; ++m)
            filled += entry[m] != -inf;
    EXPECT_EQ (filled, 2);
    EXPECT_EQ (timeline.getEntry (1, LOUDNESS_TYPE_MOMENTARY, 0)[MEASUREMENT_TYPE_NORMAL], -20.0f);

    LoudnessTimeline copy = timeline;
    EXPECT_TRUE (copy == timeline);
    copy.getEntry (10, LOUDNESS_TYPE_RMS, 1)[MEASUREMENT_TYPE_OUTPUT] = -14.5f;
    EXPECT_FALSE (copy == timeline);
    copy.getEntry (11, LOUDNESS_TYPE_RMS, 1);
    EXPECT_FALSE (copy == timeline) << "a different length never compares equal";
}

TEST (LoudnessTimeline, AdoptedRoomKeepsTheEntriesWrittenBeforeIt)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 3));
    timeline.getEntry (2, LOUDNESS_TYPE_RMS, 1)[MEASUREMENT_TYPE_OUTPUT] = -14.0f;

    // Room must exceed the three stored blocks, hold exactly blocks * 18 entries and stay within
    // int32. The last row asks for 119304648 blocks, and 18 times that is 2147483664, just past
    // the limit.
    const struct
    {
        int blocks;
        size_t roomBlocks;
        const char* why;
    } refused[] = { { 3, 3, "no longer than the timeline" },
                    { 2, 2, "shorter than the timeline" },
                    { 8, 7, "room of another size than its blocks" },
                    { int32Max / 18 + 1, 1, "beyond the addressable range" } };
    for (const auto& c : refused)
    {
        std::vector<LoudnessTimelineEntry> room (c.roomBlocks * 18);
        EXPECT_FALSE (timeline.adoptRoom (room, c.blocks)) << c.why;
        EXPECT_EQ (room.size(), c.roomBlocks * 18) << c.why;
        EXPECT_EQ (timeline.getBlockCount(), 3) << c.why;
    }

    std::vector<LoudnessTimelineEntry> room (8 * 18);
    ASSERT_TRUE (timeline.adoptRoom (room, 8));
    EXPECT_EQ (timeline.getBlockCount(), 8);
    EXPECT_EQ (timeline.getMeasurementCount(), 8 * 18);
    EXPECT_EQ (timeline.getEntry (2, LOUDNESS_TYPE_RMS, 1)[MEASUREMENT_TYPE_OUTPUT], -14.0f);
    EXPECT_EQ (timeline.getEntry (7, LOUDNESS_TYPE_RMS, 1)[MEASUREMENT_TYPE_OUTPUT], -inf);
    EXPECT_EQ (timeline.getBlockCount(), 8) << "reading the last block grows nothing";

    LoudnessTimeline unlaid;
    std::vector<LoudnessTimelineEntry> none;
    EXPECT_FALSE (unlaid.adoptRoom (none, 0));
}

TEST (LoudnessTimeline, UnaddressableEntriesNeverTouchStoredBlocks)
{
    // Without a layout there is nothing to refer to, so the write lands in a scratch entry and the
    // timeline stays empty.
    LoudnessTimeline unset;
    unset.getEntry (0, LOUDNESS_TYPE_MOMENTARY_LINKED, 0)[MEASUREMENT_TYPE_SOURCE] = -1.0f;
    EXPECT_EQ (unset.getMeasurementCount(), 0);

    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 2));
    // Block -1 and channels 2 and -1 lie outside this layout. Without a range check, momentary on
    // channel 2 would compute index 2, which is the short-term entry of channel 0.
    timeline.getEntry (-1, LOUDNESS_TYPE_MOMENTARY, 0)[MEASUREMENT_TYPE_SOURCE] = -1.0f;
    timeline.getEntry (0, LOUDNESS_TYPE_MOMENTARY, 2)[MEASUREMENT_TYPE_SOURCE] = -1.0f;
    // The lookups above wrote -1 to their scratch entries, so reading -inf here shows that such a
    // write does not carry over to the next scratch entry.
    auto& scratch = timeline.getEntry (1, LOUDNESS_TYPE_RMS, -1);
    EXPECT_EQ (scratch[MEASUREMENT_TYPE_SOURCE], -inf) << "scratch entries start empty";
    EXPECT_EQ (timeline.getBlockCount(), 2);
    for (const auto& entry : timeline.getEntries())
        EXPECT_EQ (entry[MEASUREMENT_TYPE_SOURCE], -inf);
}

TEST (LoudnessTimeline, ResizeKeepsOrRebuildsTheLayout)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 5));
    timeline.resize (2);
    EXPECT_EQ (timeline.getBlockCount(), 0);
    EXPECT_EQ (timeline.getMeasurementCount(), 0);
    EXPECT_EQ (timeline.getStride(), 18);

    timeline.resize (4);
    EXPECT_EQ (timeline.getStride(), 30);
    EXPECT_EQ (timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY), 4);
    // This lookup appends block 0 first, so the address is that of stored data. As it stays the
    // same, references taken earlier remain valid while the timeline grows within the reservation.
    const auto* storage = &timeline.getEntry (0, LOUDNESS_TYPE_MOMENTARY, 0);
    for (int block = 1; block < LoudnessTimeline::reservedEntries / 30; ++block)
        timeline.getEntry (block, LOUDNESS_TYPE_MOMENTARY, 0);
    EXPECT_EQ (&timeline.getEntry (0, LOUDNESS_TYPE_MOMENTARY, 0), storage) << "appending within the reservation does not reallocate";

    // A negative channel count drops the blocks but sets no new layout: the stride read at the end
    // is still that of four channels.
    timeline.resize (-3);
    EXPECT_EQ (timeline.getMeasurementCount(), 0);
    EXPECT_EQ (timeline.getBlockCount(), 0);
    timeline.clear();
    EXPECT_EQ (timeline.getStride(), 30) << "clear keeps the layout";
}

TEST (LoudnessRangeRecord, ReadsAndWritesPerRecordOrAll)
{
    LoudnessRangeTable records;
    EXPECT_EQ (getTypeRangeMin (records, LOUDNESS_TYPE_MOMENTARY, -1), -70.0f);
    EXPECT_EQ (getTypeRangeMax (records, LOUDNESS_TYPE_MOMENTARY, -1), 0.0f);

    records.resize (2);
    setTypeRangeMin (records, -30.0f, LOUDNESS_TYPE_MOMENTARY, 0);
    setTypeRangeMin (records, -20.0f, LOUDNESS_TYPE_MOMENTARY, 1);
    setTypeRangeMax (records, -8.0f, LOUDNESS_TYPE_MOMENTARY, 0);
    setTypeRangeMax (records, -12.0f, LOUDNESS_TYPE_MOMENTARY, 1);

    // Record -1 reads the lowest minimum and the highest maximum of the two records. Index 2 is
    // past the end and reads the defaults, -70 and 0.
    const struct
    {
        int record;
        float min, max;
    } reads[] = { { -1, -30.0f, -8.0f }, { 0, -30.0f, -8.0f }, { 1, -20.0f, -12.0f }, { 2, -70.0f, 0.0f } };
    for (const auto& r : reads)
    {
        EXPECT_EQ (getTypeRangeMin (records, LOUDNESS_TYPE_MOMENTARY, r.record), r.min) << r.record;
        EXPECT_EQ (getTypeRangeMax (records, LOUDNESS_TYPE_MOMENTARY, r.record), r.max) << r.record;
    }

    setTypeRangeMin (records, -40.0f, LOUDNESS_TYPE_SHORT_TERM_LINKED, 1);
    EXPECT_EQ (records[0].ranges[LOUDNESS_TYPE_SHORT_TERM_LINKED].low, -40.0f) << "linked types write every record";
    EXPECT_EQ (records[1].ranges[LOUDNESS_TYPE_SHORT_TERM_LINKED].low, -40.0f);

    // ANY writes all twelve types of record 0. Record 1 changes in its linked type, but its
    // per-channel RMS range keeps the default of 0.
    setTypeRangeMax (records, -1.0f, LOUDNESS_TYPE_ANY, 0);
    for (int type = 0; type < 12; ++type)
        EXPECT_EQ (records[0].ranges[(size_t) type].high, -1.0f) << type;
    EXPECT_EQ (records[1].ranges[LOUDNESS_TYPE_RMS].high, 0.0f);
    EXPECT_EQ (records[1].ranges[LOUDNESS_TYPE_RMS_LINKED].high, -1.0f);
}

TEST (LoudnessMeasurementRecord, ResetRestoresRowsAndEmptiesLists)
{
    LoudnessMeasurementRecord record;
    record.values[3].assign (10, 0.5f);
    record.referenceValues[4].assign (5, 0.1f);
    record.present[4] = true;
    record.firstRow.fill (1.0f);
    record.secondRow.fill (2.0f);
    record.firstText = "a";

    record.reset();
    for (int type = 0; type < 12; ++type)
    {
        EXPECT_EQ (record.firstRow[(size_t) type], -70.0f);
        EXPECT_EQ (record.secondRow[(size_t) type], 0.0f);
        EXPECT_FALSE (record.present[(size_t) type]);
        EXPECT_TRUE (record.values[(size_t) type].empty());
        EXPECT_TRUE (record.referenceValues[(size_t) type].empty());
    }
    // Reset empties the list but keeps its memory, so ten values can be added again without an
    // allocation.
    EXPECT_GE (record.values[3].capacity(), 10u);
    EXPECT_TRUE (record.firstText.isEmpty());
}
} // namespace
