/*
 * Exercises the loudness history: sliding windows of values whose histograms gain what enters and
 * lose what rolls out. A fake source supplies the lengths, the switches and the clock, so a test
 * changes a field and then asks the history to prepare again. Values arrive directly, or as timed
 * entries that wait in a queue until the clock reaches them. The later tests change the history
 * length in one go, in steps under a lock, or on a worker thread, and compare the result with a
 * second history filled from the same seed. Whatever touches a history while another thread works
 * on it has to hold that history's lock.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/metering/LoudnessHistory.h"
#include "zarnit_loudness/metering/LoudnessHistoryLengthWorker.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Holds the settings as plain fields. Lengths and the loudness type take effect with the next
// prepare, the companion switch also with updateActiveLoudnessTypes, while hold, rendering and the
// clock are changed between calls without a preparation.
struct FakeHistorySource : LoudnessHistorySource
{
    int historyBlockSize() const override { return blockSize; }
    double historySampleRate() const override { return sampleRate; }
    int historyChannelCount() const override { return channels; }
    int historyLengthSamples() const override { return historySamples; }
    float guardWindowMs() const override { return guardMs; }
    int activeLoudnessType() const override { return loudnessType; }
    bool histogramHold() const override { return hold; }
    bool companionWanted() const override { return companion; }
    bool renderActive() const override { return rendering; }
    double timeMs() const override { return now; }

    // 51200 Hz and 512-sample blocks: one block is exactly 10 ms.
    int blockSize = 512;
    double sampleRate = 51200.0;
    int channels = 2;
    // Fifty blocks, or 500 ms, half the guard window. The two lengths differ so that a test can
    // tell which of them a window follows.
    int historySamples = 50 * 512;
    float guardMs = 1000.0f; // 100 blocks
    int loudnessType = LOUDNESS_TYPE_MOMENTARY;
    bool hold = false;
    bool companion = false;
    bool rendering = false;
    // In milliseconds, and moved by the tests alone, so an entry becomes due exactly when a test
    // says so; 10 is one block.
    double now = 0.0;
};

struct HistoryFixture : ::testing::Test
{
    // The sets are handed over before the preparation, and a later prepare carries a new active
    // loudness type over to the guard set among them. One test runs this again to start from empty
    // windows.
    void SetUp() override
    {
        history.setBoundSets (&sets);
        history.prepare (true, true);
        history.prepareWindowedSets (sets);
    }

    int64_t total (int type, int measurement, int channel = 0)
    {
        return history.getLoudnessHistograms().getHistogramTotal (channel, type, measurement);
    }

    // The history works on this source and on the sets for as long as it lives, so both are
    // declared before it and destroyed after it.
    FakeHistorySource source;
    LoudnessWindowedHistogramSets sets;
    LoudnessHistory history { source };
};

TEST_F (HistoryFixture, WindowLengthsFollowHistoryAndGuardTimes)
{
    // 25600 samples in blocks of 512 make 50, and 1000 ms in blocks of 10 ms make 100.
    EXPECT_EQ (history.getHistoryCount(), 50);
    EXPECT_EQ (history.getGuardHistoryCount(), 100);

    // 120 values are more than either window holds, so the totals below come out as the window
    // lengths, 50 and 100. The varying levels have no part in that.
    for (int i = 0; i < 120; ++i)
    {
        sets.learn.addValue (history.getHistoryCount(), 0, LOUDNESS_TYPE_MOMENTARY, -30.0f + (float) (i % 13));
        history.addBoundValue (0, LOUDNESS_TYPE_MOMENTARY, -30.0f + (float) (i % 11));
    }
    EXPECT_EQ (history.getLearnHistograms()->getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 50);
    EXPECT_EQ (history.getGuardHistograms()->getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 100);

    // 10 samples are less than a block of 512 and 1 ms is less than the 10 ms of a block. Rounded
    // down both lengths would be 0, so they are held at one block.
    source.historySamples = 10;
    source.guardMs = 1.0f;
    history.prepare (true, true);
    EXPECT_EQ (history.getHistoryCount(), 1) << "shorter than a block becomes one block";
    EXPECT_EQ (history.getGuardHistoryCount(), 1);
}

TEST_F (HistoryFixture, WindowsAreFullOfMissingValuesAfterPreparation)
{
    for (int m = 0; m < 4; ++m)
        for (int t = 0; t < 12; ++t)
        {
            const auto* window = history.getHistoryRecord (1, t, m, false);
            ASSERT_NE (window, nullptr);
            ASSERT_EQ (window->values.count, 50);
            // A window has its full count from the start, with minus infinity standing for blocks
            // that have no value yet. Index 0 is the oldest and count - 1 the newest.
            for (int i = 0; i < window->values.count; ++i)
                ASSERT_EQ (window->values.at (i), -inf);
        }

    // Each of the 50 values pushes out one fill value. The histogram has not counted those, so
    // taking them out must not lower the total.
    for (int i = 0; i < 50; ++i)
        history.addChannelValue (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL, -20.0f - (float) i * 0.1f);
    EXPECT_EQ (total (LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL), 50) << "expiring fill values counts nothing";

    // Without resizing or rebuilding, the values survive a longer history: the 50 old ones move to
    // the new end, indexes 50 to 99, and the fill goes in front of them.
    source.historySamples = 100 * 512;
    history.prepare (false, false);
    const auto* window = history.getHistoryRecord (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL, false);
    ASSERT_EQ (window->values.count, 100);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (window->values.at (i), -inf) << i;
    EXPECT_EQ (window->values.at (99), -20.0f - 49 * 0.1f);
    EXPECT_EQ (total (LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL), 50);
}

TEST_F (HistoryFixture, HistogramHoldKeepsSourceValuesButNormalValuesExpire)
{
    // Hold affects the SOURCE measurement: 80 values through a window of 50 leave all 80 counted
    // there, while NORMAL loses the first 30 and stays at 50.
    source.hold = true;
    for (int i = 0; i < 80; ++i)
        for (int m : { MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_NORMAL })
            history.addChannelValue (0, LOUDNESS_TYPE_MOMENTARY, m, -25.0f);
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 80);
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 50);

    // From here each push adds one value and takes out the one that rolls off, so the total stays
    // at 80. The 30 values that left the window during the hold remain counted.
    source.hold = false;
    for (int i = 0; i < 10; ++i)
        history.addChannelValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE, -25.0f);
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 80) << "without hold the window's values roll out";
}

TEST_F (HistoryFixture, WindowsKeepRunningStatistics)
{
    // The minus infinity counts as a push and takes a place in the window, but it is kept out of
    // the all-time minimum, which stays at -30, and out of the histogram, which ends with 3.
    const float values[] = { -30.0f, -inf, -10.0f, -20.0f };
    for (float v : values)
        history.addChannelValue (1, LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_OUTPUT, v);

    const auto* window = history.getHistoryRecord (1, LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_OUTPUT, false);
    EXPECT_EQ (window->pushes, 4);
    EXPECT_EQ (window->allTimeMax, -10.0f);
    EXPECT_EQ (window->allTimeMin, -30.0f);
    EXPECT_EQ (window->values.at (window->values.count - 1), -20.0f);
    EXPECT_EQ (total (LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_OUTPUT, 1), 3) << "silence is never counted";
}

TEST_F (HistoryFixture, TimedEntriesWaitForTheirTimeAndForOfflineJobs)
{
    source.now = 0.0;
    history.clearEntries();
    for (int block = 0; block < 3; ++block)
    {
        // The flag says what happens when the queue is full, which it is not here, and the last
        // argument is the value meant for the companion histograms. Calling advanceTimeBase after
        // it puts the next entry one block later, so the three are due at 0, 10 and 20 ms.
        history.addEntry (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE, -20.0f, false, -inf);
        history.advanceTimeBase();
    }

    history.applyDueEntries();
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 1) << "only the first block is due at time 0";

    // The second entry is due now, but rendering holds everything back. It must stay in the queue,
    // since it is applied as soon as rendering ends.
    source.now = 10.0; // one block later
    source.rendering = true;
    history.applyDueEntries();
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 1) << "nothing applies while rendering";

    source.rendering = false;
    history.applyDueEntries();
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 2);
}

TEST_F (HistoryFixture, ABudgetedApplyLeavesTheRestDue)
{
    source.now = 0.0;
    history.clearEntries();
    for (int block = 0; block < 3; ++block)
    {
        history.addEntry (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE, -20.0f, false, -inf);
        history.advanceTimeBase();
    }
    // All three entries, at 0, 10 and 20 ms, are due by now, so what stops the first call is its
    // budget of two. The return value tells the caller whether due entries are left.
    source.now = 30.0;
    EXPECT_TRUE (history.applyDueEntries (2)) << "one of the three is left";
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 2);
    EXPECT_FALSE (history.applyDueEntries (2));
    EXPECT_EQ (total (LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 3);
}

// A long history's windows are mapped storage that their first round faults in page by page:
// the storage noted for prefaulting and prefaulted lets the entries of the next seconds apply
// without a page fault, in every window an entry pushes into.
TEST_F (HistoryFixture, NotedStorageLetsEntriesApplyWithoutPageFaults)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory faults in beside every first write";
#endif
    // At 200000 blocks a window is far longer than what the rounds below push, so the pushes keep
    // reaching storage that has not been written before.
    source.historySamples = 512 * 200000;
    history.prepare (true, true);
    if (PluginRingStorage::getMappedBytes() == 0)
        GTEST_SKIP() << "ring storage comes from the general allocator here";

    // Counts the faults of the calling thread alone, so whatever other threads do cannot disturb
    // the result. Minor and major faults both delay the thread and are added up.
    const auto pageFaults = []
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    long faults = 0;
    // Rounds of 150 blocks of entries for every loudness type, measurement and channel (as many
    // as the queue takes), each applied at once; a window's pushes cross a page every 1024.
    const auto applyBlocks = [&] (int rounds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            for (int block = 0; block < 150; ++block)
            {
                for (int type = 0; type < LoudnessHistograms::typeCount; ++type)
                    for (int m = 0; m < LoudnessHistograms::measurementCount; ++m)
                        for (int channel = 0; channel < source.channels; ++channel)
                            history.addEntry (channel, type, m, -20.0f - (float) (block % 7), false, -inf);
                history.addGuardEntry (0, LOUDNESS_TYPE_MOMENTARY, 1.0f, -1.0f, false);
                history.advanceTimeBase();
            }
            // 150 blocks last 1500 ms, so a jump of 10 seconds makes all the queued entries due at
            // once.
            source.now += 10000.0;
            // The reading is taken around the apply alone; faults caused by filling the queue do
            // not count.
            const long before = pageFaults();
            history.applyDueEntries();
            faults += pageFaults() - before;
        }
    };
    // The first round brings in the code and the windows' first pages.
    source.now = 0.0;
    history.clearEntries();
    applyBlocks (1);

    PluginRingPrefault prefault;
    // Each call notes a part of the storage and returns the set to go on from, and a negative
    // number when it is through. What was noted is prefaulted before the next part is asked for.
    for (int set = 0; set >= 0;)
    {
        set = history.notePrefault (prefault, set, 8);
        prefault.prefault();
    }
    // The warm-up round has left its own faults in the counter, and these were expected.
    faults = 0;
    applyBlocks (10);
    EXPECT_EQ (faults, 0) << "1650 pushes into each window crossed its first page unprefaulted";
}

// The time a trace has moved on since the newest entry: from that entry's presentation time by
// the clock, never more than one block.
TEST_F (HistoryFixture, TimeSinceTheNewestEntryIsAtMostOneBlock)
{
    // Without an entry there is no time to measure from, and the answer is 0 instead of a distance
    // from the start of the clock.
    EXPECT_EQ (history.getSamplesSinceLastEntry(), 0.0) << "no entry yet";
    source.now = 0.0;
    history.clearEntries();
    for (int block = 0; block < 2; ++block)
    {
        history.addEntry (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE, -20.0f, false, -inf);
        history.addGuardEntry (0, LOUDNESS_TYPE_MOMENTARY, 1.0f, 1.0f, false);
        history.advanceTimeBase();
    }
    source.now = 10.0;   // both blocks due; the newer one's time is 512 samples
    history.applyDueEntries();
    EXPECT_DOUBLE_EQ (history.getSamplesSinceLastEntry(), 0.0);
    // 4 ms after the newer entry's time of 10 ms is 0.4 of a block, or 204.8 samples. At 60 ms it
    // would be 50 ms or 2560 samples, which is cut to the 512 of one block.
    source.now = 14.0;
    EXPECT_NEAR (history.getSamplesSinceLastEntry(), 0.4 * 512.0, 1e-6);
    source.now = 60.0;
    EXPECT_DOUBLE_EQ (history.getSamplesSinceLastEntry(), 512.0) << "a stalled stream holds the trace one block on";
}

TEST_F (HistoryFixture, FullQueueIsFlushedBeforeTheNextEntry)
{
    for (bool applyOnOverflow : { true, false })
    {
        // The second pass needs empty windows, or the 50 values left from the first would hide
        // that its entries were dropped.
        SetUp();
        source.rendering = true;
        // The loop runs one past the capacity, so the last entry finds the queue full and has to
        // make room first.
        for (int i = 0; i <= LoudnessTimedQueue<LoudnessHistoryEntry>::capacity; ++i)
            history.addEntry (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET, -18.0f, applyOnOverflow, -inf);
        const auto expected = applyOnOverflow ? 50 : 0; // the window keeps the latest 50 of the applied ones
        EXPECT_EQ (total (LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET), expected) << applyOnOverflow;

        source.rendering = false;
        // Far beyond all entry times, so the one entry still queued is applied. Where the window
        // already holds 50 values it replaces the oldest and the total stays; where the flush
        // dropped everything it is the first.
        source.now = 1.0e6;
        history.applyDueEntries();
        EXPECT_EQ (total (LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET), applyOnOverflow ? 50 : 1) << "the entry after the flush stays queued";
    }
}

TEST_F (HistoryFixture, GuardEntriesFeedTheDeltaHistogramsAndWindows)
{
    source.now = 1.0;
    // The first value is the target's delta and the second the output's. The 70 entries exceed the
    // history of 50 blocks, which is why the totals below are 50.
    for (int i = 0; i < 70; ++i)
        history.addGuardEntry (1, LOUDNESS_TYPE_SHORT_TERM, -3.0f, 2.5f, false);
    history.applyDueEntries();

    auto& delta = history.getDeltaHistograms();
    EXPECT_EQ (delta.getHistogramTotal (1, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET), 50);
    EXPECT_EQ (delta.getHistogramTotal (1, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_OUTPUT), 50);
    // 2.5 lies 72.5 above -70, and in steps of 0.01 that is bucket 7250. Positive deltas need the
    // range to reach well above zero.
    EXPECT_EQ (delta.getBucketIndex (2.5f), 7250);
    EXPECT_EQ (delta.getHistogramCounts (1, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_OUTPUT)[7250], 50);

    const auto* targetDelta = history.getHistoryRecord (1, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET, true);
    ASSERT_NE (targetDelta, nullptr);
    EXPECT_EQ (targetDelta->values.at (targetDelta->values.count - 1), -3.0f);
    // Deltas exist for target and output alone. For the other two measurements the lookup has to
    // return null rather than a window of the loudness itself.
    EXPECT_EQ (history.getHistoryRecord (1, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_SOURCE, true), nullptr);
    EXPECT_EQ (history.getHistoryRecord (1, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL, true), nullptr);
}

TEST_F (HistoryFixture, GuardSetFollowsTheActiveLoudnessType)
{
    // The guard set counts one loudness type at a time. This value goes to the momentary type,
    // which is active, so the short-term histogram must stay empty.
    history.addBoundValue (0, LOUDNESS_TYPE_MOMENTARY, -20.0f);
    auto* guard = history.getGuardHistograms();
    EXPECT_EQ (guard->getHistogramTotal (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL), 0) << "inactive type stays empty";

    // Changing the type needs a preparation to reach the guard set. After it the set counts the
    // new type, and the value counted for the old one is gone.
    source.loudnessType = LOUDNESS_TYPE_SHORT_TERM;
    history.prepare (true, true);
    EXPECT_EQ (sets.guard.getBoundType(), LOUDNESS_TYPE_SHORT_TERM);
    history.addBoundValue (0, LOUDNESS_TYPE_SHORT_TERM, -20.0f);
    EXPECT_EQ (guard->getHistogramTotal (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL), 1);
    EXPECT_EQ (guard->getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 0);

    // Clearing the history's histograms has to reach the bound guard set too, although that set
    // belongs to the fixture and not to the history.
    history.clearHistograms();
    EXPECT_EQ (guard->getHistogramTotal (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL), 0);
}

TEST_F (HistoryFixture, CompanionCountsSidechainSourceValues)
{
    EXPECT_EQ (history.getCompanionHistograms(), nullptr);
    source.companion = true;
    // The companion comes and goes with this call alone; no full preparation is needed, and the
    // getter returns null while it is not wanted.
    history.updateActiveLoudnessTypes (false);
    ASSERT_NE (history.getCompanionHistograms(), nullptr);

    // The companion counts the last argument, -31, and not the -20 that goes to the history. The
    // total of 1 shows that the TARGET entry was not added to the SOURCE count, though it carries
    // the same value.
    history.addEntry (1, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE, -20.0f, false, -31.0f);
    history.addEntry (1, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_TARGET, -20.0f, false, -31.0f);
    history.applyDueEntries();
    auto* companion = history.getCompanionHistograms();
    EXPECT_EQ (companion->getHistogramTotal (1, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE), 1);
    EXPECT_EQ (companion->getHistogramCounts (1, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE)[(size_t) companion->getBucketIndex (-31.0f)], 1);

    source.companion = false;
    history.updateActiveLoudnessTypes (false);
    EXPECT_EQ (history.getCompanionHistograms(), nullptr);
}

TEST_F (HistoryFixture, RollingValuesFollowTheGuardStep)
{
    EXPECT_EQ (history.getRollingRecord (0).percentiles.capacity, 100);

    RollingValueSample guarded { -3.0f, -2.0f, -4.0f, true, true, false, 95.0f, true };
    // Differs from the first sample in that its third flag is set and its last one cleared. It
    // must then report its second gain, -2.5, as guarded and not its third, -6, with both guards
    // shown as inactive.
    RollingValueSample lowLevel { -1.0f, -2.5f, -6.0f, true, true, true, 40.0f, false };
    history.pushRollingValue (0, guarded);
    history.pushRollingValue (0, lowLevel);

    const auto& record = history.getRollingRecord (0);
    EXPECT_EQ (record.latest.appliedGain, -1.0f);
    EXPECT_EQ (record.latest.guardedGain, -2.5f) << "low level: the guard does not act";
    EXPECT_FALSE (record.latest.tailGuardActive);
    EXPECT_FALSE (record.latest.transientGuardActive);
    ASSERT_EQ (record.percentiles.count, 2);
    EXPECT_EQ (record.percentiles.at (0), 95.0f);
    // The sample without a usable percentile still takes a place in the ring, so the count is 2.
    // It is stored as NaN, which compares unequal even to itself and so needs isnan.
    EXPECT_TRUE (std::isnan (record.percentiles.at (1)));

    // The source has two channels, so index 3 is beyond what was prepared. The new record must
    // come with the same capacity of 100 as the first ones.
    history.pushRollingValue (3, guarded);
    EXPECT_EQ (history.getRollingRecord (3).latest.guardedGain, -4.0f) << "the store grows on demand";
    EXPECT_EQ (history.getRollingRecord (3).percentiles.capacity, 100);
    // Nothing was pushed for this band, so the lookup gives the shared empty record. The addresses
    // are compared to show that no record was made for the question.
    EXPECT_EQ (&history.getBand (7), &emptyRollingRecord());

}

// The storage a preparation takes is allocated before it: a preparation inside the reserve's scope
// (under the history lock in the engine) allocates no ring, whichever lengths change.
TEST_F (HistoryFixture, ProvidedRingStorageServesEveryPreparation)
{
    struct Case
    {
        int historyBlocks;
        float guardMs;
        bool resize, rebuild, companion;
    };
    // The cases run one after another on the same history, so each one starts from the lengths the
    // one before has left: 50 blocks, then 80, 30, 30 again, 90 and 20.
    const Case cases[] = {
        { 80, 1000.0f, false, false, false }, // longer history
        { 30, 500.0f, false, false, false },  // shorter history and guard
        { 30, 1500.0f, false, false, true },  // longer guard, companion appears
        { 90, 1500.0f, true, true, true },    // re-created windows
        { 20, 300.0f, true, false, false },
    };
    for (const auto& c : cases)
    {
        // Fills the windows, the guard set, the rolling values and the peak hold first, so that
        // the preparation has contents to carry over or to replace.
        for (int i = 0; i < 120; ++i)
        {
            const float value = -30.0f + (float) (i % 7);
            for (int channel = 0; channel < 2; ++channel)
            {
                history.addChannelValue (channel, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, value);
                history.addBoundValue (channel, LOUDNESS_TYPE_MOMENTARY, value);
                history.pushRollingValue (channel, { value, value, value, false, false, false, 50.0f, true });
            }
            history.getPeakHold().pushMax (value, 0);
        }
        source.historySamples = c.historyBlocks * source.blockSize;
        source.guardMs = c.guardMs;
        source.companion = c.companion;

        // The reserve is filled after the new lengths are set, because it has to fit them, and
        // before the scope opens, because allocating inside it is what the test rules out.
        PluginRingStorageReserve reserve;
        history.provideRingStorage (reserve);
        {
            // While this object lives, ring storage is taken from the reserve. A miss is a request
            // the reserve could not meet, so zero misses mean that the preparation found all its
            // rings ready.
            const PluginRingStorageReserve::Scope scope (reserve);
            history.prepare (c.resize, c.rebuild);
        }
        EXPECT_EQ (reserve.getMisses(), 0) << c.historyBlocks << " blocks, resize " << c.resize;
        EXPECT_GT (reserve.getKeptCount(), 0) << "replaced storage is freed with the reserve";
        EXPECT_EQ (history.getHistoryCount(), c.historyBlocks);
    }
}

// A rebuild with histograms configured beforehand leaves the history as one that configures
// its own; prepared histograms of another channel count (a preparation came between) are not
// taken.
TEST_F (HistoryFixture, ARebuildTakesOverPreparedHistogramsOnlyWhereTheyFit)
{
    // Gives the same values for the same offset, between -40 and -17.8, shifted by one step from
    // channel to channel so that mixed-up channels would show. The final flush, with a time far
    // ahead, applies guard entries that are still queued.
    const auto fill = [] (LoudnessHistory& target, int channels, int offset)
    {
        for (int i = 0; i < 300; ++i)
            for (int channel = 0; channel < channels; ++channel)
            {
                const float value = -40.0f + 0.37f * (float) ((i * 7 + channel + offset) % 61);
                target.addChannelValue (channel, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL, value);
                target.addChannelValue (channel, LOUDNESS_TYPE_INTEGRATED, MEASUREMENT_TYPE_OUTPUT, value + 1.0f);
                target.addGuardEntry (channel, LOUDNESS_TYPE_SHORT_TERM, 0.5f * value / 40.0f, -value / 80.0f, true);
            }
        target.flushGuardQueue (1.0e12, true);
    };

    struct Case
    {
        int channelsProvided, channelsPrepared;
    };
    // In the first case the channel counts agree and the prepared histograms are taken. In the
    // second a channel is added after they were provided, so the rebuild has to configure its own.
    for (const Case c : { Case { 2, 2 }, Case { 2, 3 } })
    {
        const int channelsBefore = source.channels;
        // The old histograms must hold something: after an exchange these counts turn up in the
        // prepared set, which the check on its total relies on.
        fill (history, channelsBefore, c.channelsPrepared);
        source.channels = c.channelsProvided;
        LoudnessHistory::PreparedHistograms prepared;
        history.provideHistograms (prepared);
        source.channels = c.channelsPrepared;
        history.prepare (true, true, &prepared);

        // A copy, so the reference reads the same settings from a source of its own, and the
        // changes for the next case do not reach it.
        FakeHistorySource referenceSource = source;
        LoudnessHistory reference { referenceSource };
        reference.prepare (true, true);
        // Both get the same values after the rebuild. Counts left from the earlier fill, which
        // used another offset, would show up as a difference in the buckets.
        fill (history, source.channels, 11);
        fill (reference, source.channels, 11);

        auto& rebuilt = history.getLoudnessHistograms();
        auto& configured = reference.getLoudnessHistograms();
        ASSERT_EQ (rebuilt.getChannelCount(), source.channels);
        for (int channel = 0; channel < source.channels; ++channel)
            for (int type : { (int) LOUDNESS_TYPE_SHORT_TERM, (int) LOUDNESS_TYPE_INTEGRATED })
            {
                EXPECT_EQ (rebuilt.getGatedLoudness (channel, type), configured.getGatedLoudness (channel, type));
                EXPECT_EQ (rebuilt.getLoudnessRange (channel, type), configured.getLoudnessRange (channel, type));
                for (int measurement = 0; measurement < LoudnessHistograms::measurementCount; ++measurement)
                {
                    EXPECT_EQ (rebuilt.getHistogramCounts (channel, type, measurement),
                               configured.getHistogramCounts (channel, type, measurement));
                    EXPECT_EQ (history.getDeltaHistograms().getHistogramCounts (channel, type, measurement),
                               reference.getDeltaHistograms().getHistogramCounts (channel, type, measurement));
                }
            }

        // Taken, the prepared set holds the replaced storage; left, it is as it was made.
        const bool taken = c.channelsProvided == c.channelsPrepared;
        EXPECT_EQ (prepared.loudness.getHistogramTotal (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL) > 0, taken)
            << c.channelsProvided << " channels provided, " << c.channelsPrepared << " prepared";
        EXPECT_EQ (prepared.loudness.getChannelCount(), taken ? channelsBefore : c.channelsProvided);
    }
}

TEST (RollingValueHistory, MovingHandsTheRingOver)
{
    RollingValueHistory record;
    record.reset (4);
    record.update ({ -3.0f, -2.0f, -4.0f, false, true, false, 50.0f, true });

    RollingValueHistory moved;
    moved = std::move (record);
    EXPECT_EQ (moved.latest.transientGuardActive, true);
    ASSERT_EQ (moved.percentiles.count, 1);
    EXPECT_EQ (moved.percentiles.at (0), 50.0f);
    // Reading the moved-from record is intended here: it must be left with no ring and no count,
    // so that the storage has a single owner.
    EXPECT_EQ (record.percentiles.capacity, 0);
    EXPECT_EQ (record.percentiles.count, 0);
    record.update ({}); // an emptied record takes samples without storing them
    EXPECT_EQ (record.percentiles.count, 0);
}
} // namespace

namespace
{
TEST (LoudnessRunningWindows, SetLengthKeepsTheNewestValuesAndTheirStatistics)
{
    LoudnessRunningWindows windows;
    windows.prepare (1, 50);
    for (int i = 1; i <= 30; ++i)
        windows.push (0, (float) i);

    windows.setLength (0, 10);
    // The reference is read again after each change below, so setLength, and a prepare of the same
    // shape, have to leave the channel's ring object in its place.
    const auto& ring = windows.channels[0].values;
    ASSERT_EQ (ring.count, 10);
    EXPECT_EQ (ring.at (0), 21.0f);
    // The values 21 to 30 remain and add up to 10 * (21 + 30) / 2 = 255.
    EXPECT_EQ (windows.sums.windows[0].sum, 255.0);
    EXPECT_EQ (windows.maxima.getMax (0), 30.0f);
    EXPECT_EQ (windows.minima.getMin (0), 21.0f);
    EXPECT_EQ (windows.channels[0].allTimeMin, 1.0f) << "all-time extremes survive a resize";

    // Growing pads the old end: five fill values come first and 21 moves to index 5. Minus
    // infinity must stay out of the sum, which would otherwise be lost for good.
    windows.setLength (0, 15);
    ASSERT_EQ (ring.count, 15);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (ring.at (i), -inf);
    EXPECT_EQ (ring.at (5), 21.0f);
    EXPECT_EQ (windows.sums.windows[0].sum, 255.0);

    windows.prepare (1, 15); // same shape: only a reset
    EXPECT_EQ (ring.count, 0);
    EXPECT_EQ (ring.capacity, 15);
    EXPECT_EQ (windows.channels[0].pushes, 0);
    EXPECT_EQ (windows.maxima.getMax (0), -inf);
}
} // namespace

namespace
{
// A history with its windowed sets, filled with the same values whenever made with the same seed.
struct FilledHistory
{
    explicit FilledHistory (bool hold, int historyBlocks)
    {
        source.hold = hold;
        // Set before the preparation and the type update, so that the companion exists from the
        // start; expectSameHistory requires one.
        source.companion = true;
        source.historySamples = historyBlocks * source.blockSize;
        history.setBoundSets (&sets);
        history.prepare (true, true);
        history.prepareWindowedSets (sets);
        history.updateActiveLoudnessTypes (false);
    }

    void fill (int blocks, unsigned seed)
    {
        std::mt19937 random (seed);
        std::normal_distribution<float> loudness (-23.0f, 8.0f);
        // About one value in nine is minus infinity, so that gaps pass through the windows, the
        // sums and the histograms too.
        const auto next = [&] { return random() % 9 == 0 ? -inf : loudness (random); };
        for (int block = 0; block < blocks; ++block)
        {
            source.now += 10.0;
            for (int channel = 0; channel < source.channels; ++channel)
            {
                // Every third type is filled, which keeps the fill short. The others hold fill
                // values alone and are compared all the same.
                for (int type = 0; type < LoudnessHistograms::typeCount; type += 3)
                    for (int m = 0; m < LoudnessHistograms::measurementCount; ++m)
                        history.addChannelValue (channel, type, m, next());
                history.addEntry (channel, source.loudnessType, MEASUREMENT_TYPE_SOURCE, next(), false, next());
                history.addGuardEntry (channel, source.loudnessType, next(), next(), false);
                // The learn set takes its length with each value, so after a change of the history
                // length it follows with the next push.
                sets.learn.addValue (history.getHistoryCount(), channel, source.loudnessType, next());
                history.getPeakHold().pushMax (next(), channel);
            }
            history.applyDueEntries();
        }
    }

    FakeHistorySource source;
    LoudnessWindowedHistogramSets sets;
    LoudnessHistory history { source };
    // fill does not take this lock. The tests therefore fill before a second thread starts, and
    // lock around what they do to the history afterwards.
    PluginPriorityMutex lock;
};

// Everything a reader can see of a window set, histograms left aside.
std::vector<double> windowState (const LoudnessRunningWindows& windows)
{
    std::vector<double> state;
    for (int channel = 0; channel < windows.getChannelCount(); ++channel)
    {
        const auto& window = windows.channels[(size_t) channel];
        state.push_back (window.values.count);
        state.push_back ((double) window.pushes);
        for (int i = 0; i < window.values.count; ++i)
            state.push_back (window.values.at (i));
        const auto& sum = windows.sums.windows[(size_t) channel];
        // All the numbers go into one list of doubles, so a single comparison covers the window.
        // Values are compared exactly, and equal infinities count as equal.
        state.insert (state.end(), { sum.sum, sum.total, sum.pushes, (double) sum.warmup, (double) sum.count });
        state.push_back (windows.maxima.getMax (channel));
        state.push_back (windows.minima.getMin (channel));
        state.push_back (windows.maxima.windows[(size_t) channel].count);
        state.push_back (windows.minima.windows[(size_t) channel].count);
    }
    return state;
}

// A histogram without storage adds a total and no counts, so the lists also differ when a
// histogram exists on one side alone.
std::vector<int64_t> histogramState (const LoudnessHistograms& histograms)
{
    std::vector<int64_t> state;
    for (int channel = 0; channel < histograms.getChannelCount(); ++channel)
        for (int type = 0; type < LoudnessHistograms::typeCount; ++type)
            for (int m = 0; m < LoudnessHistograms::measurementCount; ++m)
            {
                state.push_back (histograms.getHistogramTotal (channel, type, m));
                for (int32_t count : histograms.getHistogramCounts (channel, type, m))
                    state.push_back (count);
            }
    return state;
}

void expectSameHistory (FilledHistory& a, FilledHistory& b, const std::string& label)
{
    auto& x = a.history;
    auto& y = b.history;
    ASSERT_EQ (x.getHistoryCount(), y.getHistoryCount()) << label;
    for (int channel = 0; channel < a.source.channels; ++channel)
        for (int type = 0; type < LoudnessHistograms::typeCount; ++type)
            for (int m = 0; m < LoudnessHistograms::measurementCount; ++m)
                for (bool delta : { false, true })
                {
                    const auto* wx = x.getHistoryRecord (channel, type, m, delta);
                    const auto* wy = y.getHistoryRecord (channel, type, m, delta);
                    // SOURCE and NORMAL have no delta window, so null is a normal answer here.
                    // What matters is that both sides give it for the same records.
                    ASSERT_EQ (wx == nullptr, wy == nullptr);
                    if (wx == nullptr)
                        continue;
                    for (int i = 0; i < wx->values.count; ++i)
                        ASSERT_EQ (wx->values.at (i), wy->values.at (i)) << label << ", record " << channel << " " << type << " " << m;
                }
    // The records' sums and extremes through their sets.
    EXPECT_EQ (windowState (a.sets.learn.getWindows()), windowState (b.sets.learn.getWindows())) << label;
    // The companion is dereferenced below, so the function has to stop here if there is none. An
    // ASSERT leaves this helper alone, and the calling test goes on.
    ASSERT_NE (x.getCompanion(), nullptr);
    const int type = a.source.loudnessType;
    EXPECT_EQ (windowState (x.getCompanion()->windows[(size_t) type]), windowState (y.getCompanion()->windows[(size_t) type])) << label;
    EXPECT_EQ (histogramState (x.getLoudnessHistograms()), histogramState (y.getLoudnessHistograms())) << label;
    EXPECT_EQ (histogramState (x.getDeltaHistograms()), histogramState (y.getDeltaHistograms())) << label;
    EXPECT_EQ (histogramState (*x.getCompanionHistograms()), histogramState (*y.getCompanionHistograms())) << label;
    EXPECT_EQ (histogramState (*x.getLearnHistograms()), histogramState (*y.getLearnHistograms())) << label;
    for (int channel = 0; channel < a.source.channels; ++channel)
    {
        EXPECT_EQ (x.getPeakHold().getMax (channel), y.getPeakHold().getMax (channel)) << label;
        EXPECT_EQ (x.getPeakHold().windows[(size_t) channel].count, y.getPeakHold().windows[(size_t) channel].count) << label;
    }
}

// A change of the history length alone is made in steps with the lock released between them; with
// nothing arriving meanwhile it leaves the history exactly as one preparation under the lock.
TEST (LoudnessHistoryLengthChange, LeavesTheHistoryAsOnePreparationWould)
{
    struct Case
    {
        bool hold;
        int from;
        int to;
        int filledBlocks;
    };
    // Shrinking and growing with and without hold, then large changes both ways. The fourth case
    // fills 30 of its 50 blocks, so fill values from the preparation are still in the windows when
    // the length changes.
    const Case cases[] = { { false, 50, 20, 130 }, { false, 50, 120, 130 }, { true, 50, 20, 130 },
                           { true, 50, 120, 30 },  { false, 400, 7, 900 },  { false, 7, 400, 900 } };
    for (const auto& c : cases)
    {
        FilledHistory reference (c.hold, c.from), stepped (c.hold, c.from);
        reference.fill (c.filledBlocks, 5);
        stepped.fill (c.filledBlocks, 5);
        reference.source.historySamples = stepped.source.historySamples = c.to * reference.source.blockSize;

        reference.history.prepare (false, false);
        // Called with the lock free, because it takes and releases it by itself between its steps.
        prepareHistoryLocked (stepped.history, stepped.lock, false, false);
        const auto label = "hold " + std::to_string (c.hold) + ", " + std::to_string (c.from) + " -> " + std::to_string (c.to);
        expectSameHistory (reference, stepped, label);

        // Pushes more blocks than the new length, so all values kept by the change roll out again.
        // A value carried over wrongly would then be taken out of the wrong bucket or be left
        // behind in the counts.
        reference.fill (c.to + 10, 6);
        stepped.fill (c.to + 10, 6);
        expectSameHistory (reference, stepped, label + ", filled on");
    }
}

// Values keep arriving from another thread while the length changes back and forth: every window
// ends at the new length and its histograms count exactly the values it holds.
TEST (LoudnessHistoryLengthChange, StaysConsistentWhileValuesArrive)
{
    FilledHistory filled (false, 300);
    filled.fill (400, 9);
    std::atomic<bool> running { true };
    std::thread writer ([&]
    {
        std::mt19937 random (3);
        std::normal_distribution<float> loudness (-23.0f, 8.0f);
        while (running.load())
        {
            // Locked anew for each round, so the length change gets its turns between two pushes,
            // and both channels have moved on by one value whenever the lock is free.
            const std::scoped_lock lock (filled.lock);
            for (int channel = 0; channel < 2; ++channel)
                filled.history.addChannelValue (channel, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET, loudness (random));
        }
    });

    for (int blocks : { 2000, 40, 1300, 300 })
    {
        {
            const std::scoped_lock lock (filled.lock);
            // The source is read by the history, so the field is set under the lock. The block
            // ends before the call below, which needs the lock itself.
            filled.source.historySamples = blocks * filled.source.blockSize;
        }
        prepareHistoryLocked (filled.history, filled.lock, false, false);

        // The writer is still running, and without the lock the window could move on between
        // reading its values and reading the total.
        const std::scoped_lock lock (filled.lock);
        ASSERT_EQ (filled.history.getHistoryCount(), blocks);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* window = filled.history.getHistoryRecord (channel, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET, false);
            ASSERT_EQ (window->values.count, blocks);
            // Fill values are in the window but not in the histogram, so the total is compared
            // with the finite values and not with the window's count.
            int64_t finite = 0;
            for (int i = 0; i < window->values.count; ++i)
                finite += std::isfinite (window->values.at (i)) ? 1 : 0;
            EXPECT_EQ (filled.history.getLoudnessHistograms().getHistogramTotal (channel, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_TARGET), finite)
                << blocks << " blocks, channel " << channel;
        }
    }
    running.store (false);
    writer.join();
}

// The lengths handed to the worker one after another while it works: however many of them it
// installed on the way, the history ends as one preparation to the last would leave it (lengths
// that only grow or only shrink keep and drop the same values in the same order either way).
TEST (LoudnessHistoryLengthWorker, TheLastOfSeveralChangesWins)
{
    struct Case
    {
        bool hold;
        int from;
        int filledBlocks;
        std::vector<int> lengths;
    };
    const Case cases[] = { { false, 300, 700, { 900, 1500, 2600 } },
                           { true, 300, 700, { 900, 1500, 2600 } },
                           { false, 2600, 3000, { 1500, 900, 40 } } };
    for (const auto& c : cases)
    {
        FilledHistory reference (c.hold, c.from), changed (c.hold, c.from);
        reference.fill (c.filledBlocks, 4);
        changed.fill (c.filledBlocks, 4);
        // Made after both fills, which run without the lock, and declared after the history it
        // works on, so it is destroyed first.
        LoudnessHistoryLengthWorker worker (changed.history, changed.lock);
        worker.start();
        for (int blocks : c.lengths)
        {
            {
                const std::scoped_lock lock (changed.lock);
                changed.source.historySamples = blocks * changed.source.blockSize;
            }
            worker.prepare();
        }
        // Waits without holding the lock, which the worker needs to install its result. The
        // comparison takes it afterwards.
        ASSERT_TRUE (worker.waitUntilSettled (std::chrono::seconds (30)));

        // The reference goes to the last length directly and skips those in between, which is what
        // the worker's result has to equal.
        reference.source.historySamples = c.lengths.back() * reference.source.blockSize;
        reference.history.prepare (false, false);
        const std::scoped_lock lock (changed.lock);
        expectSameHistory (reference, changed, "hold " + std::to_string (c.hold) + ", to " + std::to_string (c.lengths.back()));
    }
}

// Every window of the history at the given length (the history's lock taken).
void expectWholeHistory (FilledHistory& filled, int blocks, const std::string& label)
{
    ASSERT_EQ (filled.history.getHistoryCount(), blocks) << label;
    for (int channel = 0; channel < filled.source.channels; ++channel)
        for (int type = 0; type < LoudnessHistograms::typeCount; type += 3)
            for (int m = 0; m < LoudnessHistograms::measurementCount; ++m)
            {
                const auto* window = filled.history.getHistoryRecord (channel, type, m, false);
                ASSERT_NE (window, nullptr);
                // fill writes to the same every third type, so the windows looked at here are the
                // ones that had values to carry over.
                ASSERT_EQ (window->values.count, blocks) << label << ", channel " << channel << " type " << type << " measurement " << m;
            }
}

// A preparation of its own (a new playback set-up) lands before, during or after the worker's
// change, as the pause before it decides: the rings the change followed are gone, so it must
// neither install its storage over the new ones nor undo their length.
TEST (LoudnessHistoryLengthWorker, APreparationMeanwhileTakesOver)
{
    for (int pauseMs : { 0, 1, 5, 40 })
    {
        FilledHistory filled (false, 300);
        filled.fill (700, 4);
        LoudnessHistoryLengthWorker worker (filled.history, filled.lock);
        worker.start();
        {
            const std::scoped_lock lock (filled.lock);
            // A long target gives the worker enough to do for the different pauses to meet it at
            // different stages.
            filled.source.historySamples = 8000 * filled.source.blockSize;
        }
        worker.prepare();
        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        {
            const std::scoped_lock lock (filled.lock);
            filled.source.historySamples = 1000 * filled.source.blockSize;
            // Made directly on the history and not through the worker, with new windows, while the
            // worker may still hold storage built for 8000 blocks.
            filled.history.prepare (true, true);
        }
        ASSERT_TRUE (worker.waitUntilSettled (std::chrono::seconds (30)));

        const auto label = "pause " + std::to_string (pauseMs) + " ms";
        const std::scoped_lock lock (filled.lock);
        expectWholeHistory (filled, 1000, label);
        // This window had values from fill. The preparation made it anew, so a finite value in it
        // could only come from a change that was installed too late.
        const auto* window = filled.history.getHistoryRecord (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE, false);
        for (int i = 0; i < window->values.count; ++i)
            ASSERT_EQ (window->values.at (i), -inf) << label << ": a value from before the preparation at " << i;
    }
}

// The worker goes (its owner is taken apart) with a change running, here a shrink whose dropped
// values leave the live rings (and the histograms) in steps: it stops at a step's end, and the
// next preparation leaves the history as if the stopped change had never begun.
TEST (LoudnessHistoryLengthWorker, StopsWithAChangeRunning)
{
    for (int pauseMs : { 0, 1, 5 })
    {
        FilledHistory reference (false, 6000), filled (false, 6000);
        reference.fill (6500, 7);
        filled.fill (6500, 7);
        // Held by pointer so that the test can destroy it at a chosen moment, in the middle of its
        // change.
        auto worker = std::make_unique<LoudnessHistoryLengthWorker> (filled.history, filled.lock);
        worker->start();
        {
            const std::scoped_lock lock (filled.lock);
            filled.source.historySamples = 40 * filled.source.blockSize;
        }
        worker->prepare();
        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        // The lock is free here, so the worker can finish the step it is in. Once this returns no
        // other thread uses the history, and the preparation below starts from what the stopped
        // change has left.
        worker.reset();

        // Both histories go from 6000 blocks to 40 by the same route. Values the stopped change
        // had already taken out must not be removed from the histograms a second time, which the
        // comparison of the counts would show.
        reference.source.historySamples = filled.source.historySamples;
        prepareHistoryLocked (reference.history, reference.lock, false, false);
        prepareHistoryLocked (filled.history, filled.lock, false, false);
        expectSameHistory (reference, filled, "pause " + std::to_string (pauseMs) + " ms");
    }
}
} // namespace
