#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"
#include "zarnit_common/dsp/PluginRingResize.h"
#include "zarnit_common/dsp/PluginRunningExtremum.h"
#include "zarnit_common/dsp/PluginRunningSum.h"

#include <cstdint>
#include <limits>
#include <vector>

// One sliding-window maximum or minimum of a window set's channel as a monotonic queue of push
// numbers: from oldest to newest the values they stand for strictly decrease (maximum) or strictly
// increase (minimum).
struct LoudnessRunningExtremumWindow : PluginRingBuffer<int32_t>
{
    int32_t sequence = 0; // pushes since the last reset
    float allTime = -std::numeric_limits<float>::infinity();
};

// The maxima or minima of a window set, over the same last `length` pushes as its running sums.
// The queues hold push numbers only: the values are read in place from the sums' windows, which
// keep the last `length` values pushed (every queued push is among them), so the set stores no
// copy of its own. Readings, queue lengths and resizes are those of PluginRunningExtremum.
// Pushes neither allocate nor block; prepare and setLength allocate. Used by one thread at a time.
class LoudnessRunningExtremum : public PluginRunningExtremumBase<LoudnessRunningExtremum, LoudnessRunningExtremumWindow>
{
public:
    using Values = PluginRunningSumOf<float>;

    // The sums whose windows hold the values; they outlive the set and are pushed first.
    explicit LoudnessRunningExtremum (const Values& sums) noexcept : values (sums) {}
    LoudnessRunningExtremum (const LoudnessRunningExtremum&) = delete;
    LoudnessRunningExtremum& operator= (const LoudnessRunningExtremum&) = delete;

    // Takes the value just pushed into the sums' window of the same index.
    void push (float value, int windowIndex) noexcept;

    // The window's extremum over the last `length` pushes; -infinity (max) or +infinity (min) for
    // an empty window.
    float getMax (int windowIndex) const noexcept;
    float getMin (int windowIndex) const noexcept { return getMax (windowIndex); }

    static int32_t sequenceOf (int32_t entry) noexcept { return entry; }

    /** Empties every window and restarts its all-time extremum. */
    void reset();

private:
    float valueOf (int windowIndex, int32_t sequence) const noexcept;
    int32_t countOutdone (int windowIndex, float value) const noexcept;

    // Set by a NaN push, cleared by reset: a NaN entry stops the entries a later value outdoes
    // without being ordered among them, so the queue may not be bisected.
    bool mayHoldNaN = false;

    const Values& values;
};

// setLength for a set other threads go on pushing into under a lock, in steps of bounded work;
// install() leaves the set as setLength would have at that moment. The sums' windows must not drop
// a value an entry stands for: the extrema step (and install) before the sums they read.
using LoudnessRunningExtremumResize = PluginRunningExtremumResizeOf<LoudnessRunningExtremum, int32_t>;
