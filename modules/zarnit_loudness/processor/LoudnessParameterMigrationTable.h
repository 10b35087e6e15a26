#pragma once

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/processor/LoudnessParameterRef.h"

// How a stored state written by an earlier version is upgraded: every row writes its target
// parameter (with the bulk-restore flag) when the parameter in the guard column is a host
// parameter of this deliverable and the state meets the rule's condition. "Has" and "lacks" ask
// whether the stored state holds a property of that parameter's ID; reads are of the stored
// values, never of values an earlier row wrote. Rows run in table order.
enum LoudnessMigrationRule : int
{
    // target = source, when the state has source and lacks target.
    MIGRATE_COPY,
    // target = source x factor, likewise.
    MIGRATE_SCALE,
    // When the state lacks target: from source (timing mode V1) if the state has it, else from
    // alternate (timing mode V2) if it has that, each through its own mapping.
    MIGRATE_TIMING_MODE,
    // target = low-latency switch implied by source (timing mode V1), when the state has source
    // and lacks target.
    MIGRATE_TIMING_LOW_LATENCY,
    // When the state lacks target: v = source (the newer legacy ID) if present, else alternate;
    // a v of 0 or more is mapped.
    MIGRATE_LOW_LEVEL_TYPE,
    // History length units of the first version: 0 -> 0, 1 -> 1, 2 -> 3, others -> 0.
    MIGRATE_HISTORY_UNITS,
    // target = 0 when source is on, else 2, when the state has source and lacks both target and
    // alternate.
    MIGRATE_APPLY_GAIN,
    // Contour types gained a type at 1: v -> v + 1 for v above 0.
    MIGRATE_IIR_CONTOUR,
    // target = factor, when the state lacks target.
    MIGRATE_FILL,
    // target = the current value of source, when the state lacks target.
    MIGRATE_FILL_FROM_CURRENT,
};

struct LoudnessMigrationRow
{
    LoudnessMigrationRule rule;
    LoudnessParameterRef guard;
    LoudnessParameterRef target;
    LoudnessParameterRef source;
    LoudnessParameterRef alternate;
    float factor;
};

// clang-format off
inline constexpr LoudnessMigrationRow loudnessMigrationTable[] = {
    { MIGRATE_COPY, intParameter (PLUGIN_PARAM_INT_LOUDNESS_TYPE), intParameter (PLUGIN_PARAM_INT_LOUDNESS_TYPE), intParameter (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V1), {}, 0.0f },
    { MIGRATE_COPY, intParameter (PLUGIN_PARAM_INT_METER_TYPE), intParameter (PLUGIN_PARAM_INT_METER_TYPE), intParameter (PLUGIN_PARAM_INT_METER_TYPE_V1), {}, 0.0f },
    { MIGRATE_COPY, intParameter (PLUGIN_PARAM_INT_LOOKAHEAD_MODE), intParameter (PLUGIN_PARAM_INT_LOOKAHEAD_MODE), intParameter (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V1), {}, 0.0f },
    { MIGRATE_TIMING_MODE, intParameter (PLUGIN_PARAM_INT_TIMING_MODE), intParameter (PLUGIN_PARAM_INT_TIMING_MODE), intParameter (PLUGIN_PARAM_INT_TIMING_MODE_V1), intParameter (PLUGIN_PARAM_INT_TIMING_MODE_V2), 0.0f },
    { MIGRATE_TIMING_LOW_LATENCY, intParameter (PLUGIN_PARAM_INT_TIMING_MODE), boolParameter (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), intParameter (PLUGIN_PARAM_INT_TIMING_MODE_V1), {}, 0.0f },
    { MIGRATE_LOW_LEVEL_TYPE, intParameter (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE), intParameter (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE), intParameter (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2), intParameter (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V1), 0.0f },
    { MIGRATE_COPY, intParameter (PLUGIN_PARAM_INT_SIDECHAIN_MODE), intParameter (PLUGIN_PARAM_INT_SIDECHAIN_MODE), intParameter (PLUGIN_PARAM_INT_SIDECHAIN_MODE_V1), {}, 0.0f },
    { MIGRATE_HISTORY_UNITS, intParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS), intParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS), intParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1), {}, 0.0f },
    { MIGRATE_COPY, intParameter (PLUGIN_PARAM_INT_FFT_SCALE_TYPE), intParameter (PLUGIN_PARAM_INT_FFT_SCALE_TYPE), intParameter (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V1), {}, 0.0f },
    { MIGRATE_APPLY_GAIN, boolParameter (PLUGIN_PARAM_BOOL_APPLY_GAIN), intParameter (PLUGIN_PARAM_INT_TRUE_GAIN_MODE), boolParameter (PLUGIN_PARAM_BOOL_APPLY_GAIN), intParameter (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V1), 0.0f },
    { MIGRATE_COPY, intParameter (PLUGIN_PARAM_INT_TRUE_GAIN_MODE), intParameter (PLUGIN_PARAM_INT_TRUE_GAIN_MODE), intParameter (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V1), {}, 0.0f },
    { MIGRATE_IIR_CONTOUR, intParameter (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE), intParameter (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE), intParameter (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V1), {}, 0.0f },
    // Bucket count to bucket size: 25/36 in single precision.
    { MIGRATE_SCALE, floatParameter (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), floatParameter (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), floatParameter (PLUGIN_PARAM_FLOAT_BUCKET_COUNT), {}, 0.6944444f },
    { MIGRATE_COPY, floatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), floatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), floatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V1), {}, 0.0f },
    { MIGRATE_COPY, floatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), floatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), floatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1), {}, 0.0f },
    // Look-ahead ratios became percentages.
    { MIGRATE_SCALE, floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO), {}, 100.0f },
    { MIGRATE_SCALE, floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO), {}, 100.0f },
    { MIGRATE_SCALE, floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO), {}, 100.0f },
    { MIGRATE_SCALE, floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT), floatParameter (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO), {}, 100.0f },
    // Parameters added later take the values that earlier versions behaved with.
    { MIGRATE_FILL, intParameter (PLUGIN_PARAM_INT_BALLISTICS_TYPE), intParameter (PLUGIN_PARAM_INT_BALLISTICS_TYPE), {}, {}, 3.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS), floatParameter (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS), {}, {}, 300.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), floatParameter (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), {}, {}, 400.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS), floatParameter (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS), {}, {}, 3000.0f },
    // The limiter threshold was the ceiling until it became a parameter of its own.
    { MIGRATE_FILL_FROM_CURRENT, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), {}, 0.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK), {}, {}, 1.0f },
    // The same per loudness type: integrated, short term, momentary, RMS, peak, true peak.
    { MIGRATE_FILL_FROM_CURRENT, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_INTEGRATED), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_INTEGRATED), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED), {}, 0.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_INTEGRATED), boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_INTEGRATED), {}, {}, 1.0f },
    { MIGRATE_FILL_FROM_CURRENT, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_SHORT_TERM), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_SHORT_TERM), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_SHORT_TERM), {}, 0.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_SHORT_TERM), boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_SHORT_TERM), {}, {}, 1.0f },
    { MIGRATE_FILL_FROM_CURRENT, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY), {}, 0.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY), boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY), {}, {}, 1.0f },
    { MIGRATE_FILL_FROM_CURRENT, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_RMS), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_RMS), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_RMS), {}, 0.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_RMS), boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_RMS), {}, {}, 1.0f },
    { MIGRATE_FILL_FROM_CURRENT, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_PEAK), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_PEAK), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_PEAK), {}, 0.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_PEAK), boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_PEAK), {}, {}, 1.0f },
    { MIGRATE_FILL_FROM_CURRENT, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_TRUE_PEAK), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_TRUE_PEAK), floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_TRUE_PEAK), {}, 0.0f },
    { MIGRATE_FILL, floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_TRUE_PEAK), boolParameter (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_TRUE_PEAK), {}, {}, 1.0f },
    { MIGRATE_FILL, boolParameter (PLUGIN_PARAM_BOOL_SHOW_COMPANION), boolParameter (PLUGIN_PARAM_BOOL_SHOW_COMPANION), {}, {}, 0.0f },
};
// clang-format on
