#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"
#include "zarnit_common/dsp/PluginRunningExtremum.h"
#include "zarnit_common/dsp/PluginRunningSum.h"

#include <cstdint>
#include <limits>
#include <vector>

class LoudnessHistograms;

// The last block values of one channel, oldest first, with the all-time extremes of the finite
// values pushed since the last reset.
struct LoudnessRunningWindow
{
    PluginRingBuffer<float> values;
    int64_t pushes = 0;
    float allTimeMax = -std::numeric_limits<float>::infinity();
    float allTimeMin = std::numeric_limits<float>::infinity();

    void clear() noexcept;
};

// One sliding window per channel with running sums, maxima and minima over the same length.
// Pushes are allocation-free; prepare and setLength allocate.
class LoudnessRunningWindows
{
public:
    // Resets the set when it already has this shape, otherwise re-creates empty windows.
    void prepare (int channelCount, int length);
    // Resizes one channel's window so that it holds exactly length values: missing ones are
    // filled in as -inf at the oldest end, surplus ones dropped from there. The sums and
    // extrema of the whole set take the new length.
    void setLength (int channel, int length);
    void push (int channel, float value) noexcept;
    void reset();

    int getChannelCount() const noexcept { return (int) channels.size(); }

    std::vector<LoudnessRunningWindow> channels;
    PluginRunningSum sums;
    PluginRunningExtremum maxima;
    PluginRunningExtremum minima;
};

// Takes the oldest values out of a channel's window, and out of the histograms, until the window
// holds fewer than length values.
void evictExpiredValues (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                         int measurementType, int length) noexcept;

// Counts a value in the histograms and pushes it into the window; unless keepExpired, the values
// the window lets go are taken out of the histograms first.
void addWindowedValue (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                       int measurementType, float value, int length, bool keepExpired) noexcept;
