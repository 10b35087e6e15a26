#pragma once

#include "zarnit_loudness/metering/LoudnessInterfaces.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class LoudnessDistribution;
struct LoudnessDistributionSettings;
struct LoudnessMeasurementRecord;

// One histogram of fine loudness buckets. Beside the counts it keeps a Fenwick tree over the sums
// of blocks of bucketsPerBlock buckets and, where a gated mean reads it, one over the blocks' sums
// of bucket index x count (empty elsewhere). An add or a remove updates one block path, a prefix
// sum reads the tree up to the bucket's block and then the buckets of that block, and a
// percentile search descends the tree to a block and walks its buckets: every cost stays
// logarithmic, so sliding histories can expire values one at a time, while the trees hold a
// sixteenth of the entries a tree per bucket would. Every answer is an exact integer sum.
struct LoudnessHistogram
{
    // 16 int32 counts fill one 64-byte cache line, so a block walk reads one line.
    static constexpr int bucketsPerBlock = 16;

    std::vector<int32_t> counts;
    std::vector<int64_t> countTree;
    std::vector<int64_t> weightTree;
    int64_t total = 0;
    int64_t weightedTotal = 0;
    int treeMask = 0; // largest power of two not above the number of blocks: the descent's first step
    float scratch = 0.0f;
    bool changed = true;

    // The last answers of the searches a meter repeats on every block, kept exact by every
    // addCount: a percentile's bucket with the cumulative counts up to it and below it (one memo
    // for the lower half of the counts, one for the upper), and the gated mean's prefix sums up
    // to its gate bucket. While the kept sums still bracket the count asked for, the bucket is
    // the answer a search would find, so a histogram that changed only where it cannot move the
    // answer is not searched again. Readers refresh them, so like every other call they need
    // the owner's lock. Copied with the counts they describe.
    struct PercentileMemo
    {
        int bucket = -1; // -1: nothing kept
        int64_t upToBucket = 0;
        int64_t belowBucket = 0;
    };
    struct PrefixMemo
    {
        int bucket = -1; // -1: nothing kept
        int64_t count = 0;
        int64_t weight = 0;
    };
    mutable std::array<PercentileMemo, 2> percentileMemos {};
    mutable PrefixMemo prefixMemo {};

    bool hasStorage() const noexcept { return ! counts.empty(); }

    // Number of blocks (entries of a tree, beside its unused entry 0) for bucketCount buckets.
    static int blockCount (int bucketCount) noexcept { return (bucketCount + bucketsPerBlock - 1) / bucketsPerBlock; }

    // Sizes the histogram for bucketCount buckets and empties it. Allocates.
    void clear (int bucketCount);
    // Frees the storage of a histogram that is not enabled.
    void release();

    // Adds c counts (c may be negative) to bucket i. Allocation-free.
    void addCount (int bucket, int64_t c) noexcept;
    // Sum of the counts (or of index x count) of buckets 0..bucket; 0 for a negative bucket, and
    // prefixWeight 0 where no weight tree is kept.
    int64_t prefixCount (int bucket) const noexcept;
    int64_t prefixWeight (int bucket) const noexcept;
    // Lowest bucket whose cumulative count reaches k (k counted from 1).
    int percentileBucket (int64_t k) const noexcept;
    // prefixCount and prefixWeight of one bucket together, from the memo while it holds that bucket.
    void prefixSums (int bucket, int64_t& count, int64_t& weight) const noexcept;

private:
    int searchPercentileBucket (int64_t k) const noexcept;
};

// Copy of the non-empty enabled histograms of one set, taken so that a render can put the set
// back as it was (the channel count and generation guard against a rebuilt set).
struct LoudnessHistogramCheckpoint
{
    struct Entry
    {
        int channel = 0;
        int loudnessType = 0;
        int measurementType = 0;
        LoudnessHistogram histogram;
    };

    std::vector<Entry> entries;
    int channelCount = -1;
    uint64_t generation = 0;
};

// Per-channel fine-bucket histograms for 12 loudness types x 4 measurement types, with totals,
// percentile ranges, a 10 %/95 % loudness range and a relative-gated mean. Linked loudness
// types live on channel 0. No locking inside: the owner's lock guards every call.
class LoudnessHistograms : public LoudnessInterfaceObserver, public LoudnessInterfaces<1, 1, 1, 0>
{
public:
    static constexpr int typeCount = LOUDNESS_TYPE_COUNT;
    static constexpr int measurementCount = MEASUREMENT_TYPE_COUNT;
    // Selects every loudness type in clear().
    static constexpr int allTypes = 13;

    using TypeFlags = std::array<bool, typeCount>;
    using MeasurementFlags = std::array<bool, measurementCount>;
    static constexpr TypeFlags allTypesEnabled() { return { true, true, true, true, true, true, true, true, true, true, true, true }; }
    static constexpr MeasurementFlags allMeasurementsEnabled() { return { true, true, true, true }; }

    LoudnessHistograms();
    ~LoudnessHistograms() override;

    // Rebuilds geometry and storage (range in LUFS/dB, resolution = bucket width) and empties
    // every enabled histogram; disabled ones get no storage. Message or analysis thread; allocates.
    void configure (int channelCount, float minimum, float maximum, float resolution, Loudness* engine,
                    const TypeFlags& typesEnabled, const MeasurementFlags& measurementsEnabled);
    // Takes over the geometry and the emptied storage of `prepared`, a set that configure()
    // prepared the way this set is to be, and leaves this set's old storage there. Allocation-free:
    // an owner that guards the set with a lock configures the other set before taking the lock,
    // swaps under it and frees the old storage after releasing it.
    void adoptConfiguration (LoudnessHistograms& prepared) noexcept;

    // Count one value in (or take one out of) its bucket. Values outside [minimum, upperLimit),
    // non-finite values and inactive or disabled histograms are ignored. Allocation-free.
    void addValue (int channel, int loudnessType, int measurementType, float value) noexcept;
    void removeValue (int channel, int loudnessType, int measurementType, float value) noexcept;

    // Empties the histograms of a type (13 = every type) for every channel; NORMAL stands for
    // all four measurement types. Inactive measurements are left alone.
    void clear (int loudnessType, int measurementType);
    // Activates every measurement type and empties every enabled histogram.
    void resetAll();

    int64_t getHistogramTotal (int channel, int loudnessType, int measurementType) const noexcept;
    // Bucket counts; an empty list for a disabled or unknown histogram.
    const std::vector<int32_t>& getHistogramCounts (int channel, int loudnessType, int measurementType) const noexcept;
    const std::vector<int32_t>& getHistogram (int channel, int loudnessType, int measurementType) const noexcept
    {
        return getHistogramCounts (channel, loudnessType, measurementType);
    }
    int32_t getSourceBucketCount (int channel, int loudnessType, int bucket) const noexcept;
    void setTargetBucketCount (int channel, int loudnessType, int bucket, int count) noexcept;

    // Relative-gated mean (gate 10 below the mean of the bucket edges) of NORMAL; -inf when empty.
    float getGatedLoudness (int channel, int loudnessType) const noexcept;
    // Distance between the 10th and 95th percentile buckets of NORMAL; 0 when empty.
    float getLoudnessRange (int channel, int loudnessType) const noexcept;
    // Lowers low and raises high to the buckets where the cumulative count reaches the fractions.
    void getPercentileRange (int channel, int loudnessType, int measurementType, float& low, float& high,
                             float lowFraction, float highFraction) const noexcept;

    // Synthesises the TARGET histograms from the SOURCE histograms (end of a file analysis).
    // reference: the engine's reference distribution record, may be null.
    void fitDistributions (LoudnessDistribution& distribution, const LoudnessDistributionSettings& settings,
                           const LoudnessMeasurementRecord* reference);

    void takeCheckpoint (LoudnessHistogramCheckpoint& checkpoint);
    // Puts back every histogram changed since the checkpoint; nothing when the set was rebuilt.
    void restoreCheckpoint (const LoudnessHistogramCheckpoint& checkpoint);

    void setMeasurementActive (int measurementType, bool active) noexcept;
    bool isMeasurementActive (int measurementType) const noexcept;
    bool isEnabled (int loudnessType, int measurementType) const noexcept
    {
        return loudnessType >= 0 && loudnessType < typeCount && measurementType >= 0 && measurementType < measurementCount
            && loudnessTypeEnabled[(size_t) loudnessType] && measurementEnabled[(size_t) measurementType];
    }
    bool isConfigured() const noexcept { return configured; }

    // Mutable access for readers that use the scratch value or clear the changed flag; null when
    // the histogram does not exist.
    LoudnessHistogram* findHistogram (int channel, int loudnessType, int measurementType) noexcept
    {
        return const_cast<LoudnessHistogram*> (std::as_const (*this).findHistogram (channel, loudnessType, measurementType));
    }
    const LoudnessHistogram* findHistogram (int channel, int loudnessType, int measurementType) const noexcept
    {
        if (! isEnabled (loudnessType, measurementType) || channel < 0 || channel >= (int) channels.size())
            return nullptr;
        const auto& histogram = channels[(size_t) channel][(size_t) loudnessType][(size_t) measurementType];
        return histogram.hasStorage() ? &histogram : nullptr;
    }

    int getChannelCount() const noexcept { return (int) channels.size(); }
    int getBucketCount() const noexcept { return bucketCount; }
    int getLastBucket() const noexcept { return lastBucket; }
    float getMinimum() const noexcept { return minimum; }
    float getUpperLimit() const noexcept { return upperLimit; }
    float getResolution() const noexcept { return resolution; }
    float getBucketsPerUnit() const noexcept { return bucketsPerUnit; }
    // Changes whenever configure rebuilds the storage.
    uint64_t getGeneration() const noexcept { return generation; }

    // Bucket of a value, or -1 when the value lies outside [minimum, upperLimit).
    int getBucketIndex (float value) const noexcept;
    // Lower edge of a bucket.
    float getBucketValue (int bucket) const noexcept { return (float) bucket * resolution + minimum; }

private:
    using ChannelBlock = std::array<std::array<LoudnessHistogram, measurementCount>, typeCount>;

    const LoudnessHistogram* findReadable (int channel, int loudnessType, int measurementType) const noexcept;
    LoudnessHistogram* findWritable (int channel, int loudnessType, int measurementType) noexcept;
    void fitDistribution (int channel, int loudnessType, LoudnessDistribution& distribution,
                          const LoudnessDistributionSettings& settings, const LoudnessMeasurementRecord* reference);

    std::vector<ChannelBlock> channels;
    float resolution = 0.0f;
    float bucketsPerUnit = 0.0f;
    float minimum = 0.0f;
    float upperLimit = 0.0f;
    int firstBucket = 0;
    int lastBucket = 0;
    int bucketCount = 0;
    // Scratch of the distribution fit, which needs SOURCE and TARGET: empty without them.
    std::vector<int64_t> cumulative;
    MeasurementFlags measurementActive {};
    TypeFlags loudnessTypeEnabled = allTypesEnabled();
    MeasurementFlags measurementEnabled = allMeasurementsEnabled();
    bool configured = false;
    uint64_t generation = 0;
};
