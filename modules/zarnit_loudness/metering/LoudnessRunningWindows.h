#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"
#include "zarnit_common/dsp/PluginRingStorage.h"
#include "zarnit_common/dsp/PluginRunningSum.h"
#include "zarnit_loudness/metering/LoudnessRunningExtremum.h"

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
    // The values numbered (in the ring's push sequence) below this no longer count in the
    // histograms: a shrink in steps has taken them out ahead of the ring, which keeps them, and its
    // length, until the shrink is installed. Older numbers than the oldest value at the start of
    // the shrink can only be padding, which was never counted either.
    int64_t releasedBelow = std::numeric_limits<int64_t>::min();

    void clear() noexcept;
};

// One sliding window per channel with running sums, maxima and minima over the same length.
// The sums keep the last pushes as floats (the values are floats: the sums are the bits a ring of
// doubles gives), and the maxima and minima read their values from there. Pushes are
// allocation-free; prepare and setLength allocate. The extrema refer to the sums: a set is
// neither copied nor moved.
class LoudnessRunningWindows
{
public:
    LoudnessRunningWindows() = default;
    LoudnessRunningWindows (const LoudnessRunningWindows&) = delete;
    LoudnessRunningWindows& operator= (const LoudnessRunningWindows&) = delete;

    // Allocates into the reserve the ring storage that `sets` sets of channelCount windows of
    // length values take when prepare creates them.
    static void provideRingStorage (PluginRingStorageReserve& reserve, int sets, int channelCount, int length);

    // Resets the set when it already has this shape, otherwise re-creates empty windows.
    void prepare (int channelCount, int length);
    // Resizes one channel's window so that it holds exactly length values: missing ones are
    // filled in as -inf at the oldest end, surplus ones dropped from there. The sums and
    // extrema of the whole set take the new length.
    void setLength (int channel, int length);
    void push (int channel, float value) noexcept;
    void reset();

    int getChannelCount() const noexcept { return (int) channels.size(); }
    // Under the lock the set is pushed under: notes the storage the next pushes write first (see
    // PluginRingPrefault) once less than leadBytes of it is prefaulted; false when the list is full.
    bool notePrefault (PluginRingPrefault& prefault, size_t leadBytes) noexcept;

    std::vector<LoudnessRunningWindow> channels;
    PluginRunningSumOf<float> sums;
    LoudnessRunningExtremum maxima { sums };
    LoudnessRunningExtremum minima { sums };
};

// Takes the oldest values out of a channel's window, and out of the histograms (unless a shrink in
// steps has taken them out already), until the window holds fewer than length values (at most
// budget of them); returns how many it took.
int evictExpiredValues (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                        int measurementType, int length, int budget = std::numeric_limits<int>::max()) noexcept;

// Counts a value in the histograms and pushes it into the window; unless keepExpired, the values
// the window lets go are taken out of the histograms first.
void addWindowedValue (LoudnessRunningWindows& windows, LoudnessHistograms& histograms, int channel, int loudnessType,
                       int measurementType, float value, int length, bool keepExpired) noexcept;

// Brings a window set that other threads go on pushing into under a lock to a new length in steps
// of bounded work, so that the lock is never held for a time that grows with the windows (see
// PluginRingResize): the kept values are copied into storage allocated off the lock, and the
// values a shrink drops leave the histograms in steps (when the set expires into them) while the
// window goes on holding them, so that a reader finds every window at its old length until
// install(), and at the new one after it. install() leaves the set as evictExpiredValues (when
// expiring) and setLength would have at that moment. A set of another channel count is left to
// setLength.
class LoudnessRunningWindowsResize
{
public:
    // Where the values a shrink drops are taken out; no histograms: the set does not expire.
    struct Expiry
    {
        LoudnessHistograms* histograms = nullptr;
        int loudnessType = 0;
        int measurementType = 0;
    };

    // Off the lock: allocates channelCount windows of length (at least one) values.
    LoudnessRunningWindowsResize (int channelCount, int length);

    // Under the lock: at most budget values taken out or copied; returns how many (0: caught up).
    int step (LoudnessRunningWindows& windows, const Expiry& expiry, int budget) noexcept;
    // Under the lock: finishes the work and swaps the storage in.
    void install (LoudnessRunningWindows& windows, const Expiry& expiry) noexcept;

private:
    int length;
    std::vector<PluginRingResize<float>> values;
    PluginRunningSumResizeOf<float> sums;
    LoudnessRunningExtremumResize maxima;
    LoudnessRunningExtremumResize minima;

    bool fits (const LoudnessRunningWindows& windows) const noexcept { return windows.getChannelCount() == (int) values.size(); }
    // Takes at most budget of the values the new length drops out of the histograms, oldest first,
    // leaving them in the window; returns how many.
    int releaseSurplus (LoudnessRunningWindows& windows, int channel, const Expiry& expiry, int budget) noexcept;
};
