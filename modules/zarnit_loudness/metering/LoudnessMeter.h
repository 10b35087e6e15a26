#pragma once

#include "zarnit_loudness/metering/DetectorEqState.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"
#include "zarnit_loudness/metering/R128State.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// Owns an R128State and destroys it through its factory's counterpart.
struct R128StateDeleter
{
    void operator() (R128State* state) const noexcept { R128State::destroy (&state); }
};
using R128StatePtr = std::unique_ptr<R128State, R128StateDeleter>;

// Per-channel and linked (all channels) loudness meter. Per channel a weighted state (momentary,
// short-term, integrated, sample and true peak) and an unweighted one (RMS), and the same pair fed
// with all channels interleaved. Readings are taken once per block of the caller; each block
// first passes the detector EQ. After a restart (adaptive edges) a window grows block by block
// from the current block up to its nominal length.
//
// No lock: the owner drives it from one thread at a time. prepare() allocates; processing does
// not, once the buffers have grown to the block size given to prepare().
class LoudnessMeter
{
public:
    static constexpr int algorithmCount = LOUDNESS_ALGORITHM_COUNT;

    // Readings and statistics of one channel, or of all channels together.
    struct ChannelEntry
    {
        R128StatePtr primary;   // weighted; also the sample and true peaks
        R128StatePtr secondary; // unweighted, for RMS (and dB ranges)
        std::array<float, algorithmCount> current;    // latest reading, -inf when none
        std::array<double, algorithmCount> sum;       // of the finite readings since prepare; -inf before the first
        std::array<float, algorithmCount> max;        // largest finite reading since prepare; -inf before the first
        std::array<double, algorithmCount> count;     // finite readings since prepare
        std::array<float, algorithmCount> blockValue; // reading of the latest block alone (adaptive edges)
        std::array<bool, algorithmCount> edgeFlag;    // silent (below the threshold) at the last block
        std::array<int, algorithmCount> windowFill;   // samples since the window's last restart
        // Integrated readings are recomputed only when a new gating block passed the gates.
        const R128State* cachedState = nullptr;
        float cachedValue;
        unsigned cachedBlockCount = 0;
        bool cacheValid = false;

        ChannelEntry() { clearReadings(); }
        void clearReadings() noexcept;
        void invalidateCache() noexcept;
        void fillWindows (int samples) noexcept { windowFill.fill (samples); }
    };

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    // Sets the meter up for channelCount channels (0..64) at sampleRate Hz (16..2,822,400) and
    // enables the readings of loudnessType (0..11, or 12 for all). blockSize is the caller's block
    // length (0: no running window sums). With the same format as before (also the same
    // lraEnabled) the states are kept and cleared, else created anew. Returns false when the
    // states cannot be created for this format; the meter then reads minus infinity everywhere.
    // Message or worker thread; allocates.
    bool prepare (int channelCount, double newSampleRate, int loudnessType, int newBlockSize, bool newOptionFlag,
                  std::optional<juce::AudioChannelSet> newLayout = std::nullopt);

    // Destroys every state and forgets the channels.
    void releaseStates();

    // Restarts every growing window (discontinuities); readings and statistics stay.
    void reset() noexcept;

    // Keeps the windows' fill within the current short-term length after the window lengths
    // changed.
    void updateWindowLengths() noexcept;

    // Whether the channel is measured (not an LFE or otherwise unused channel). Throws
    // std::out_of_range for a bad index.
    bool channelIsUsed (int channel) const;

    // Enables the readings of one type (12: all types), plus the true peak (peakMode 1) or the
    // sample peak (peakMode 2) of the same group.
    void setLoudnessType (int type, int peakMode);

    // Window lengths in ms, converted to samples of the prepared rate (truncated).
    void setRmsWindowMs (float ms) noexcept;
    void setMomentaryWindowMs (float ms) noexcept;
    void setShortTermWindowMs (float ms) noexcept;

    // 0: integrated readings and ranges on the weighted states (LUFS); 1: on the unweighted states
    // (dB); other values: integrated readings minus infinity, ranges weighted.
    void setRangeSource (int source) noexcept;

    // Feeds one channel's block; channels 0 .. n-1 in ascending order with equal counts, the
    // linked readings follow the last channel. Null samples are silence. Audio thread.
    void processBlock (int channel, const double* samples, int count);
    void processChannelBlock (int channel, const float* samples, int count);

    // The current reading of a type for a channel (per-channel types 0-4, 10, 13; throws
    // std::out_of_range for a bad channel) or over all channels (the other types). Averaged: the
    // mean of the finite block readings since prepare, or the held maximum for peak types.
    float getMeasurement (int channel, int type, bool averaged) const
    {
        const auto& entry = isPerChannelLoudnessType (type) ? channels.at ((size_t) channel) : linked;
        const auto a = (size_t) getLoudnessAlgorithm (type);
        if (isPeakLoudnessType (type))
            return averaged ? entry.max[a] : entry.current[a];
        if (! averaged)
            return entry.current[a];
        return entry.count[a] == 0.0 ? -std::numeric_limits<float>::infinity() : (float) (entry.sum[a] / entry.count[a]);
    }

    // The latest block's own reading (adaptive edges) of the type's algorithm, from channel 0 for
    // per-channel types (throws std::out_of_range without channels), else linked.
    float getStoredMeasurement (int type) const;

    // Measured channels behind a type: the channel count for per-channel types, else 1.
    int getChannelCountForType (int type) const noexcept { return isPerChannelLoudnessType (type) ? (int) channels.size() : 1; }

    // Lets the weighted states take over the weighting of the same states of `peer` (null: of
    // none) while both are fed the same samples (see R128State::followWeightingOf): a second
    // meter on the same signal then filters nothing twice. Channels of the same count only; the
    // caller links for the length of a block and unlinks before either meter can change.
    void followWeightingOf (LoudnessMeter* peer) noexcept;

    // Loudness range in LU (dB with range source 1): per channel averaged, or linked when a
    // linked type is asked for; not finite while lraEnabled was off at prepare.
    float getLRA();
    void computeLRA();

    // Fields callers set directly between blocks.
    unsigned flags = LOUDNESS_FLAGS_ALL;  // bit t asks for loudness type t
    bool lraDirty = true;                 // the range must be recomputed before it is read
    bool lraEnabled = false;              // create the states with the range mode; set before prepare
    int weighting = 0;                    // 0 K, 1 ECMA-418, 2 ITU-R 468, 3 A, 4 C
    bool weightingChanged = true;         // copy weighting into the weighted states at the next block
    int& contourType = weighting;
    bool& contourTypeChanged = weightingChanged;
    bool adaptiveEdges = false;
    int adaptiveType = 0;                 // 0 silence, 1 threshold
    float adaptiveThreshold;              // LUFS or dB
    int rmsWindow = 0, momentaryWindow = 0, shortTermWindow = 0; // samples
    DetectorEqState detectorEq;

    // Read-only for callers.
    std::vector<ChannelEntry> channels;
    ChannelEntry linked;
    double sampleRate = 0.0;
    int blockSize = 0;
    int rangeSource = 0;
    float lraValue;
    float lraCount = 0.0f;
    std::optional<juce::AudioChannelSet> layout;

private:
    template <typename Function>
    void forEachEntry (Function&& function)
    {
        function (linked);
        for (auto& entry : channels)
            function (entry);
    }

    bool sameFormat (int channelCount, double newSampleRate, int newBlockSize, bool newOptionFlag) const noexcept;
    bool createStates (ChannelEntry& entry, int channelCount);
    void applyChannelTypes();
    void measureEntry (ChannelEntry& entry, int channelCount, const float* data, int count, bool isLinked,
                       bool peaksFromChannels = false);
    void notePeakFeed (int channel, int frames) noexcept;
    bool linkedPeaksFromChannels (int count) const noexcept;
    void edgeStep (ChannelEntry& entry, int algorithm, int channelCount, int count) noexcept;
    void readWindow (ChannelEntry& entry, int algorithm, int window, int count);
    float readIntegrated (ChannelEntry& entry, R128State& state, int channelCount);
    float rangeOf (const ChannelEntry& entry) const;
    const float* silenceOf (int count);

    std::vector<float> silence;
    std::vector<float> interleaved;
    std::vector<float> converted;
    // The linked weighted state interpolates the same samples as the per-channel ones. When every
    // channel's state measured its true peak on this block, and the linked interpolator's history
    // equalled theirs before it, the linked true peaks are taken over instead of computed again.
    // Per channel: frames of the one true-peak feed since the linked block, or one of the marks.
    std::vector<int> channelPeakFrames;
    static constexpr int noPeakFeed = -1, unusablePeakFeed = -2;
    bool linkedPeakHistoryMatches = false; // at the end of the last linked block
    uint8_t optionFlag = 1;
    bool preparedWithRange = false;
    bool statesReady = false;
};

// Linear amplitude of a reading: LUFS as the square root of 10^((value + 0.691) / 10), dB as
// 10^(value / 20); 0 for minus infinity. Inline: the gain ramp converts a level per sample.
inline float loudnessToAmplitude (float value, bool isLufs) noexcept
{
    if (isLufs)
        return std::sqrt (std::pow (10.0f, (value + 0.691f) / 10.0f));
    return std::pow (10.0f, value / 20.0f);
}
