/*
 * Counts loudness values into fine buckets and answers totals, prefix sums, percentiles, gated
 * means and loudness ranges from those counts. Configuration sets the geometry and storage first;
 * values then become bucket indices and pass through addCount, which updates the counts, block
 * trees, totals and memos together. Readings go through findReadable, which sends linked types to
 * channel 0, and then use the totals or a tree search instead of scanning the buckets. Checkpoints
 * rely on the changed flag, set by additions and resets, to put back just what was touched. The
 * generation counter ties a checkpoint to the storage it was taken from.
 */
#include "zarnit_loudness/metering/LoudnessHistograms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// Stands for "no reading": the gated mean returns it when there is nothing to average.
constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

// The list is static so that a reference to it stays valid after the call, which a local vector
// could not offer.
const std::vector<int32_t>& emptyCounts()
{
    static const std::vector<int32_t> empty;
    return empty;
}

// Empties a histogram for bucketCount buckets. The index-weighted tree serves only the gated mean,
// which reads NORMAL alone: the other measurements keep none (their weighted total stays exact).
// A histogram that already has its storage is emptied in place, without allocating.
void resetStorage (LoudnessHistogram& histogram, int bucketCount, bool weighted)
{
    // The block count rounds up, so a partly filled last block still gets a tree entry: 100
    // buckets need 7 blocks and, with the unused entry 0, a tree of 8 entries.
    const int blocks = LoudnessHistogram::blockCount (bucketCount);
    const auto treeSize = (size_t) blocks + 1;
    histogram.counts.assign ((size_t) bucketCount, 0);
    histogram.countTree.assign (treeSize, 0);
    if (weighted)
        histogram.weightTree.assign (treeSize, 0);
    else
        histogram.weightTree = {};
    histogram.total = 0;
    histogram.weightedTotal = 0;
    histogram.treeMask = 1;
    // With 7 blocks the mask goes 1, 2, 4 and stops, since 8 exceeds 7. A smaller mask would leave
    // the percentile descent unable to reach the last blocks.
    while (2 * histogram.treeMask <= blocks)
        histogram.treeMask *= 2;
    histogram.scratch = negativeInfinity;
    // A reset counts as a change, so that restoring a checkpoint brings back the counts that were
    // emptied here.
    histogram.changed = true;
    // The counts were replaced without going through addCount, so sums kept from before would
    // describe values that are gone.
    histogram.percentileMemos = {};
    histogram.prefixMemo = {};
}

bool isWeighted (int measurementType) noexcept
{
    return measurementType == MEASUREMENT_TYPE_NORMAL;
}

// A linked type has one reading for all channels, kept on channel 0: every reader of it looks
// there, and no writer addresses it on another channel, so only channel 0 holds its storage.
bool hasStorageSlot (int channel, int loudnessType) noexcept
{
    return channel == 0 || ! isLinkedLoudnessType (loudnessType);
}

// Fenwick tree over blocks: position p (1-based) covers the blocks p - (p & -p) .. p - 1.
void addToTree (std::vector<int64_t>& tree, int block, int64_t value) noexcept
{
    const auto size = (int) tree.size();
    // Adding the lowest set bit moves to the next entry that covers this block. In a tree of 8
    // entries, block 4 starts at position 5, goes on to 6 and ends at 8, which is past the end.
    for (int position = block + 1; position < size; position += position & -position)
        tree[(size_t) position] += value;
}

// Sum of blocks 0 .. blocks - 1.
int64_t treePrefix (const std::vector<int64_t>& tree, int blocks) noexcept
{
    int64_t sum = 0;
    // Removing the lowest set bit steps back over the range just added. For 6 blocks, entry 6
    // gives blocks 4 and 5, then entry 4 gives blocks 0 to 3.
    for (int position = blocks; position > 0; position -= position & -position)
        sum += tree[(size_t) position];
    return sum;
}

// Sum over buckets first .. last of count, or of index x count.
template <bool weighted>
int64_t sumBuckets (const std::vector<int32_t>& counts, int first, int last) noexcept
{
    int64_t sum = 0;
    // The index is widened before the multiplication, so that index x count is formed in 64 bits
    // and cannot overflow an int.
    for (int bucket = first; bucket <= last; ++bucket)
        sum += weighted ? (int64_t) bucket * counts[(size_t) bucket] : (int64_t) counts[(size_t) bucket];
    return sum;
}

// The whole blocks below the bucket's block from the tree, then its block's buckets up to it.
template <bool weighted>
int64_t prefixSum (const LoudnessHistogram& histogram, const std::vector<int64_t>& tree, int bucket) noexcept
{
    // The empty-tree test also covers the weight tree of an unweighted histogram, whose prefix
    // weight is therefore 0 although its counts exist.
    if (bucket < 0 || tree.empty())
        return 0;
    // A bucket past the end is treated as the last one, so the result is then the sum over the
    // whole histogram.
    const int last = std::min (bucket, (int) histogram.counts.size() - 1);
    // Bucket 37 lies in block 2: the tree supplies buckets 0 to 31 and the walk adds 32 to 37.
    const int block = last / LoudnessHistogram::bucketsPerBlock;
    return treePrefix (tree, block) + sumBuckets<weighted> (histogram.counts, block * LoudnessHistogram::bucketsPerBlock, last);
}
} // namespace

// Keeps a weight tree in every case, unlike the resets made by LoudnessHistograms, which keep one
// for NORMAL alone.
void LoudnessHistogram::clear (int bucketCount)
{
    resetStorage (*this, bucketCount, true);
}

// Once counts is empty, hasStorage() is false and findHistogram returns null, so a released
// histogram is treated as nonexistent by the readers and writers of the set.
void LoudnessHistogram::release()
{
    counts = {};
    countTree = {};
    weightTree = {};
    total = 0;
    weightedTotal = 0;
    treeMask = 0;
    changed = true;
    percentileMemos = {};
    prefixMemo = {};
}

// The bucket must already be in range, as nothing is checked here. Code that changes single counts
// has to come through this method, or the trees, totals and memos stop agreeing with the counts.
void LoudnessHistogram::addCount (int bucket, int64_t c) noexcept
{
    // Returning before the changed flag is set means that writing an unchanged count does not make
    // a checkpoint restore copy the histogram.
    if (c == 0)
        return;

    changed = true;
    counts[(size_t) bucket] += (int32_t) c;
    total += c;
    const int64_t weight = (int64_t) bucket * c;
    weightedTotal += weight;

    const int block = bucket / bucketsPerBlock;
    addToTree (countTree, block, c);
    if (! weightTree.empty())
        addToTree (weightTree, block, weight);

    for (auto& memo : percentileMemos)
    {
        // With a memo at bucket 40, a value added at 40 raises the sum up to it but not the sum
        // below; one at 12 raises both, and one at 50 neither. An unused memo has bucket -1 and so
        // never matches.
        if (bucket <= memo.bucket)
            memo.upToBucket += c;
        if (bucket < memo.bucket)
            memo.belowBucket += c;
    }
    if (bucket <= prefixMemo.bucket)
    {
        prefixMemo.count += c;
        // Without a weight tree prefixWeight gives 0, so the kept weight must stay 0 too, or the
        // memo and a fresh query would differ.
        if (! weightTree.empty())
            prefixMemo.weight += weight;
    }
}

int64_t LoudnessHistogram::prefixCount (int bucket) const noexcept
{
    return prefixSum<false> (*this, countTree, bucket);
}

int64_t LoudnessHistogram::prefixWeight (int bucket) const noexcept
{
    return prefixSum<true> (*this, weightTree, bucket);
}

void LoudnessHistogram::prefixSums (int bucket, int64_t& count, int64_t& weight) const noexcept
{
    // A gate in bucket 0 asks for bucket -1, below which nothing lies. Answering here keeps -1
    // free as the memo's mark for "nothing kept".
    if (bucket < 0 || counts.empty())
    {
        count = weight = 0;
        return;
    }
    // While the bucket stays the same the sums need no new query, because addCount has kept them
    // current.
    if (bucket != prefixMemo.bucket)
        prefixMemo = { bucket, prefixCount (bucket), prefixWeight (bucket) };
    count = prefixMemo.count;
    weight = prefixMemo.weight;
}

int LoudnessHistogram::percentileBucket (int64_t k) const noexcept
{
    if (k <= 0)
        return 0;
    // A rank above the total has no value and yields the last bucket. An empty histogram also ends
    // here for k of 1 or more, so the search below never runs without storage.
    if (k > total)
        return counts.size() < 2 ? 0 : (int) counts.size() - 1;

    // Cumulative counts only grow with the bucket, so the one bucket whose sum reaches k while
    // the sum below it does not is the lowest that reaches k.
    for (const auto& memo : percentileMemos)
        if (memo.bucket >= 0 && memo.upToBucket >= k && memo.belowBucket < k)
            return memo.bucket;

    const int bucket = searchPercentileBucket (k);
    const int64_t upTo = prefixCount (bucket);
    // Ranks in the lower and upper half use separate slots, so the two queries of a loudness range
    // do not evict each other: with 100 values, rank 11 goes to slot 0 and rank 95 to slot 1.
    percentileMemos[2 * k > total ? 1 : 0] = { bucket, upTo, upTo - counts[(size_t) bucket] };
    return bucket;
}

int LoudnessHistogram::searchPercentileBucket (int64_t k) const noexcept
{
    const int bucketCount = (int) counts.size();

    // Counts are never negative, so cumulative sums only grow: the descent finds the last whole
    // block prefix that stays below k, and the k-th value lies in the block after it.
    const int blocks = (int) countTree.size() - 1;
    int position = 0;
    int64_t sum = 0;
    // For block sums 5, 2 and 9 and k = 8, step 2 is taken because the first two blocks hold 7,
    // which is below 8. Step 1 would reach 16 and is refused, so position 2 means the search goes
    // on at bucket 32 with sum 7.
    for (int step = treeMask; step > 0; step >>= 1)
    {
        if (position + step <= blocks && sum + countTree[(size_t) (position + step)] < k)
        {
            position += step;
            sum += countTree[(size_t) position];
        }
    }

    int bucket = position * bucketsPerBlock;
    // The last block may hold fewer than 16 buckets, so its end is limited to the real bucket
    // count.
    const int blockLast = std::min (bucket + bucketsPerBlock, bucketCount) - 1;
    // The block's last bucket needs no test: if none before it reaches k, the value must be there.
    while (bucket < blockLast && sum + counts[(size_t) bucket] < k)
        sum += counts[(size_t) bucket++];
    return std::min (bucket, bucketCount - 1);
}

//==============================================================================
LoudnessHistograms::LoudnessHistograms() : LoudnessInterfaceObserver ("LoudnessHistograms") {}

LoudnessHistograms::~LoudnessHistograms() = default;

// Reuses the same object for a new geometry, so every slot is visited: enabled ones are emptied at
// the new size and the others released, including linked types on channels above 0.
void LoudnessHistograms::configure (int channelCount, float newMinimum, float maximum, float newResolution, Loudness* engine,
                                    const TypeFlags& typesEnabled, const MeasurementFlags& measurementsEnabled)
{
    setEngine (engine);
    configured = true;
    loudnessTypeEnabled = typesEnabled;
    measurementEnabled = measurementsEnabled;
    measurementActive.fill (true);

    // Single precision throughout, so that bucket edges match the values the meters produce.
    resolution = newResolution;
    bucketsPerUnit = 1.0f / newResolution;
    minimum = newMinimum;
    // The limit lies one bucket above the maximum, so that the maximum itself is still counted.
    // From -70 to 10 with a resolution of 0.5, the limit is 10.5, the span 161 and the bucket
    // count 162; the value 10 falls in bucket 160.
    upperLimit = maximum + newResolution;
    firstBucket = 0;
    const float span = (upperLimit - minimum) * bucketsPerUnit;
    // Converting a NaN, infinite or oversized float to int is undefined, and a zero resolution
    // gives a non-finite span. A non-finite or non-positive span leaves a single bucket.
    lastBucket = std::isfinite (span) && span > 0.0f ? (int) span : 0;
    bucketCount = lastBucket + 1;

    // Sized here so that the fit can fill it without allocating. The extra entry lets entry i hold
    // the sum of all buckets below i, from 0 up to the full total.
    if (measurementEnabled[MEASUREMENT_TYPE_SOURCE] && measurementEnabled[MEASUREMENT_TYPE_TARGET])
        cumulative.assign ((size_t) bucketCount + 1, 0);
    else
        cumulative = {};
    channels.resize ((size_t) std::max (channelCount, 0));

    for (int channel = 0; channel < (int) channels.size(); ++channel)
        for (int type = 0; type < typeCount; ++type)
            for (int measurement = 0; measurement < measurementCount; ++measurement)
            {
                auto& histogram = channels[(size_t) channel][(size_t) type][(size_t) measurement];
                if (isEnabled (type, measurement) && hasStorageSlot (channel, type))
                    resetStorage (histogram, bucketCount, isWeighted (measurement));
                else
                    histogram.release();
            }

    // Makes restoreCheckpoint refuse checkpoints taken before this rebuild, whose bucket layout
    // may differ.
    ++generation;
}

// Storage is swapped while the geometry and flags are copied, so `prepared` ends up with its new
// geometry beside the old buffers and must be configured again before it serves as a set. The
// engine is not taken over. The generation advances from this set's own count instead of being
// copied, which keeps its earlier checkpoints invalid.
void LoudnessHistograms::adoptConfiguration (LoudnessHistograms& prepared) noexcept
{
    std::swap (channels, prepared.channels);
    std::swap (cumulative, prepared.cumulative);
    resolution = prepared.resolution;
    bucketsPerUnit = prepared.bucketsPerUnit;
    minimum = prepared.minimum;
    upperLimit = prepared.upperLimit;
    firstBucket = prepared.firstBucket;
    lastBucket = prepared.lastBucket;
    bucketCount = prepared.bucketCount;
    measurementActive = prepared.measurementActive;
    loudnessTypeEnabled = prepared.loudnessTypeEnabled;
    measurementEnabled = prepared.measurementEnabled;
    configured = prepared.configured;
    ++generation;
}

// Inactive measurements refuse addValue, removeValue and clear, but keep their counts and can
// still be read.
void LoudnessHistograms::setMeasurementActive (int measurementType, bool active) noexcept
{
    if (measurementType >= 0 && measurementType < measurementCount)
        measurementActive[(size_t) measurementType] = active;
}

bool LoudnessHistograms::isMeasurementActive (int measurementType) const noexcept
{
    return measurementType >= 0 && measurementType < measurementCount && measurementActive[(size_t) measurementType];
}

const LoudnessHistogram* LoudnessHistograms::findReadable (int channel, int loudnessType, int measurementType) const noexcept
{
    return findHistogram (isLinkedLoudnessType (loudnessType) ? 0 : channel, loudnessType, measurementType);
}

// Unlike findReadable, this does not redirect linked types to channel 0. A linked value offered on
// another channel finds no storage and is dropped, so it cannot be counted once per channel.
LoudnessHistogram* LoudnessHistograms::findWritable (int channel, int loudnessType, int measurementType) noexcept
{
    if (! isMeasurementActive (measurementType))
        return nullptr;
    return findHistogram (channel, loudnessType, measurementType);
}

int LoudnessHistograms::getBucketIndex (float value) const noexcept
{
    // Also rejects NaN and -inf (silence): neither may ever index a bucket.
    if (! (value >= minimum && value < upperLimit))
        return -1;
    // With minimum -70 and 2 buckets per unit, -23.2 gives position 93.6 and so bucket 93, whose
    // lower edge is -23.5.
    const float position = (value - minimum) * bucketsPerUnit;
    const int bucket = (int) position;
    return bucket >= 0 && bucket < bucketCount ? bucket : -1;
}

void LoudnessHistograms::addValue (int channel, int loudnessType, int measurementType, float value) noexcept
{
    const int bucket = getBucketIndex (value);
    if (bucket < 0)
        return;
    if (auto* histogram = findWritable (channel, loudnessType, measurementType))
        histogram->addCount (bucket, 1);
}

void LoudnessHistograms::removeValue (int channel, int loudnessType, int measurementType, float value) noexcept
{
    const int bucket = getBucketIndex (value);
    if (bucket < 0)
        return;
    // Taking from an empty bucket is ignored. The percentile search needs cumulative sums that
    // never fall, which a negative count would break.
    if (auto* histogram = findWritable (channel, loudnessType, measurementType))
        if (histogram->counts[(size_t) bucket] >= 1)
            histogram->addCount (bucket, -1);
}

void LoudnessHistograms::clear (int loudnessType, int measurementType)
{
    for (int type = 0; type < typeCount; ++type)
    {
        if (loudnessType != allTypes && loudnessType != type)
            continue;
        for (int measurement = 0; measurement < measurementCount; ++measurement)
        {
            // Because NORMAL selects every measurement here, this method has no way to empty
            // NORMAL alone.
            if (measurementType != MEASUREMENT_TYPE_NORMAL && measurementType != measurement)
                continue;
            if (! isEnabled (type, measurement) || ! measurementActive[(size_t) measurement])
                continue;
            for (int channel = 0; channel < (int) channels.size(); ++channel)
                if (hasStorageSlot (channel, type))
                    resetStorage (channels[(size_t) channel][(size_t) type][(size_t) measurement], bucketCount,
                                  isWeighted (measurement));
        }
    }
}

void LoudnessHistograms::resetAll()
{
    // Activation has to come first, as clear() skips inactive measurements and would leave their
    // old counts in place.
    measurementActive.fill (true);
    clear (allTypes, MEASUREMENT_TYPE_NORMAL);
}

int64_t LoudnessHistograms::getHistogramTotal (int channel, int loudnessType, int measurementType) const noexcept
{
    const auto* histogram = findReadable (channel, loudnessType, measurementType);
    return histogram != nullptr ? histogram->total : 0;
}

// The reference is to live storage: later additions show through it, and configure or
// adoptConfiguration may replace what it refers to, so it should not be held across them.
const std::vector<int32_t>& LoudnessHistograms::getHistogramCounts (int channel, int loudnessType, int measurementType) const noexcept
{
    const auto* histogram = findReadable (channel, loudnessType, measurementType);
    return histogram != nullptr ? histogram->counts : emptyCounts();
}

int32_t LoudnessHistograms::getSourceBucketCount (int channel, int loudnessType, int bucket) const noexcept
{
    const auto* histogram = findReadable (channel, loudnessType, MEASUREMENT_TYPE_SOURCE);
    if (histogram == nullptr || bucket < 0 || bucket >= bucketCount)
        return 0;
    return histogram->counts[(size_t) bucket];
}

void LoudnessHistograms::setTargetBucketCount (int channel, int loudnessType, int bucket, int count) noexcept
{
    auto* histogram = findHistogram (isLinkedLoudnessType (loudnessType) ? 0 : channel, loudnessType, MEASUREMENT_TYPE_TARGET);
    if (histogram == nullptr || bucket < 0 || bucket >= bucketCount)
        return;
    // Written as a difference so that addCount keeps the derived sums right: setting a bucket from
    // 7 to 3 adds -4. Negative requests are stored as 0. The active flag is not consulted, so a
    // fit can write TARGET while that measurement is inactive.
    histogram->addCount (bucket, (int64_t) std::max (count, 0) - histogram->counts[(size_t) bucket]);
}

float LoudnessHistograms::getGatedLoudness (int channel, int loudnessType) const noexcept
{
    if (! configured)
        return negativeInfinity;
    const auto* histogram = findReadable (channel, loudnessType, MEASUREMENT_TYPE_NORMAL);
    if (histogram == nullptr || histogram->total == 0)
        return negativeInfinity;

    // The gate works on the decibel values (bucket lower edges), not on energies.
    const auto n = (double) histogram->total;
    const auto w = (double) histogram->weightedTotal;
    // With minimum -70 and resolution 0.5, 90 values in bucket 100 (-20) and 10 in bucket 20 (-60)
    // weigh 9200, so the mean is -24 and the gate -34, in bucket 72. The 10 low values drop out
    // and the result is -20.
    const double mean = (w * (double) resolution + (double) minimum * n) / n;
    const auto gate = (float) (mean - 10.0);
    // A gate below the minimum becomes bucket 0, so nothing is excluded.
    const int gateBucket = std::max (0, (int) ((gate - minimum) * bucketsPerUnit));
    if (gateBucket >= bucketCount)
        return negativeInfinity;

    int64_t belowCount = 0, belowWeight = 0;
    // Summing up to the bucket before the gate keeps the gate's own bucket whole, including values
    // slightly below the exact gate.
    histogram->prefixSums (gateBucket - 1, belowCount, belowWeight);
    const int64_t gatedCount = histogram->total - belowCount;
    const int64_t gatedWeight = histogram->weightedTotal - belowWeight;
    if (gatedCount == 0)
        return negativeInfinity;
    return (float) (((double) gatedWeight * (double) resolution + (double) gatedCount * (double) minimum) / (double) gatedCount);
}

float LoudnessHistograms::getLoudnessRange (int channel, int loudnessType) const noexcept
{
    if (! configured)
        return 0.0f;
    const auto* histogram = findReadable (channel, loudnessType, MEASUREMENT_TYPE_NORMAL);
    if (histogram == nullptr || histogram->total == 0)
        return 0.0f;

    const int64_t n = histogram->total;
    // Ranks are (n - 1) x fraction rounded to nearest, plus 1 because percentileBucket counts from
    // 1. For 100 values they are 95 and 11; for a single value both are 1 and the range is 0.
    const int high = histogram->percentileBucket ((int64_t) ((double) (n - 1) * 0.95 + 0.5) + 1);
    const int low = histogram->percentileBucket ((int64_t) ((double) (n - 1) * 0.1 + 0.5) + 1);
    return getBucketValue (high) - getBucketValue (low);
}

// low and high are inputs as well as results: they are only ever widened, so calls for several
// channels can gather one common range. They stay untouched when there is no data.
void LoudnessHistograms::getPercentileRange (int channel, int loudnessType, int measurementType, float& low, float& high,
                                             float lowFraction, float highFraction) const noexcept
{
    if (! configured)
        return;
    const auto* histogram = findReadable (channel, loudnessType, measurementType);
    if (histogram == nullptr || histogram->total == 0)
        return;
    const int64_t total = histogram->total;

    // Both edges come from the count tree: the lowest bucket whose cumulative count reaches the
    // low fraction (and is not empty), then the first bucket above it whose cumulative count
    // passes the high fraction. The last bucket only ever stands for "not found".
    const int64_t lowCount = std::max ((int64_t) std::ceil ((double) total * (double) lowFraction), (int64_t) 1);
    // For 200 values and fractions 0.25 and 0.75 the ranks are 50 and 151. A high fraction of 1
    // asks for one more than the total, which percentileBucket answers with the last bucket.
    const int64_t highCount = std::max ((int64_t) std::floor ((double) total * (double) highFraction) + 1, (int64_t) 1);

    const int lowBucket = std::min (histogram->percentileBucket (lowCount), lastBucket);
    int highBucket = lowBucket + 1;
    // The high edge is kept at least one bucket above the low one, so the range has some width
    // even if all values share a bucket. Near the end there is nothing to search, and the clamp
    // below holds the edge at the last bucket.
    if (lowBucket + 1 < lastBucket)
        highBucket = std::clamp (histogram->percentileBucket (highCount), lowBucket + 1, lastBucket);

    low = std::min (low, getBucketValue (std::clamp (lowBucket, firstBucket, lastBucket)));
    high = std::max (high, getBucketValue (std::clamp (highBucket, firstBucket, lastBucket)));
}

// Clearing the flags makes this the new baseline. They record changes since the latest checkpoint
// or restore, so an older checkpoint cannot be relied on once a newer one has been taken.
void LoudnessHistograms::takeCheckpoint (LoudnessHistogramCheckpoint& checkpoint)
{
    checkpoint.entries.clear();
    checkpoint.channelCount = (int) channels.size();
    checkpoint.generation = generation;

    for (int channel = 0; channel < (int) channels.size(); ++channel)
        for (int type = 0; type < typeCount; ++type)
            for (int measurement = 0; measurement < measurementCount; ++measurement)
            {
                auto* histogram = findHistogram (channel, type, measurement);
                if (histogram == nullptr)
                    continue;
                histogram->changed = false;
                // Empty histograms are left out; on restore, a missing entry means the histogram
                // was empty.
                if (histogram->total != 0)
                    checkpoint.entries.push_back ({ channel, type, measurement, *histogram });
            }
}

void LoudnessHistograms::restoreCheckpoint (const LoudnessHistogramCheckpoint& checkpoint)
{
    if (checkpoint.channelCount != (int) channels.size() || checkpoint.generation != generation)
        return;

    // Entries are stored in (channel, type, measurement) order, so one forward cursor finds them.
    auto stored = checkpoint.entries.begin();
    for (int channel = 0; channel < (int) channels.size(); ++channel)
        for (int type = 0; type < typeCount; ++type)
            for (int measurement = 0; measurement < measurementCount; ++measurement)
            {
                auto* histogram = findHistogram (channel, type, measurement);
                const bool hasCopy = stored != checkpoint.entries.end() && stored->channel == channel
                                  && stored->loudnessType == type && stored->measurementType == measurement;
                if (histogram != nullptr && histogram->changed)
                {
                    // Without a copy the histogram was empty at the checkpoint, so it is emptied
                    // again.
                    if (hasCopy)
                        *histogram = stored->histogram;
                    else
                        resetStorage (*histogram, bucketCount, isWeighted (measurement));
                }
                // resetStorage marks the histogram as changed, so the flag is cleared after it.
                // The set then matches the checkpoint, which can be restored again after further
                // changes.
                if (histogram != nullptr)
                    histogram->changed = false;
                // The cursor moves on even when the histogram was unchanged; otherwise it would
                // stay on this entry and none of the later ones would be matched.
                if (hasCopy)
                    ++stored;
            }
}
