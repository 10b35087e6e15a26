#pragma once

#include "zarnit_loudness/metering/LoudnessHistograms.h"
#include "zarnit_loudness/metering/LoudnessRunningWindows.h"

// NORMAL-only histograms over a sliding window of block values, bound to one loudness type
// (13: every type). The processing context keeps a guard set and a learn set.
class LoudnessWindowedHistograms
{
public:
    static constexpr int unbound = 13;

    // resize: follow the type and re-create the windows for channelCount channels of length;
    // rebuild: reconfigure the histograms for the type. Allocates.
    void bind (int channelCount, Loudness* engine, int loudnessType, int length, bool resize, bool rebuild);
    // bind, then bring every window to length, expiring what no longer fits (unless the set was
    // just re-created from scratch).
    void rebind (int channelCount, Loudness* engine, int loudnessType, int length, bool resize, bool rebuild);
    // Expires what no longer fits into length blocks and resizes every window to it.
    void setWindowLength (int length);

    // Counts one block value of a type; a value of another type than the bound one rebinds the
    // set first (allocating). Otherwise allocation-free.
    void addValue (int length, int channel, int loudnessType, float value);
    // Empties the enabled, active histograms and the windows.
    void clear();

    int getBoundType() const noexcept { return boundType; }
    int getWindowLength() const noexcept { return windowLength; }
    LoudnessHistograms& getHistograms() noexcept { return histograms; }
    const LoudnessHistograms& getHistograms() const noexcept { return histograms; }
    const LoudnessRunningWindows& getWindows() const noexcept { return windows; }
    // For a set that is filled with values its histograms already count.
    LoudnessRunningWindows& getWindows() noexcept { return windows; }

private:
    int boundType = unbound;
    LoudnessRunningWindows windows;
    LoudnessHistograms histograms;
    int windowLength = 0;
    int channelCount = 0;
    Loudness* engine = nullptr;
};

// The guard set and, directly after it, the learn set of a processing context.
struct LoudnessWindowedHistogramSets
{
    LoudnessWindowedHistograms guard;
    LoudnessWindowedHistograms learn;
};
