#pragma once

#include <cstdint>

class PluginParams;

// What the engine does when one of its parameters changed. The reactions of one change run in
// the order of this enumeration; each table row names the reactions of a range of indices.
enum LoudnessDispatchReaction : uint32_t
{
    DISPATCH_THEME_COLOURS = 1u << 0,         // theme colours from the store
    DISPATCH_PARAM_CONTEXT = 1u << 1,         // record the edited parameter for the context display
    DISPATCH_CONFIG_GENERATION = 1u << 2,     // meters take new settings on the next block
    DISPATCH_RECONFIGURE = 1u << 3,           // requestReconfigure (false)
    DISPATCH_RECONFIGURE_FORCED = 1u << 4,    // requestReconfigure (true)
    DISPATCH_COMPENSATION_MODE = 1u << 5,     // compensation mode stored, the learn restarted while learning
    DISPATCH_COMPENSATION_LEARN = 1u << 6,    // learn start (on) or freeze (off)
    DISPATCH_RESET_LEVELER = 1u << 7,         // resetLevelerState (false)
    DISPATCH_RESET_LEVELER_HISTORY = 1u << 8, // resetLevelerState (true)
    DISPATCH_HISTORY_PREPARE = 1u << 9,       // history prepare (false, false)
    DISPATCH_HISTORY_REBUILD = 1u << 10,      // history prepare (true, true)
    DISPATCH_HISTORY_REBUILD_LOCKED = 1u << 11, // the same inside the context lock
    DISPATCH_ACTIVE_TYPES = 1u << 12,         // active-types update (false)
    DISPATCH_ACTIVE_TYPES_RECREATE = 1u << 13, // active-types update (true)
    DISPATCH_RESET_SCHEDULED_TARGETS = 1u << 14,
    DISPATCH_RESET_LEARN_STATISTICS = 1u << 15,
    DISPATCH_LOUDNESS_TYPE_CHANGED = 1u << 16,
    DISPATCH_SNAPSHOT_RESET = 1u << 17,       // one snapshot slot, kept by the new value
    DISPATCH_DISTRIBUTION_LOW = 1u << 18,     // new lower bound, the upper from the store
    DISPATCH_DISTRIBUTION_HIGH = 1u << 19,
    DISPATCH_DISTRIBUTION_CENTRE = 1u << 20,  // new centre, the width from the store
    DISPATCH_DISTRIBUTION_WIDTH = 1u << 21,
    DISPATCH_NOTIFY_STATE = 1u << 22,         // listeners hear that the state changed
    DISPATCH_LIMITER_LOOKAHEAD_OFF = 1u << 23 // switched on: the limiter looks ahead no more
};

// How a legacy parameter's value reaches its successor. Mirrors run first among the
// reactions of step 4 (before reconfiguration and resets), through the store with flags 0, so
// the successor's own reactions follow.
enum LoudnessDispatchMirror : uint8_t
{
    MIRROR_NONE,
    MIRROR_COPY,          // same value, same kind
    MIRROR_PERCENT,       // ratio x 100
    MIRROR_HISTORY_UNITS, // 0 -> 0, 1 -> 1, 2 -> 3, else 0
    MIRROR_LOW_LEVEL_TYPE,
    MIRROR_IIR_CONTOUR,   // below 1 kept, else + 1
    MIRROR_TIMING_V1,     // timingModeV3 and timingLowLatency
    MIRROR_TIMING_V2,
    MIRROR_APPLY_GAIN     // bool on -> int 0, off -> int 2
};

// One row of the dispatch table: the indices first..last of one kind (PluginParameterKind).
struct LoudnessDispatchRow
{
    int kind;
    int first;
    int last;
    uint32_t reactions;
    LoudnessDispatchMirror mirror = MIRROR_NONE;
    int mirrorTarget = -1;  // successor index; its kind is the row's, except for MIRROR_APPLY_GAIN (int)
    int snapshotType = -1;  // measurement type of DISPATCH_SNAPSHOT_RESET
};

// What the dispatch acts on. The engine implements it over its own state; a test records.
class LoudnessDispatchTarget
{
public:
    virtual ~LoudnessDispatchTarget() = default;

    virtual void setParamContext (int kind, int index) = 0;
    virtual void bumpConfigGeneration() = 0;
    virtual void requestReconfigure (bool force) = 0;
    virtual void changeCompensationMode (int32_t mode) = 0;
    virtual void startCompensationLearn() = 0;
    virtual void freezeCompensationLearn() = 0;
    virtual void resetLevelerState (bool alsoHistory) = 0;
    // History prepare; withContextLock takes the context lock around the history lock.
    virtual void prepareHistory (bool resize, bool rebuild, bool withContextLock) = 0;
    virtual void updateActiveLoudnessTypes (bool recreate) = 0;
    virtual void resetScheduledTargets() = 0;
    virtual void resetLearnStatistics() = 0;
    virtual void loudnessTypeChanged() = 0;
    virtual void resetSnapshot (int measurementType, bool keep) = 0;
    virtual void setDistributionBounds (float low, float high) = 0;
    virtual void setDistributionShape (float centre, float width) = 0;
    virtual void applyThemeColours() = 0;
    virtual void notifyStateChanged() = 0;
};

// The engine's reaction to every change of its parameter store, as table data. Runs on the
// writer's thread; a change with non-zero flags is ignored entirely (not even mirrored).
class LoudnessParameterDispatch
{
public:
    static void floatChanged (LoudnessDispatchTarget& target, PluginParams& store, int index, float newValue,
                              uint8_t flags);
    static void intChanged (LoudnessDispatchTarget& target, PluginParams& store, int index, int32_t newValue,
                            uint8_t flags);
    static void boolChanged (LoudnessDispatchTarget& target, PluginParams& store, int index, bool newValue,
                             uint8_t flags);

    // The reactions the table gives one index (an index outside the kind's range has none).
    static uint32_t reactionsOf (int kind, int index);

    // The legacy-mode arithmetic of the mirrors.
    static int32_t mirrorInt (LoudnessDispatchMirror mirror, int32_t value);
};
