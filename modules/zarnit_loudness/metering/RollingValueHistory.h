#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"

// One step of the leveler's guard as the guard meter shows it (all gains in dB).
struct RollingValueSample
{
    float appliedGain = 0.0f;
    float baseGain = 0.0f;
    float guardedGain = 0.0f;
    bool tailGuardActive = false;
    bool transientGuardActive = false;
    bool lowLevelActive = false;
    float percentile = 0.0f; // 0 .. 100
    bool percentileValid = false;
};

// Per-channel record of the rolling value store: the latest guard step and a ring of recent
// percentiles (NaN where a step had none), oldest first.
struct RollingValueHistory
{
    RollingValueHistory() = default;
    RollingValueHistory (const RollingValueHistory&) = default;
    RollingValueHistory& operator= (const RollingValueHistory&) = default;
    // Moving hands the ring over and leaves the source empty with capacity 0.
    RollingValueHistory (RollingValueHistory&& other) noexcept;
    RollingValueHistory& operator= (RollingValueHistory&& other) noexcept;

    // Back to the default record with a ring of the given capacity. Allocates.
    void reset (int capacity);
    // Takes a sample: while the low-level stage acts, the guard is not acting, so the guarded
    // gain is the base gain and both guard flags are off. Allocation-free.
    void update (const RollingValueSample& sample) noexcept;

    RollingValueSample latest;
    PluginRingBuffer<float> percentiles;
};

// The record returned for a channel outside the store; process-wide, never written.
const RollingValueHistory& emptyRollingRecord();
