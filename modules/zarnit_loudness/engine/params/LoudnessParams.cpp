/*
 * Derives the engine's working values from raw parameters: sample counts, look-ahead, loudness
 * type and windows, per-type flags and the values that replace legacy modes. The timing mode feeds
 * most of it: it sets the look-ahead budget, from which getLookahead and getLookaheadMs follow,
 * and attack, release and hold lengths given as a percentage build on that result. It also selects
 * the loudness type, which in turn picks the window length. Apart from the parameters, the shared
 * state is the parameter context, a set of atomics with an expiry time that is compared with
 * getTimeMs.
 */
#include "zarnit_loudness/engine/params/LoudnessParams.h"

#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>

namespace
{
// Look-ahead budget of each timing mode, ms; unknown modes get the tight budget.
float getTimingModeWindowMs (int32_t mode)
{
    // At 48000 Hz getLookaheadBudget turns these into 4800, 19200, 144000 and 14400 samples, and
    // the default into 1200.
    switch (mode)
    {
        case TIMING_MODE_FOCUS: return 100.0f;
        case TIMING_MODE_PRESENT: return 400.0f;
        case TIMING_MODE_DEEP: return 3000.0f;
        case TIMING_MODE_TRADITIONAL: return 300.0f;
        default: return 25.0f;
    }
}

// The parameter context is not recorded while the initial state is being applied.
constexpr std::chrono::nanoseconds contextStartupGrace { 3'000'000'000 };

// Limiter meter types 1..5 select their own entry, everything else the momentary one.
int perTypeIndex (int firstIndex, int meterType)
{
    // Relies on the entries lying one after another in meter type order: type 3 gives firstIndex +
    // 3, while 0, -1 and 9 give firstIndex. Setters use this as well, so writing with an unknown
    // type changes the momentary entry.
    return firstIndex + (meterType >= 1 && meterType <= 5 ? meterType : 0);
}

// Snapshot flag of a measurement type, -1 for the normal type and unknown ones.
int snapshotIndex (int firstIndex, int measurementType)
{
    // The flags must lie in source, target, output order. The type cannot just be added to
    // firstIndex, since the dispatch table pairs the same three with types 0, 2 and 3.
    switch (measurementType)
    {
        case MEASUREMENT_TYPE_SOURCE: return firstIndex;
        case MEASUREMENT_TYPE_TARGET: return firstIndex + 1;
        case MEASUREMENT_TYPE_OUTPUT: return firstIndex + 2;
        default: return -1;
    }
}
} // namespace

// createdAt starts the grace period that setParamContext checks. Setting the expiry to the current
// time makes the context count as expired from the start, because the readers compare with >=.
LoudnessParams::LoudnessParams() : createdAt (now())
{
    const auto t = (uint32_t) getTimeMs();
    contextExpiryMs = t;
    contextStartMs = t;
}

LoudnessParams::~LoudnessParams() = default;

std::chrono::steady_clock::time_point LoudnessParams::now() const
{
    return std::chrono::steady_clock::now();
}

int32_t LoudnessParams::timingMode() const { return getInt (PLUGIN_PARAM_INT_TIMING_MODE); }

float LoudnessParams::lookaheadPercentClamped() const
{
    return std::clamp (getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT), 0.0f, 100.0f);
}

//==============================================================================
bool LoudnessParams::isSidechainEnabled() const
{
    const int32_t mode = getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    return mode >= 1 && mode <= 5;
}

void LoudnessParams::setSidechainEnabled (bool on)
{
    // The mode is what isSidechainEnabled reads; switching on keeps a mode already in use and
    // otherwise engages (1), switching off disables (0). The legacy switch follows along.
    if (on != isSidechainEnabled())
        setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, on ? 1 : 0, 0);
    // Written even when the mode stays as it is, so a switch that was out of step is brought in
    // line. It comes after the mode, so that the active-types reaction to the switch finds the
    // mode already set.
    setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, on, 0);
}

// The snapshot getters answer false for a type without a flag, and the setters ignore it, because
// snapshotIndex gives -1 and that must not reach the store.
bool LoudnessParams::getSnapshotEnabled (int type) const
{
    const int index = snapshotIndex (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, type);
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotEnabled (int type, bool on)
{
    if (const int index = snapshotIndex (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, type); index >= 0)
        setBool (index, on, 0);
}

bool LoudnessParams::getSnapshotFill (int type) const
{
    const int index = snapshotIndex (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, type);
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotFill (int type, bool on)
{
    if (const int index = snapshotIndex (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, type); index >= 0)
        setBool (index, on, 0);
}

bool LoudnessParams::getSnapshotShow (int type) const
{
    const int index = snapshotIndex (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, type);
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotShow (int type, bool on)
{
    if (const int index = snapshotIndex (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, type); index >= 0)
        setBool (index, on, 0);
}

bool LoudnessParams::getChannelLinkForType (int meterType) const { return getBool (getChannelLinkIndex (meterType)); }
void LoudnessParams::setChannelLinkForType (int meterType, bool on) { setBool (getChannelLinkIndex (meterType), on, 0); }
bool LoudnessParams::getThresholdLinkForType (int meterType) const { return getBool (getThresholdLinkIndex (meterType)); }
void LoudnessParams::setThresholdLinkForType (int meterType, bool on) { setBool (getThresholdLinkIndex (meterType), on, 0); }
bool LoudnessParams::getLimiterEnabledForType (int meterType) const { return getBool (getLimiterEnableIndex (meterType)); }
void LoudnessParams::setLimiterEnabledForType (int meterType, bool on) { setBool (getLimiterEnableIndex (meterType), on, 0); }

int LoudnessParams::getLimiterCeilingIndex (int meterType) { return perTypeIndex (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY, meterType); }
int LoudnessParams::getLimiterEnableIndex (int meterType) { return perTypeIndex (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, meterType); }
int LoudnessParams::getChannelLinkIndex (int meterType) { return perTypeIndex (PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY, meterType); }
int LoudnessParams::getThresholdLinkIndex (int meterType) { return perTypeIndex (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, meterType); }

//==============================================================================
void LoudnessParams::setSourceMin (float value, int type)
{
    // Each range edge has two parameters, one in dBFS for peak types and one in LUFS for the rest.
    // Just the one that fits the type is written; LOUDNESS_TYPE_ANY stands for the type in use.
    setFloat (isDbfsLoudnessType (type) ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, value, 0);
}

void LoudnessParams::setSourceMax (float value, int type)
{
    setFloat (isDbfsLoudnessType (type) ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, value, 0);
}

void LoudnessParams::setTargetMin (float value, int type)
{
    setFloat (isDbfsLoudnessType (type) ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, value, 0);
}

void LoudnessParams::setTargetMax (float value, int type)
{
    setFloat (isDbfsLoudnessType (type) ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, value, 0);
}

float LoudnessParams::getTrueGain() const
{
    const float low = getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN);
    const float high = getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX);
    // Unlike std::clamp, this order is defined even when the limits are crossed, and the lower one
    // then wins: gain 0 with low 3 and high -3 goes to -3 and then to 3.
    const float gain = std::max (std::min (getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN), high), low);

    // Gains closer to zero than 0.01 become exactly 0, so 0.004 reads as no gain and callers can
    // compare with 0.
    return equal (gain, 0.0f, 0.01f) ? 0.0f : gain;
}

//==============================================================================
int32_t LoudnessParams::getAttackSamples() const
{
    const PluginTimeValue time = timeValue (PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_MS,
                                            PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN,
                                            PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT);
    return pluginTimeToSampleCount (time, getSampleRate(), getBpm(), getLookaheadMs());
}

int32_t LoudnessParams::getReleaseSamples() const
{
    const PluginTimeValue time = timeValue (PLUGIN_PARAM_INT_RELEASE_UNITS, PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_RELEASE_MS,
                                            PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN,
                                            PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT);
    return pluginTimeToSampleCount (time, getSampleRate(), getBpm(), getLookaheadMs());
}

// Leaves the beats fields of the result at their defaults, so callers have to handle beat units
// themselves before converting. Units come from the attack or release setting, which means that
// switching attack to beats also makes its hold 0.
PluginTimeValue LoudnessParams::holdTime (int unitsIndex, int samplesIndex, int msIndex, int percentIndex) const
{
    PluginTimeValue time;
    time.units = getInt (unitsIndex);
    time.samples = getFloat (samplesIndex);
    time.ms = getFloat (msIndex);
    time.lookaheadPercent = getFloat (percentIndex);
    return time;
}

int32_t LoudnessParams::getAttackHoldSamples() const
{
    const auto time = holdTime (PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_FLOAT_ATTACK_HOLD,
                                PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT);

    // Holds have no length in beats.
    if (time.units == PLUGIN_TIME_UNITS_BEATS)
        return 0;

    return pluginTimeToSampleCount (time, getSampleRate(), getBpm(), getLookaheadMs());
}

int32_t LoudnessParams::getReleaseHoldSamples() const
{
    const auto time = holdTime (PLUGIN_PARAM_INT_RELEASE_UNITS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD,
                                PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT);

    if (time.units == PLUGIN_TIME_UNITS_BEATS)
        return 0;

    return pluginTimeToSampleCount (time, getSampleRate(), getBpm(), getLookaheadMs());
}

int32_t LoudnessParams::getAttackBudgetSamples() const
{
    // The attack budget has no percentage parameter of its own: as with the block size, its
    // samples value doubles as the percentage of the look-ahead.
    const PluginTimeValue time {
        getInt (PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS),
        getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET),
        getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS),
        getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_NUM),
        getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN),
        getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET),
    };
    return pluginTimeToSampleCount (time, getSampleRate(), getAppliedBpm(), getLookaheadMs());
}

int32_t LoudnessParams::getHistoryLengthSamples() const
{
    const float rate = getSampleRate();
    float samples = 0.0f;

    // The unit numbers belong to this parameter alone; beats are 3 here and have to be translated
    // to PLUGIN_TIME_UNITS_BEATS. Half a minute at 48000 Hz gives 48000 * 60 * 0.5 = 1440000
    // samples.
    switch (getInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS))
    {
        case 0:
            samples = getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH);
            break;
        case 2:
            samples = rate * 60.0f * getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS);
            break;
        case 3:
        {
            PluginTimeValue beats;
            beats.units = PLUGIN_TIME_UNITS_BEATS;
            beats.beatsNumerator = getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM);
            beats.beatsDenominator = getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN);
            samples = pluginTimeToSamples (beats, rate, getAppliedBpm(), 0.0f);
            break;
        }
        default:   // seconds, also for unknown units
            samples = rate * getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS);
            break;
    }

    const int32_t count = pluginCeilToInt32 (samples);
    return count < 1 ? 0 : count;
}

//==============================================================================
uint32_t LoudnessParams::getLookaheadBudget (float sampleRate) const
{
    // A zero budget also forces getLookahead to 0 through its clamp, whatever percentage is set,
    // and it is the condition for getVirtualLookaheadBlocks to return blocks.
    if (getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY))
        return 0;

    const int32_t budget = pluginCeilToInt32 (sampleRate / 1000.0f * getTimingModeWindowMs (timingMode()));
    // A negative sample rate would give a negative count, which the cast would turn into a huge
    // budget.
    return budget < 0 ? 0u : (uint32_t) budget;
}

int32_t LoudnessParams::getLookahead() const
{
    const float rate = getSampleRate();
    if (rate <= 0.0f)
        return 0;

    const uint32_t budget = getLookaheadBudget();
    const float budgetMs = (float) budget * 1000.0f / rate;
    // At 48000 Hz in TIMING_MODE_PRESENT the budget is 19200 samples or 400 ms, so 50 percent
    // gives 200 ms and 9600 samples.
    const int32_t n = pluginCeilToInt32 (lookaheadPercentClamped() * 0.01f * budgetMs * rate / 1000.0f);

    // Rounding may overshoot the budget by a sample; the budget is what the latency holds.
    const auto limit = (int64_t) budget;
    // Done in 64 bits because the budget is unsigned: negating it as uint32_t would wrap, and a
    // large budget would not fit into int32_t.
    return (int32_t) std::clamp ((int64_t) n, -limit, limit);
}

float LoudnessParams::getLookaheadMs() const
{
    const float rate = getSampleRate();
    return rate <= 0.0f ? 0.0f : (float) getLookahead() * 1000.0f / rate;
}

int32_t LoudnessParams::getVirtualLookaheadBlocks (float windowMs) const
{
    const float rate = getSampleRate();
    // Virtual blocks stand in for look-ahead when there is no real budget, so a budget of one
    // sample or more gives 0, as does look-ahead mode 0.
    if (getLookaheadBudget() >= 1 || getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE) == 0 || rate <= 0.0f)
        return 0;

    const int blockSize = getBlocksize();
    if (blockSize <= 0)
        return 0;

    // A 400 ms window at 48000 Hz and 50 percent gives 9600 samples, and 9600 / 512 leaves 18
    // whole blocks. The division rounds down, so less than one block counts as none.
    const int32_t n = pluginCeilToInt32 (lookaheadPercentClamped() * 0.01f * std::max (windowMs, 0.0f) * rate / 1000.0f);
    const int32_t blocks = n / blockSize;
    return blocks < 1 ? 0 : blocks;
}

float LoudnessParams::getLoudnessWindowMs (int type, bool shorten) const
{
    if (type == LOUDNESS_TYPE_ANY)
        type = getLoudnessType();

    switch (type)
    {
        case LOUDNESS_TYPE_MOMENTARY:
        case LOUDNESS_TYPE_MOMENTARY_LINKED:
            if (! shorten)
                return 400.0f;

            // Only the short budgets shorten the momentary window.
            switch (timingMode())
            {
                case TIMING_MODE_FOCUS: return 100.0f;
                case TIMING_MODE_PRESENT:
                case TIMING_MODE_DEEP:
                case TIMING_MODE_TRADITIONAL: return 400.0f;
                default: return 25.0f;
            }

        case LOUDNESS_TYPE_SHORT_TERM:
        case LOUDNESS_TYPE_SHORT_TERM_LINKED:
        case LOUDNESS_TYPE_INTEGRATED:
        case LOUDNESS_TYPE_INTEGRATED_LINKED:
            return 3000.0f;

        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_RMS_LINKED:
            return 300.0f;

        default:   // peak types: one block
            // The length depends on the engine's settings: 512 samples at 48000 Hz last about 10.7
            // ms.
            return (float) getBlocksize() * 1000.0f / getSampleRate();
    }
}

float LoudnessParams::getLevelerFastGuardWindowMs() const
{
    if (getInt (PLUGIN_PARAM_INT_GUARD_MODE) == 0 || getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS) <= 0.0f)
        return 0.0f;

    const float window = getLoudnessWindowMs (LOUDNESS_TYPE_ANY, true);
    // A quarter of the shortened window of the type in use: 25 ms for focus, 100 ms for present,
    // 750 ms for deep and 75 ms for traditional timing.
    return window <= 0.0f ? 0.0f : window * 0.25f;
}

float LoudnessParams::selectByLookaheadMode (float a, float b) const
{
    // With a = -14 and b = -20, mode 3 gives -14 and mode 4 gives -20. Other modes ignore b.
    switch (getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE))
    {
        case 3: return std::max (a, b);
        case 4: return std::min (a, b);
        default: return a;
    }
}

// Computed from the timing mode and the channel link, not read from
// PLUGIN_PARAM_INT_LOUDNESS_TYPE. Focus, present and unknown modes share the momentary algorithm.
// Another input added here would also need DISPATCH_LOUDNESS_TYPE_CHANGED in its dispatch row.
int32_t LoudnessParams::getLoudnessType() const
{
    int algorithm = LOUDNESS_ALGORITHM_MOMENTARY;

    switch (timingMode())
    {
        case TIMING_MODE_DEEP: algorithm = LOUDNESS_ALGORITHM_SHORT_TERM; break;
        case TIMING_MODE_TRADITIONAL: algorithm = LOUDNESS_ALGORITHM_RMS; break;
        default: break;
    }

    return makeLoudnessType (algorithm, getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK));
}

bool LoudnessParams::isDbfsLoudnessType (int type) const
{
    if (type == LOUDNESS_TYPE_ANY)
        type = getLoudnessType();

    return isPeakLoudnessType (type);
}

bool LoudnessParams::isDeltaRasterType (int rasterType)
{
    return rasterType == 2 || rasterType == 4 || rasterType == 6;
}

bool LoudnessParams::isVisualFloatParam (int index)
{
    // These tests and those in isRangeFloatParam depend on the order of the parameter indices. A
    // parameter inserted between two named ends joins the group without a change here.
    return (index >= PLUGIN_PARAM_FLOAT_HISTORY_LENGTH && index <= PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN)
        || (index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_DELTA_T)
        || (index >= PLUGIN_PARAM_FLOAT_BUCKET_SIZE && index <= PLUGIN_PARAM_FLOAT_PANEL_PARAM_3);
}

bool LoudnessParams::isRangeFloatParam (int index)
{
    return (index >= PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS && index <= PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS)
        || index == PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE || index == PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE
        || (index >= PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN && index <= PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE)
        || (index >= PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V1 && index <= PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE)
        || index == PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS || index == PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE;
}

//==============================================================================
int32_t LoudnessParams::migrateTimingModeV1ToV3 (int32_t mode)
{
    // V1 modes 4 to 7 repeat 0 to 3 with low latency added, so 6 and 2 both give TIMING_MODE_DEEP
    // and migrateTimingModeV1ToLowLatency tells them apart. Modes 0 and 4 reach focus through the
    // default, as do unknown ones.
    switch (mode)
    {
        case 1: case 5: return TIMING_MODE_PRESENT;
        case 2: case 6: return TIMING_MODE_DEEP;
        case 3: case 7: return TIMING_MODE_TRADITIONAL;
        default: return TIMING_MODE_FOCUS;
    }
}

int32_t LoudnessParams::migrateTimingModeV2ToV3 (int32_t mode)
{
    switch (mode)
    {
        case 1: return TIMING_MODE_PRESENT;
        case 2: return TIMING_MODE_DEEP;
        case 3: return TIMING_MODE_TRADITIONAL;
        default: return TIMING_MODE_FOCUS;
    }
}

bool LoudnessParams::migrateTimingModeV1ToLowLatency (int32_t mode)
{
    return mode >= 4 && mode <= 7;
}

int32_t LoudnessParams::migrateLowLevelTypeToV3 (int32_t type)
{
    // Known values above 0 move up by one, which leaves 1 for unknown input: 3 becomes 4, while 9
    // or -1 becomes 1.
    switch (type)
    {
        case 0: return 0;
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 1;
    }
}

//==============================================================================
void LoudnessParams::setParamContext (int kind, int index)
{
    // Returns before the -1 case too, so a request to clear is also ignored during this time.
    if (now() - createdAt < contextStartupGrace)
        return;

    const auto t = (uint32_t) getTimeMs();

    if (index == -1)
    {
        contextKind = PARAM_CONTEXT_NONE;
        contextIndex = -1;
        contextExpiryMs = t;
        return;
    }

    // The start time is kept while edits of the same kind go on, even if the index changes; just
    // the expiry moves on. Another kind or a cleared context begins a new start time.
    if (contextIndex.load() == -1 || contextKind.load() != kind)
        contextStartMs = t;

    contextKind = kind;
    contextIndex = index;
    // Written last, while readParamContext loads it first, so a reader that sees this expiry also
    // sees the kind and index stored above, or later ones.
    contextExpiryMs = t + (uint32_t) contextDurationMs;
}

int32_t LoudnessParams::getFloatParamContextIndex()
{
    // Reading also clears an expired context, and the index of -1 makes the next setParamContext
    // take a new start time. An int or bool context that is still running is left alone and
    // reported as -1.
    if ((uint32_t) getTimeMs() >= contextExpiryMs.load())
    {
        contextKind = PARAM_CONTEXT_NONE;
        contextIndex = -1;
    }

    return contextKind.load() == PARAM_CONTEXT_FLOAT ? contextIndex.load() : -1;
}

LoudnessParams::ParamContextView LoudnessParams::readParamContext() const
{
    ParamContextView view;
    // Loaded once, so the expiry test and endMs use the same value even if an edit moves it
    // meanwhile. Unlike getFloatParamContextIndex, this clears nothing and returns a default view
    // after expiry.
    const auto end = contextExpiryMs.load();
    if ((uint32_t) getTimeMs() >= end)
        return view;
    view.kind = contextKind.load();
    view.index = contextIndex.load();
    view.startMs = (double) contextStartMs.load();
    view.endMs = (double) end;
    view.durationMs = (double) contextDurationMs;
    return view;
}

double LoudnessParams::getTimeMs() const
{
    // In capture mode time follows the audio instead of the clock: 96000 processed samples at
    // 48000 Hz are 2000 ms, however long the processing took.
    if (isCaptureMode())
        return (double) getProcessedSamples() / (double) getSampleRate() * 1000.0;

    // One start point for the whole process, so that times of several engines compare.
    static const auto processStart = std::chrono::steady_clock::now();
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (now() - processStart).count() / 1'000'000.0;
}

//==============================================================================
bool LoudnessParams::equal (float a, float b, float tolerance) { return a == b || std::abs (a - b) < tolerance; }
// The a == b test is needed for infinities: two equal ones differ by NaN, which is not below the
// tolerance. A NaN argument equals nothing, itself included.
bool LoudnessParams::equal (double a, double b, double tolerance) { return a == b || std::abs (a - b) < tolerance; }
bool LoudnessParams::equal (float a, float b) { return equal (a, b, LOUDNESS_INC); }
bool LoudnessParams::equal (double a, double b) { return equal (a, b, (double) LOUDNESS_INC); }
bool LoudnessParams::equalUI (float a, float b) { return equal (a, b, LOUDNESS_INC_UI); }

bool LoudnessParams::equal (float a, float b, int, float tolerance, bool fast)
{
    // A fast analysis reports silence and near silence as minus infinity; so does this comparison.
    const auto floored = [fast] (float x)
    { return fast && (! std::isfinite (x) || x < -70.0f) ? -std::numeric_limits<float>::infinity() : x; };
    // With fast set, -80 and -95 both become minus infinity and compare equal; without it they
    // differ by 15. Plus infinity and NaN are floored as well, while exactly -70 is kept. The
    // unnamed int has no influence.
    return equal (floored (a), floored (b), tolerance);
}
