#pragma once

#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>
#include <vector>

// Frozen copies of the loudness histogram buckets of each measurement type (Source, Normal,
// Target, Output), per channel, drawn behind the live histograms. Beside the copies the store
// keeps the bin count of the live buckets last handed in and a per-channel "capture pending" bit
// that makes the next live buckets become the snapshot.
//
// No locking inside: every call is made under the engine's snapshot lock. Live buckets are read
// during the call that hands them in and never kept (the caller's buffer may be gone by the next
// call); snapshots are owned.
//
// Invariant relied on by the renderer: every channel snapshot of a measurement holds exactly that
// measurement's snapshotBinCount floats.
class LoudnessSnapshots
{
public:
    // Bounds for values that arrive from files and saved projects.
    static constexpr int maxBinCount = 1 << 20;
    static constexpr int maxChannelCount = 64;

    struct MeasurementData
    {
        int liveBinCount = 0;
        std::vector<std::vector<float>> snapshotBuckets; // empty: no snapshot for that channel
        int snapshotBinCount = 0;
        std::vector<bool> capturePending;
    };

    // Resizes every measurement's per-channel lists (new channels: no snapshot, nothing pending;
    // removed channels are dropped). Negative counts count as 0. Allocates.
    void setChannelCount (int count);
    int getChannelCount() const noexcept { return channelCount; }

    // keep false drops the measurement's snapshots; every channel's capture-pending bit becomes
    // keep, so with keep true the old snapshot stays until the next live buckets replace it.
    void reset (int measurementType, bool keep);

    // copy false: a live update (its bin count is kept, not the data) that also completes a pending
    // capture of the channel. copy true: the count floats at data become the channel's snapshot.
    // A snapshot of another length than the measurement's current one drops the other channels'
    // snapshots, which no longer match. Out-of-range arguments are ignored. May allocate.
    void setBuckets (int measurementType, int channel, int count, const float* data, bool copy);

    // Copies every channel snapshot of one measurement to another (the engine switches the target's
    // display on first); channels without a snapshot in from keep theirs. Nothing for from == to.
    void copySnapshot (int from, int to);

    // The channel's snapshot, or null when it has none.
    const std::vector<float>* getSnapshot (int measurementType, int channel) const noexcept;
    const MeasurementData& getMeasurement (int measurementType) const noexcept;
    // Whether the channel's next live buckets become its snapshot.
    bool isCapturePending (int measurementType, int channel) const noexcept;

    // Document "Snapshots" with "channelCount" = count. Without a type: the children Source,
    // Normal, Target, Output, each only when it has at least one channel snapshot (the state
    // chunk). With a type: that measurement's child, always present so that an empty store still
    // exports a readable file, plus "measurementType" = its name.
    juce::ValueTree writeState (int count, std::optional<int> measurementType) const;

    // Reads a "Snapshots" document. Without a type (state restore) the store is resized to the
    // document's channel count and the four children are read by name; with a type (file import)
    // the first child, whatever its name, fills that measurement for min(store, document) channels.
    // A child with "binCount" 0 or less changes nothing; a channel whose attribute is missing or is
    // not exactly 4 x binCount bytes keeps its snapshot. Any binCount from 1 to maxBinCount is taken
    // as it is: the live histograms may have another count, and the drawing maps one onto the other.
    // Fails, changing nothing, for a document of another type, a channel count outside
    // 0..maxChannelCount or a binCount above maxBinCount. An invalid tree (nothing stored) succeeds
    // without change.
    juce::Result readState (const juce::ValueTree& tree, std::optional<int> measurementType);

    // "Source", "Normal", "Target", "Output"; any other value gives "Source".
    static juce::String getMeasurementName (int measurementType);

    // The XML form of a "Snapshots" document as a tree. Binary attributes whose declared byte count
    // is not a plain number within 4 x maxBinCount are left out before they are decoded, so a
    // hostile length never reaches an allocation.
    static juce::ValueTree treeFromXml (const juce::XmlElement& xml);

private:
    static bool isMeasurement (int type) noexcept { return type >= 0 && type < MEASUREMENT_TYPE_COUNT; }
    void writeChild (juce::ValueTree& root, int count, int type, bool always) const;
    juce::Result checkChild (const juce::ValueTree& child) const;
    void readChild (const juce::ValueTree& child, int type, int channels);

    std::array<MeasurementData, MEASUREMENT_TYPE_COUNT> measurements;
    int channelCount = 0;
};
