/*
 * Checks the loudness histograms in two ways: against numbers worked out by hand, and against
 * plain recounts of the same values kept beside them. Values go in through addValue, come out
 * through removeValue, and are read back as totals, bucket counts, gated loudness, loudness range
 * and percentile ranges. The fixture configures a two-channel set before each test, and some tests
 * call SetUp again to start over from empty histograms. The recounting tests change the histogram
 * and their own array in the same step, since the comparisons that follow are mostly exact. The
 * rest covers clearing, linked types, checkpoints and a set that was not configured.
 */
#include "support/Infinity.h"
#include "zarnit_loudness/metering/LoudnessHistograms.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{

// SetUp rebuilds the same member object, so a test may call it again in its middle: all counts are
// dropped, and checkpoints taken earlier no longer apply.
struct HistogramsFixture : ::testing::Test
{
    void SetUp() override
    {
        // bucketCentre has the minimum -70 and the step 0.01 written into it, so the two must
        // change together. The second channel is there to show that values stay on their channel,
        // or are shared where a type is linked.
        histograms.configure (2, -70.0f, 20.0f, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(),
                              LoudnessHistograms::allMeasurementsEnabled());
    }

    // The values go to the NORMAL measurement, the one the gated loudness and loudness range tests
    // read. A count of zero adds nothing.
    void addMany (float value, int count, int type = LOUDNESS_TYPE_MOMENTARY, int channel = 0)
    {
        for (int i = 0; i < count; ++i)
            histograms.addValue (channel, type, MEASUREMENT_TYPE_NORMAL, value);
    }

    // Centre of bucket k, far from any edge so single-precision rounding cannot move it.
    static float bucketCentre (int k) { return -70.0f + ((float) k + 0.5f) * 0.01f; }

    LoudnessHistograms histograms;
};

TEST (LoudnessHistogramsGeometry, BucketCountsFollowRangeAndResolution)
{
    // A range of 90 in steps of 0.01 makes 9000 steps, and two buckets more give 9002; a range of
    // 140 gives 14000 + 2. Bucket 9000 takes the maximum itself, and the last one stays unfilled
    // as the answer for ranks beyond the total.
    const struct
    {
        float minimum, maximum;
        int buckets;
    } cases[] = { { -70.0f, 20.0f, 9002 }, { -70.0f, 70.0f, 14002 } };

    for (const auto& c : cases)
    {
        LoudnessHistograms histograms;
        histograms.configure (1, c.minimum, c.maximum, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(),
                              LoudnessHistograms::allMeasurementsEnabled());
        EXPECT_EQ (histograms.getBucketCount(), c.buckets) << c.maximum;
        // The counts span the whole range from configuration on, before a value has been added, so
        // a bucket index can be used on them directly.
        EXPECT_EQ (histograms.getHistogramCounts (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE).size(), (size_t) c.buckets);
    }
}

TEST_F (HistogramsFixture, ValuesLandInTheirBucketsOrAreRejected)
{
    // The index is the distance from the minimum in steps, rounded down: -23 is 47 above -70,
    // bucket 4700, while -23.005 gives 4699.5 and so 4699. The maximum 20 is still inside at 9000,
    // one step further is rejected, and infinities and NaN must be turned away as well.
    const struct
    {
        float value;
        int bucket; // -1: rejected
    } cases[] = {
        { -70.0f, 0 }, { -23.0f, 4700 }, { -23.005f, 4699 }, { 20.0f, 9000 },
        { 20.01f, -1 }, { -70.01f, -1 }, { -inf, -1 }, { inf, -1 }, { std::nanf (""), -1 },
    };

    for (const auto& c : cases)
    {
        // A new set for each value keeps the total at 0 or 1, so it shows what became of this one
        // value.
        LoudnessHistograms h;
        h.configure (1, -70.0f, 20.0f, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(), LoudnessHistograms::allMeasurementsEnabled());
        h.addValue (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_SOURCE, c.value);
        const auto& counts = h.getHistogramCounts (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_SOURCE);
        EXPECT_EQ (h.getBucketIndex (c.value), c.bucket) << c.value;
        EXPECT_EQ (h.getHistogramTotal (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_SOURCE), c.bucket >= 0 ? 1 : 0) << c.value;
        // A rejected value has bucket -1, which would turn into a huge index once cast to size_t.
        if (c.bucket >= 0)
        {
            EXPECT_EQ (counts[(size_t) c.bucket], 1) << c.value;
        }
    }
}

TEST_F (HistogramsFixture, TotalsAreKeptPerMeasurementAndDisabledHistogramsAreEmpty)
{
    // Five values on channel 0 must show up in one histogram alone: the loop looks at the other
    // three measurements, and the line after it at the same histogram on channel 1.
    addMany (-30.0f, 5);
    EXPECT_EQ (histograms.getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 5);
    for (int m : { MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT })
        EXPECT_EQ (histograms.getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, m), 0);
    EXPECT_EQ (histograms.getHistogramTotal (1, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 0);

    auto types = LoudnessHistograms::allTypesEnabled();
    types[LOUDNESS_TYPE_RMS] = false;
    LoudnessHistograms partial;
    // The flags are in measurement order, so just the one at index 1 is enabled and SOURCE, at
    // index 0, gets no storage. RMS is switched off by its type instead. Either way an added value
    // is dropped, and the counts read back as an empty vector rather than as zeros.
    partial.configure (1, -70.0f, 20.0f, 0.01f, nullptr, types, { false, true, false, false });
    partial.addValue (0, LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_NORMAL, -20.0f);
    partial.addValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE, -20.0f);
    EXPECT_EQ (partial.getHistogramTotal (0, LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_NORMAL), 0);
    EXPECT_TRUE (partial.getHistogramCounts (0, LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_NORMAL).empty());
    EXPECT_TRUE (partial.getHistogramCounts (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_SOURCE).empty());
    // Type 12 and measurement 4 lie one past the indexes in use. The accessor has to answer them
    // with an empty vector instead of reading beyond its storage.
    EXPECT_TRUE (partial.getHistogramCounts (0, 12, MEASUREMENT_TYPE_NORMAL).empty());
    EXPECT_TRUE (partial.getHistogramCounts (0, LOUDNESS_TYPE_MOMENTARY, 4).empty());
}

TEST_F (HistogramsFixture, RemovingUndoesAddingExactly)
{
    addMany (-23.0f, 3);
    addMany (-41.37f, 2);
    // This has to be a copy. The histogram is changed in place below, and a reference would
    // compare it with itself.
    const auto before = *histograms.findHistogram (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL);

    // Nothing was added at -10, so the removal must leave everything as it is. If it were counted,
    // the total would fall from 5 to 4 and the trees would no longer agree with the counts.
    histograms.removeValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, -10.0f); // empty bucket
    addMany (-5.5f, 1);
    histograms.removeValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, -5.5f);

    const auto& after = *histograms.findHistogram (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL);
    // The trees are compared as well as the counts: a removal that missed a tree node would leave
    // the counts right and the ranks and gated means wrong.
    EXPECT_EQ (after.counts, before.counts);
    EXPECT_EQ (after.countTree, before.countTree);
    EXPECT_EQ (after.weightTree, before.weightTree);
    EXPECT_EQ (after.total, before.total);
    EXPECT_EQ (after.weightedTotal, before.weightedTotal);
}

TEST_F (HistogramsFixture, GatedLoudnessAndRangeOfKnownDistributions)
{
    // The gate lies 10 below the plain mean. Two equal halves at -23 and -40 have the mean -31.5
    // and the gate -41.5, so both stay. With 90 values at -20 and 10 at -60 the mean is -24 and
    // the gate -34, so the quiet ones drop out and -20 remains.
    const struct
    {
        const char* what;
        std::vector<std::pair<float, int>> values;
        float gated;
    } cases[] = {
        { "one level", { { -23.0f, 10 } }, -23.0f },
        { "two levels inside the gate", { { -23.0f, 50 }, { -40.0f, 50 } }, -31.5f },
        { "quiet tenth below the gate", { { -20.0f, 90 }, { -60.0f, 10 } }, -20.0f },
    };

    for (const auto& c : cases)
    {
        // Without this the levels of the case before would still be counted and would shift the
        // mean.
        SetUp();
        for (const auto& [value, count] : c.values)
            addMany (value, count);
        EXPECT_NEAR (histograms.getGatedLoudness (0, LOUDNESS_TYPE_MOMENTARY), c.gated, 1e-4) << c.what;
    }

    SetUp();
    EXPECT_EQ (histograms.getGatedLoudness (0, LOUDNESS_TYPE_MOMENTARY), -inf);
    EXPECT_EQ (histograms.getLoudnessRange (0, LOUDNESS_TYPE_MOMENTARY), 0.0f);
    // With one value both ranks of the range come to (0 * p + 0.5) cut to 0, plus 1, so they meet
    // in the same bucket and the range is exactly 0.
    addMany (-18.0f, 1);
    EXPECT_EQ (histograms.getLoudnessRange (0, LOUDNESS_TYPE_MOMENTARY), 0.0f);

    SetUp();
    // One value in each of the buckets 0 to 99. The upper rank falls on 99 * 0.95 + 0.5 = 94.55,
    // bucket 94, and the lower on 99 * 0.1 + 0.5 = 10.4, bucket 10, which are 84 steps or 0.84
    // apart.
    for (int k = 0; k < 100; ++k)
        addMany (bucketCentre (k), 1);
    EXPECT_NEAR (histograms.getLoudnessRange (0, LOUDNESS_TYPE_MOMENTARY), 0.84f, 1e-4);
}

TEST_F (HistogramsFixture, ClearSelectsMeasurementsAndSkipsInactiveOnes)
{
    // Puts one value into each measurement, so that in the totals a 1 stands for a histogram that
    // was kept and a 0 for one that was cleared.
    const auto fillAll = [this]
    {
        for (int m = 0; m < 4; ++m)
            histograms.addValue (0, LOUDNESS_TYPE_SHORT_TERM, m, -30.0f);
    };
    const auto totals = [this]
    {
        std::vector<int64_t> t;
        for (int m = 0; m < 4; ++m)
            t.push_back (histograms.getHistogramTotal (0, LOUDNESS_TYPE_SHORT_TERM, m));
        return t;
    };

    fillAll();
    // Clearing NORMAL takes the other measurements with it, whereas clearing OUTPUT, further down,
    // empties OUTPUT alone.
    histograms.clear (LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL);
    EXPECT_EQ (totals(), (std::vector<int64_t> { 0, 0, 0, 0 }));

    fillAll();
    histograms.clear (LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_OUTPUT);
    EXPECT_EQ (totals(), (std::vector<int64_t> { 1, 1, 1, 0 }));

    // An inactive measurement is left out of the clearing that NORMAL spreads to the others, so
    // SOURCE keeps its 1 while the rest go to 0.
    histograms.setMeasurementActive (MEASUREMENT_TYPE_SOURCE, false);
    histograms.clear (LoudnessHistograms::allTypes, MEASUREMENT_TYPE_NORMAL);
    EXPECT_EQ (totals(), (std::vector<int64_t> { 1, 0, 0, 0 }));
    histograms.addValue (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_SOURCE, -30.0f);
    EXPECT_EQ (totals(), (std::vector<int64_t> { 1, 0, 0, 0 })) << "inactive measurement takes no values";

    // A full reset differs from clear in two ways: it empties the inactive measurement too, and it
    // makes that measurement active again.
    histograms.resetAll();
    EXPECT_EQ (totals(), (std::vector<int64_t> { 0, 0, 0, 0 }));
    EXPECT_TRUE (histograms.isMeasurementActive (MEASUREMENT_TYPE_SOURCE));
}

TEST_F (HistogramsFixture, LinkedTypesReadTheSameOnEveryChannel)
{
    // The values are written through channel 0 and run from -20 down to -34.43, all inside the
    // range, so all 40 must be counted whichever channel reads them.
    for (int i = 0; i < 40; ++i)
        histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY_LINKED, MEASUREMENT_TYPE_NORMAL, -20.0f - (float) i * 0.37f);

    for (int channel : { 0, 1 })
    {
        EXPECT_EQ (histograms.getHistogramTotal (channel, LOUDNESS_TYPE_MOMENTARY_LINKED, MEASUREMENT_TYPE_NORMAL), 40);
        EXPECT_EQ (histograms.getHistogramCounts (channel, LOUDNESS_TYPE_MOMENTARY_LINKED, MEASUREMENT_TYPE_NORMAL),
                   histograms.getHistogramCounts (0, LOUDNESS_TYPE_MOMENTARY_LINKED, MEASUREMENT_TYPE_NORMAL));
        EXPECT_EQ (histograms.getGatedLoudness (channel, LOUDNESS_TYPE_MOMENTARY_LINKED),
                   histograms.getGatedLoudness (0, LOUDNESS_TYPE_MOMENTARY_LINKED));
        EXPECT_EQ (histograms.getLoudnessRange (channel, LOUDNESS_TYPE_MOMENTARY_LINKED),
                   histograms.getLoudnessRange (0, LOUDNESS_TYPE_MOMENTARY_LINKED));
    }
}

// A linked type keeps its one histogram on channel 0: its percentiles read the same through any
// channel (the count tree and the total come from the same histogram), and no other channel
// gets storage of its own, not even when the set is emptied again.
TEST_F (HistogramsFixture, LinkedTypesKeepTheirOneHistogramOnChannelZero)
{
    for (int i = 0; i < 40; ++i)
        histograms.addValue (0, LOUDNESS_TYPE_SHORT_TERM_LINKED, MEASUREMENT_TYPE_SOURCE, -30.0f + (float) i * 0.25f);

    // The bounds start turned round, low at 0 and high at -70, because the query moves low
    // downwards and high upwards from what it is given. The check that low ends below high thus
    // also shows that both were written.
    float low0 = 0.0f, high0 = -70.0f, low1 = 0.0f, high1 = -70.0f;
    histograms.getPercentileRange (0, LOUDNESS_TYPE_SHORT_TERM_LINKED, MEASUREMENT_TYPE_SOURCE, low0, high0, 0.1f, 0.9f);
    histograms.getPercentileRange (1, LOUDNESS_TYPE_SHORT_TERM_LINKED, MEASUREMENT_TYPE_SOURCE, low1, high1, 0.1f, 0.9f);
    EXPECT_LT (low0, high0);
    EXPECT_EQ (low1, low0);
    EXPECT_EQ (high1, high0);

    histograms.resetAll();
    for (int type = 0; type < LoudnessHistograms::typeCount; ++type)
        for (int measurement = 0; measurement < LoudnessHistograms::measurementCount; ++measurement)
        {
            EXPECT_NE (histograms.findHistogram (0, type, measurement), nullptr) << type << " " << measurement;
            EXPECT_EQ (histograms.findHistogram (1, type, measurement) != nullptr, ! isLinkedLoudnessType (type))
                << type << " " << measurement;
        }
}

// A sliding window of random values, checked after every step against a sorted copy of the
// values it holds: exercises both Fenwick trees through adds and removes.
TEST_F (HistogramsFixture, StatisticsMatchSortedReferenceWhileWindowSlides)
{
    // A fixed seed repeats the same values on every run with the same standard library, so a
    // failing step can be found again.
    std::mt19937 random (1234);
    std::uniform_int_distribution<int> loud (3000, 6500); // -40 .. -5 LUFS
    std::uniform_int_distribution<int> quiet (0, 1500);   // -70 .. -55 LUFS
    constexpr int window = 300;
    // Bucket numbers are held instead of levels, which keeps the reference free of rounding;
    // bucketCentre turns them into levels when they are added or removed.
    std::vector<int> held;

    for (int step = 0; step < 900; ++step)
    {
        // Each seventh value is quiet, which gives the gate something to drop: the mean settles
        // near -28 and the gate near -38, above the whole quiet range.
        const int k = step % 7 == 0 ? quiet (random) : loud (random);
        held.push_back (k);
        histograms.addValue (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL, bucketCentre (k));
        if ((int) held.size() > window)
        {
            // The oldest number is still needed to find its bucket, so the histogram gives the
            // value back before the number is erased.
            histograms.removeValue (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL, bucketCentre (held.front()));
            held.erase (held.begin());
        }
        // The reference is sorted and summed anew for each check, so just every 37th step is
        // compared, and the last one. Step 0 is among them and covers a window of a single value.
        if (step % 37 != 0 && step != 899)
            continue;

        std::vector<int> sorted (held);
        std::sort (sorted.begin(), sorted.end());
        const auto n = (int64_t) sorted.size();
        // Statistics are made from the lower edges of the buckets, although the values were added
        // at the centres, so the reference has to use edges too or it would be off by half a step.
        const auto edge = [] (int k) { return -70.0 + (double) k * 0.01; };

        // Loudness range: values at ranks round((n-1) p) + 1.
        const int b95 = sorted[(size_t) (int64_t) ((double) (n - 1) * 0.95 + 0.5)];
        // The number computed here counts from zero, one less than the rank. With 300 values, 299
        // * 0.95 + 0.5 gives index 284 and 299 * 0.1 + 0.5 gives index 30.
        const int b10 = sorted[(size_t) (int64_t) ((double) (n - 1) * 0.1 + 0.5)];
        EXPECT_NEAR (histograms.getLoudnessRange (0, LOUDNESS_TYPE_SHORT_TERM), (b95 - b10) * 0.01, 1e-3) << step;

        // Gated mean of bucket edges, gate 10 below the plain mean.
        double mean = 0;
        for (int k : sorted)
            mean += edge (k);
        mean /= (double) n;
        // A mean of -28 gives (-28 - 10 + 70) * 100 = 3200. For a mean below -60 the number is
        // negative and all values pass. The division further down cannot meet a zero count,
        // because some value is at least as loud as the mean.
        const auto gateBucket = (int) std::floor ((mean - 10.0 + 70.0) * 100.0);
        double gatedSum = 0;
        int gatedCount = 0;
        for (int k : sorted)
            if (k >= gateBucket)
            {
                gatedSum += edge (k);
                ++gatedCount;
            }
        EXPECT_NEAR (histograms.getGatedLoudness (0, LOUDNESS_TYPE_SHORT_TERM), gatedSum / gatedCount, 1e-3) << step;

        // Percentile range: first bucket reaching the low fraction, then the first later bucket
        // whose cumulative count exceeds the high fraction.
        for (const auto& [lowFraction, highFraction] : { std::pair { 0.1f, 0.9f }, std::pair { 0.0f, 1.0f }, std::pair { 0.5f, 0.5f } })
        {
            // For 300 values and 0.5 this is the 150th, index 149. A fraction of 0 would ask for
            // the value before the first, so the rank is raised to 1.
            const auto lowRank = std::max<int64_t> ((int64_t) std::ceil ((double) n * lowFraction), 1) - 1;
            const int f = sorted[(size_t) lowRank];
            const auto highRank = (int64_t) std::floor ((double) n * highFraction);
            // The high end needs a count above the fraction: with 300 values and 0.5 that is the
            // 151st, index 150. If it shares the low value's bucket, the next bucket is taken, and
            // at fraction 1 no count is high enough, which leaves the last bucket.
            int g = highRank < n ? std::max (sorted[(size_t) highRank], f + 1) : histograms.getLastBucket();
            float low = 0.0f, high = -70.0f;
            histograms.getPercentileRange (0, LOUDNESS_TYPE_SHORT_TERM, MEASUREMENT_TYPE_NORMAL, low, high, lowFraction, highFraction);
            EXPECT_NEAR (low, std::min (0.0, edge (f)), 1e-3) << step << " " << lowFraction;
            EXPECT_NEAR (high, std::max (-70.0, edge (g)), 1e-3) << step << " " << highFraction;
        }
    }
}

// Every query against a plain recount of the buckets, exactly, through random adds and removes on
// geometries of one block, of a last block cut short, and the two the engine uses; values crowd
// the first and the last fillable buckets and the block edges, and the checks start empty and
// with one value.
TEST (LoudnessHistogramsQueries, EveryQueryMatchesAPlainRecount)
{
    const struct
    {
        float minimum, maximum, resolution;
        int steps;
        // The chance that a step takes a held value out instead of adding one. At 0.5 the set
        // stays small and often runs empty, and at 0 it grows to 600 values without a removal.
        double removeShare;
    } cases[] = {
        { 0.0f, 1.0f, 0.1f, 300, 0.4 },
        { -70.0f, 20.0f, 0.01f, 3000, 0.3 },
        { -70.0f, 70.0f, 0.01f, 2000, 0.5 },
        { -70.0f, 20.0f, 0.01f, 600, 0.0 },
    };
    constexpr int type = LOUDNESS_TYPE_SHORT_TERM;

    for (const auto& c : cases)
    {
        LoudnessHistograms histograms;
        histograms.configure (1, c.minimum, c.maximum, c.resolution, nullptr, LoudnessHistograms::allTypesEnabled(),
                              LoudnessHistograms::allMeasurementsEnabled());
        const int buckets = histograms.getBucketCount();
        // For 9002 buckets this is the centre of bucket 9000, a level of 20.005, which is above
        // the stated maximum and still accepted. Every pick below stays at or under this bucket,
        // so the recount is not indexed with -1.
        const int lastFillable = histograms.getBucketIndex (histograms.getBucketValue (buckets - 2) + 0.5f * c.resolution);
        ASSERT_EQ (lastFillable, buckets - 2);
        std::vector<int64_t> recount ((size_t) buckets, 0);
        std::vector<float> held;
        std::mt19937 random ((unsigned) buckets + (unsigned) c.steps);
        std::uniform_real_distribution<double> share (0.0, 1.0);
        std::uniform_int_distribution<int> anyBucket (0, lastFillable);
        std::uniform_int_distribution<int> near (0, 20);

        const auto pickBucket = [&]
        {
            switch (near (random) % 4)
            {
                case 0: return std::min (near (random), lastFillable);
                case 1: return std::max (lastFillable - near (random), 0);
                // Takes the start of a random block and moves by -1, 0 or 1, which hits the last
                // bucket of the block before and the first two of this one. The clamp is needed
                // for block 0, where -1 would come out.
                case 2: return std::clamp (LoudnessHistogram::bucketsPerBlock * (anyBucket (random) / LoudnessHistogram::bucketsPerBlock) - 1 + near (random) % 3, 0, lastFillable);
                default: return anyBucket (random);
            }
        };

        // SOURCE holds the same values without a weight tree.
        const auto apply = [&] (float value, bool add)
        {
            // Both measurements get the same changes, because check compares both with the one
            // recount.
            for (int m : { MEASUREMENT_TYPE_NORMAL, MEASUREMENT_TYPE_SOURCE })
                if (add)
                    histograms.addValue (0, type, m, value);
                else
                    histograms.removeValue (0, type, m, value);
        };

        // A failing ASSERT leaves just this lambda, and the steps go on; the trace names the
        // geometry and the step a message belongs to.
        const auto check = [&] (int step)
        {
            SCOPED_TRACE (::testing::Message() << c.maximum << " by " << c.resolution << ", step " << step);
            for (int m : { MEASUREMENT_TYPE_NORMAL, MEASUREMENT_TYPE_SOURCE })
            {
                const auto* histogram = histograms.findHistogram (0, type, m);
                ASSERT_NE (histogram, nullptr);
                const bool normal = m == MEASUREMENT_TYPE_NORMAL;
                int64_t count = 0, weight = 0;
                std::vector<int64_t> cumulative;
                for (int b = 0; b < buckets; ++b)
                {
                    count += recount[(size_t) b];
                    weight += (int64_t) b * recount[(size_t) b];
                    cumulative.push_back (count);
                    // The prefix includes bucket b itself. SOURCE answers 0 for a weight prefix
                    // because it has no weight tree, yet its weighted total is kept like that of
                    // NORMAL.
                    ASSERT_EQ (histogram->prefixCount (b), count) << b;
                    ASSERT_EQ (histogram->prefixWeight (b), normal ? weight : 0) << b;
                }
                EXPECT_EQ (histogram->total, count);
                EXPECT_EQ (histogram->weightedTotal, weight);
                EXPECT_EQ (histogram->prefixCount (-1), 0);
                EXPECT_EQ (histogram->prefixCount (buckets + 5), count);

                // Ranks count from 1. Zero and below belong to bucket 0 and anything above the
                // count to the last bucket, so the list has ranks on both sides of each limit;
                // with an empty set several of them coincide.
                std::vector<int64_t> ranks { -1, 0, 1, 2, count / 10, count / 2, count - 1, count, count + 1 };
                for (int i = 0; i < 20; ++i)
                    ranks.push_back (1 + (int64_t) (share (random) * (double) std::max<int64_t> (count, 1)));
                for (const int64_t k : ranks)
                {
                    int expected = 0;
                    if (k > count)
                        expected = buckets - 1;
                    else if (k > 0)
                        expected = (int) (std::lower_bound (cumulative.begin(), cumulative.end(), k) - cumulative.begin());
                    // The wanted bucket is the first whose cumulative count reaches the rank. With
                    // cumulative counts 0, 2, 2, 5, rank 2 is in bucket 1 and rank 3 in bucket 3;
                    // empty buckets are passed over.
                    EXPECT_EQ (histogram->percentileBucket (k), expected) << "k " << k;
                }
            }

            // The NORMAL readings built from the recount the way their definitions read.
            const auto n = (double) histograms.getHistogramTotal (0, type, MEASUREMENT_TYPE_NORMAL);
            const auto* histogram = histograms.findHistogram (0, type, MEASUREMENT_TYPE_NORMAL);
            const auto at = [&] (int64_t k)
            {
                int64_t sum = 0;
                for (int b = 0; b < buckets; ++b)
                    if ((sum += recount[(size_t) b]) >= k)
                        return b;
                return buckets - 1;
            };
            // Leaves before the divisions by n below. An empty histogram reads as minus infinity
            // for the loudness and 0 for the range.
            if (n == 0)
            {
                EXPECT_EQ (histograms.getGatedLoudness (0, type), -inf);
                EXPECT_EQ (histograms.getLoudnessRange (0, type), 0.0f);
                return;
            }
            // The weighted total is the sum of the bucket numbers, so the minimum is added once
            // per value: buckets 4700 and 4000 sum to 8700, times 0.01 is 87, less 140 is -53, and
            // halved -26.5. The result is compared exactly, so the order of operations and the
            // casts matter.
            const double mean = ((double) histogram->weightedTotal * (double) c.resolution + (double) c.minimum * n) / n;
            // On the range from 0 to 1 the gate lies below the minimum and the index would be
            // negative. Held at 0, the gate then lets all values through.
            const int gateBucket = std::max (0, (int) (((float) (mean - 10.0) - c.minimum) * histograms.getBucketsPerUnit()));
            int64_t gatedCount = 0, gatedWeight = 0;
            for (int b = gateBucket; b < buckets; ++b)
            {
                gatedCount += recount[(size_t) b];
                gatedWeight += (int64_t) b * recount[(size_t) b];
            }
            const auto gated = gatedCount == 0 || gateBucket >= buckets
                                   ? -inf
                                   : (float) (((double) gatedWeight * (double) c.resolution + (double) gatedCount * (double) c.minimum)
                                              / (double) gatedCount);
            EXPECT_EQ (histograms.getGatedLoudness (0, type), gated);
            const auto total = (int64_t) n;
            EXPECT_EQ (histograms.getLoudnessRange (0, type),
                       histograms.getBucketValue (at ((int64_t) ((double) (total - 1) * 0.95 + 0.5) + 1))
                           - histograms.getBucketValue (at ((int64_t) ((double) (total - 1) * 0.1 + 0.5) + 1)));
        };

        check (0);
        for (int step = 1; step <= c.steps; ++step)
        {
            if (! held.empty() && share (random) < c.removeShare)
            {
                // The remainder guards the index against a product that rounds up to the size
                // itself.
                const auto index = (size_t) (share (random) * (double) held.size()) % held.size();
                apply (held[index], false);
                --recount[(size_t) histograms.getBucketIndex (held[index])];
                held.erase (held.begin() + (std::ptrdiff_t) index);
            }
            else
            {
                const float value = histograms.getBucketValue (pickBucket()) + 0.5f * c.resolution;
                apply (value, true);
                ++recount[(size_t) histograms.getBucketIndex (value)];
                held.push_back (value);
            }
            // An empty bucket gives nothing back.
            const float absent = histograms.getBucketValue (pickBucket()) + 0.5f * c.resolution;
            // The removal is tried just where the recount is zero. In a filled bucket it would
            // take out a real value that the recount still holds.
            if (recount[(size_t) histograms.getBucketIndex (absent)] == 0)
                apply (absent, false);
            if (step == 1 || step % 97 == 0 || step == c.steps)
                check (step);
        }
    }
}

// A meter asks the same questions after every add and remove: each answer must be what a recount
// gives at that moment, also right after a checkpoint put older counts back.
TEST_F (HistogramsFixture, RepeatedQueriesFollowEverySlideAndRestore)
{
    constexpr int type = LOUDNESS_TYPE_SHORT_TERM;
    const int buckets = histograms.getBucketCount();
    std::vector<int64_t> recount ((size_t) buckets, 0);
    std::vector<float> window;
    std::mt19937 random (7);
    // Mostly small moves, now and then a jump: the answers stay put for a while, then move.
    std::normal_distribution<double> move (0.0, 0.03);
    std::uniform_real_distribution<double> share (0.0, 1.0);
    double level = -23.0;

    // The delta is 1 or -1. Histogram and recount change together here, so that the comparison
    // after each step describes the same window.
    const auto apply = [&] (float value, int delta)
    {
        if (delta > 0)
            histograms.addValue (0, type, MEASUREMENT_TYPE_NORMAL, value);
        else
            histograms.removeValue (0, type, MEASUREMENT_TYPE_NORMAL, value);
        recount[(size_t) histograms.getBucketIndex (value)] += delta;
    };
    const auto expectRecount = [&] (int step)
    {
        SCOPED_TRACE (::testing::Message() << "step " << step);
        const auto* histogram = histograms.findHistogram (0, type, MEASUREMENT_TYPE_NORMAL);
        std::vector<int64_t> cumulative;
        int64_t count = 0;
        for (const auto c : recount)
            cumulative.push_back (count += c);
        const auto at = [&] (int64_t k)
        {
            return (int) (std::lower_bound (cumulative.begin(), cumulative.end(), k) - cumulative.begin());
        };
        // These are the two fractions behind the loudness range. A value has been added before
        // each call, so the count is at least 1 and the smallest rank is 1.
        for (const double fraction : { 0.1, 0.95 })
        {
            const auto k = (int64_t) ((double) (count - 1) * fraction + 0.5) + 1;
            ASSERT_EQ (histogram->percentileBucket (k), at (k)) << fraction;
        }
        // The fraction goes through float first, as in the query. As a float 0.2 is slightly
        // larger than 0.2, so with 5 values the product is just above 1 and rounds up to rank 2,
        // where a plain double would give rank 1.
        const float low = histograms.getBucketValue (at (std::max ((int64_t) std::ceil ((double) count * (double) 0.2f), (int64_t) 1)));
        float lowRead = inf, highRead = -inf;
        histograms.getPercentileRange (0, type, MEASUREMENT_TYPE_NORMAL, lowRead, highRead, 0.2f, 0.2f);
        ASSERT_EQ (lowRead, low);

        const double n = (double) count;
        const auto resolution = (double) histograms.getResolution();
        const auto minimum = (double) histograms.getMinimum();
        const double mean = ((double) histogram->weightedTotal * resolution + minimum * n) / n;
        const int gateBucket = std::max (0, (int) (((float) (mean - 10.0) - histograms.getMinimum()) * histograms.getBucketsPerUnit()));
        int64_t gatedCount = 0, gatedWeight = 0;
        for (int b = gateBucket; b < buckets; ++b)
        {
            gatedCount += recount[(size_t) b];
            gatedWeight += (int64_t) b * recount[(size_t) b];
        }
        ASSERT_EQ (histograms.getGatedLoudness (0, type),
                   (float) (((double) gatedWeight * resolution + (double) gatedCount * minimum) / (double) gatedCount));
    };

    LoudnessHistogramCheckpoint checkpoint;
    // The checkpoint covers the histograms alone, so the recount and the window are saved beside
    // it and put back together. Otherwise later removals would name values the restored counts do
    // not hold.
    std::vector<int64_t> savedRecount;
    std::vector<float> savedWindow;
    for (int step = 0; step < 3000; ++step)
    {
        // About one step in a hundred adds a jump of up to 4 either way. The clamp keeps the level
        // within -60 to 10, well inside the buckets, so getBucketIndex gives an index that can be
        // used.
        level = std::clamp (level + move (random) + (share (random) < 0.01 ? 8.0 * (share (random) - 0.5) : 0.0), -60.0, 10.0);
        const float value = (float) level;
        apply (value, 1);
        window.push_back (value);
        if (window.size() > 400)
        {
            apply (window.front(), -1);
            window.erase (window.begin());
        }
        if (step == 1500)
        {
            histograms.takeCheckpoint (checkpoint);
            savedRecount = recount;
            savedWindow = window;
        }
        // By now 500 more values have gone through a window of 400, so none of those held at the
        // checkpoint is left and the restore changes the whole content. The value added in this
        // same step is undone with the rest.
        if (step == 2000)
        {
            histograms.restoreCheckpoint (checkpoint);
            recount = savedRecount;
            window = savedWindow;
        }
        expectRecount (step);
    }
}

// With no values there is no percentile to report, so the caller's bounds must come back exactly
// as they were passed in.
TEST_F (HistogramsFixture, PercentileRangeLeavesBoundsAloneWhenEmpty)
{
    float low = 0.0f, high = -70.0f;
    histograms.getPercentileRange (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, low, high, 0.1f, 0.9f);
    EXPECT_EQ (low, 0.0f);
    EXPECT_EQ (high, -70.0f);
}

TEST_F (HistogramsFixture, CheckpointRestoresChangedHistogramsUnlessRebuilt)
{
    addMany (-23.0f, 4);
    LoudnessHistogramCheckpoint checkpoint;
    histograms.takeCheckpoint (checkpoint);
    const auto saved = histograms.getHistogramCounts (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL);

    addMany (-30.0f, 3);
    // This histogram held nothing when the checkpoint was taken, so restoring has to empty it and
    // not merely rewrite those that had counts.
    histograms.addValue (1, LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_OUTPUT, -12.0f); // empty at the checkpoint
    histograms.restoreCheckpoint (checkpoint);
    EXPECT_EQ (histograms.getHistogramCounts (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), saved);
    EXPECT_EQ (histograms.getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 4);
    EXPECT_EQ (histograms.getHistogramTotal (1, LOUDNESS_TYPE_RMS, MEASUREMENT_TYPE_OUTPUT), 0);

    // Once the set is configured anew the old checkpoint must have no effect: the total stays at
    // the 2 values added since, where a restore would bring back 4.
    SetUp(); // rebuilt: a new generation
    addMany (-30.0f, 2);
    histograms.restoreCheckpoint (checkpoint);
    EXPECT_EQ (histograms.getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 2);
}

TEST (LoudnessHistogramsState, UnconfiguredAnswersAreNeutral)
{
    LoudnessHistograms histograms;
    EXPECT_STREQ (histograms.getObserverName(), "LoudnessHistograms");
    // There is no storage before configure, so the value is dropped, and the readings are the same
    // as those of an empty histogram.
    histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, -20.0f);
    EXPECT_EQ (histograms.getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 0);
    EXPECT_EQ (histograms.getGatedLoudness (0, LOUDNESS_TYPE_MOMENTARY), -inf);
    EXPECT_EQ (histograms.getLoudnessRange (0, LOUDNESS_TYPE_MOMENTARY), 0.0f);
    EXPECT_TRUE (histograms.getHistogram (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL).empty());
}
} // namespace
