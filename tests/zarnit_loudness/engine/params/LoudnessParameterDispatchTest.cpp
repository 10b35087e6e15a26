/*
 * Calls the parameter dispatch directly with a real parameter store and a target that only writes
 * down what it is asked to do. One table gives, for each change, the expected reactions in order
 * and the successor parameters that must be written. The table is run twice: unflagged, where
 * events and mirrors must match, and flagged, where nothing may happen. A last test covers indices
 * outside the range of their kind. The store is not connected to the recording target, so a
 * mirrored write shows in the store but adds no event of its own.
 */
#include "zarnit_loudness/engine/params/LoudnessParameterDispatch.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Writes down every reaction in the order the dispatch asks for it.
class RecordingTarget final : public LoudnessDispatchTarget
{
public:
    // Shared by all rows of a test, so the table loops clear it before each dispatch.
    std::vector<std::string> events;

    // The table expects kind 1 for float, 2 for int and 3 for bool rows here. This numbering is
    // separate from the PLUGIN_PARAM_KIND constants, which describe uses as indices into an array
    // of three names.
    void setParamContext (int kind, int index) override { add ("context(" + n (kind) + "," + n (index) + ")"); }
    void bumpConfigGeneration() override { add ("config"); }
    // The flag passes through n as an int, so true and false appear as 1 and 0 in the event text.
    // The same holds for the other bool arguments below.
    void requestReconfigure (bool force) override { add ("reconfigure(" + n (force) + ")"); }
    void changeCompensationMode (int32_t mode) override { add ("compMode(" + n (mode) + ")"); }
    void startCompensationLearn() override { add ("learnStart"); }
    void freezeCompensationLearn() override { add ("learnFreeze"); }
    void resetLevelerState (bool alsoHistory) override { add ("leveler(" + n (alsoHistory) + ")"); }
    // The three digits in the text follow the argument order: resize, rebuild, locked. A new
    // window size gives history(1,1,0), a new Kaiser beta history(1,1,1), and a new history length
    // history(0,0,0).
    void prepareHistory (bool resize, bool rebuild, bool locked) override
    {
        add ("history(" + n (resize) + "," + n (rebuild) + "," + n (locked) + ")");
    }
    void updateActiveLoudnessTypes (bool recreate) override { add ("active(" + n (recreate) + ")"); }
    void resetScheduledTargets() override { add ("scheduled"); }
    void resetLearnStatistics() override { add ("learn"); }
    void loudnessTypeChanged() override { add ("type"); }
    void resetSnapshot (int type, bool keep) override { add ("snapshot(" + n (type) + "," + n (keep) + ")"); }
    // One end comes from the change and the other from the store. With -40 and -10 stored,
    // changing the minimum to -30 must give bounds(-30,-10).
    void setDistributionBounds (float low, float high) override { add ("bounds(" + f (low) + "," + f (high) + ")"); }
    // Built like the bounds: a new centre of -20 is paired with the stored width 8, giving
    // shape(-20,8), and a new width of 6 with the stored centre -25.
    void setDistributionShape (float centre, float width) override { add ("shape(" + f (centre) + "," + f (width) + ")"); }
    void applyThemeColours() override { add ("theme"); }
    void notifyStateChanged() override { add ("state"); }

private:
    void add (std::string s) { events.push_back (std::move (s)); }
    static std::string n (int v) { return std::to_string (v); }
    // The cast cuts towards zero, so -30.7 would also read as -30. Rows that expect bounds or
    // shape therefore use whole numbers, and a fractional error there would go unnoticed.
    static std::string f (float v) { return std::to_string ((int) v); }
};

// Short names keep each table row on one line and select the matching store and dispatch calls in
// the helpers below.
constexpr int F = PLUGIN_PARAM_KIND_FLOAT;
constexpr int I = PLUGIN_PARAM_KIND_INT;
constexpr int B = PLUGIN_PARAM_KIND_BOOL;

// A successor parameter the change must write, and the value it must hold afterwards.
struct Mirrored
{
    int kind;
    int index;
    // A double holds float and int32_t values exactly and a bool as 0 or 1, so one field serves
    // the three kinds.
    double value;
};

// One table row: a change, the events it must cause and the mirrors it must write. An empty event
// list is an expectation too, namely that the target is not called at all.
struct DispatchCase
{
    int kind;
    int index;
    // Handed to the dispatch as the new value. It is not written to the store first.
    double value;
    std::vector<std::string> events;
    // The default lets rows without a mirror leave out the last braces. Such rows check the events
    // only.
    std::vector<Mirrored> mirrors = {};
};

// Widens the stored value to double for comparison with the table. Mirrored float values such as
// 12.5 are exact in binary, so the widening adds no rounding difference.
double read (const PluginParams& store, int kind, int index)
{
    return kind == F ? store.getFloat (index) : kind == I ? (double) store.getInt (index) : (double) store.getBool (index);
}

// Sets up store values with flag 1, the same flag under which the dispatch ignores a change. A
// bool becomes true for any value other than zero.
void write (PluginParams& store, int kind, int index, double value)
{
    if (kind == F)
        store.setFloat (index, (float) value, 1);
    else if (kind == I)
        store.setInt (index, (int32_t) value, 1);
    else
        store.setBool (index, value != 0.0, 1);
}

// Something the mirror cannot produce, so a missing mirror shows.
double sentinelFor (const Mirrored& m) { return m.kind == B ? (m.value != 0.0 ? 0.0 : 1.0) : m.value + 13.0; }

// Plays the part of a store that has just changed, by calling the handler for the row's kind.
// Since the new value travels only as an argument, the store still holds the old one, and a
// reaction that reads the changed parameter back from the store would see that. It also means that
// one row's value does not leak into the next.
void dispatch (LoudnessDispatchTarget& target, PluginParams& store, const DispatchCase& c, uint8_t flags)
{
    if (c.kind == F)
        LoudnessParameterDispatch::floatChanged (target, store, c.index, (float) c.value, flags);
    else if (c.kind == I)
        LoudnessParameterDispatch::intChanged (target, store, c.index, (int32_t) c.value, flags);
    else
        LoudnessParameterDispatch::boolChanged (target, store, c.index, c.value != 0.0, flags);
}

using V = std::vector<std::string>;

// Event order is part of each row. A new compensation mode, for example, must ask for config, then
// compMode, then scheduled. A row for a legacy parameter lists only the events of that parameter:
// LOUDNESS_TYPE_V1 expects none, although LOUDNESS_TYPE itself expects type. Rows that share an
// index show different branches, such as starting and freezing the compensation learn.
const std::vector<DispatchCase>& dispatchCases()
{
    // Legacy int values are not always copied unchanged, so some have several rows.
    // HISTORY_LENGTH_UNITS_V1 maps 1 to 1, 2 to 3 and 5 to 0. LOW_LEVEL_TYPE_V2 maps 3 to 4 but 7
    // to 1. TIMING_MODE_V1 fills two successors: 6 gives mode 3 with low latency on, 2 gives mode
    // 3 with it off, and 0 gives mode 1 with it off.
    static const std::vector<DispatchCase> cases = {
        // Float: theme colours, context display, meter configuration.
        { F, PLUGIN_PARAM_FLOAT_SOURCE_R, 0.5, V { "theme" } },
        { F, PLUGIN_PARAM_FLOAT_OUTPUT_B, 0.5, V { "theme" } },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -40, V { "context(1,29)" } },
        { F, PLUGIN_PARAM_FLOAT_KNEE, 3, V { "context(1,37)" } },
        { F, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, -20, V { "context(1,85)" } },
        { F, PLUGIN_PARAM_FLOAT_RATIO_EXPAND, 2, V { "context(1,88)" } },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 90, V { "context(1,99)" } },
        { F, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, -3, V { "context(1,123)" } },
        { F, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED, -3, V { "context(1,134)" } },
        { F, PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE, 6, V { "context(1,152)", "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, 6, V { "context(1,154)", "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, 5000, V { "context(1,155)", "config" } },
        { F, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM, 1, V { "context(1,160)", "config" } },
        { F, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX, 50, V { "config" } },
        { F, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, 9000, V { "context(1,163)" } },
        { F, PLUGIN_PARAM_FLOAT_EQ_BAND_8_Q, 2, V { "context(1,190)" } },
        { F, PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, -50, V { "config" } },
        { F, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 200, V { "config" } },
        { F, PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 2000, V { "config" } },
        { F, PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 1, V { "config", "scheduled" } },
        // Float: stream, history and leveler.
        { F, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 256, V { "reconfigure(0)" } },
        { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, 4, V { "reconfigure(0)" } },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, 100, V { "reconfigure(0)" } },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN, 4, V { "reconfigure(0)" } },
        { F, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, 100, V { "history(0,0,0)" } },
        { F, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, 4, V { "history(0,0,0)" } },
        { F, PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE, 6, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE, 6, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -16, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 2, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, -50, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD, -30, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS, -20, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE, 2, V { "scheduled" } },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -30, V { "context(1,107)", "bounds(-30,-10)" } },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -12, V { "context(1,108)", "bounds(-40,-12)" } },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, -20, V { "context(1,109)", "shape(-20,8)" } },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, 6, V { "context(1,110)", "shape(-25,6)" } },
        { F, PLUGIN_PARAM_FLOAT_KAISER_BETA, 5, V { "history(1,1,1)" } },
        { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, 50, V { "leveler(0)" } },
        { F, PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, 20, V { "leveler(0)" } },
        { F, PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, 80, V { "leveler(0)" } },
        { F, PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB, 3, V { "leveler(0)" } },
        { F, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 300, V { "leveler(1)", "history(0,0,0)" } },
        // Float: mirrors of legacy parameters.
        { F, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.25, V {}, { { F, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 25 } } },
        { F, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, 0.5, V {}, { { F, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, 50 } } },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, 0.75, V {}, { { F, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, 75 } } },
        { F, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, 0.125, V {}, { { F, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, 12.5 } } },
        { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, 40, V {}, { { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 40 } } },
        { F, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V1, -3, V {}, { { F, PLUGIN_PARAM_FLOAT_INPUT_GAIN, -3 } } },
        { F, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1, 2, V {}, { { F, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, 2 } } },
        { F, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V1, 4, V {}, { { F, PLUGIN_PARAM_FLOAT_TRUE_GAIN, 4 } } },
        { F, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2, -4, V {}, { { F, PLUGIN_PARAM_FLOAT_TRUE_GAIN, -4 } } },
        { F, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V1, -18, V {}, { { F, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -18 } } },
        // Float: no reaction.
        { F, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 1, V {} },
        { F, PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -3, V {} },
        { F, PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, 3, V {} },
        { F, PLUGIN_PARAM_FLOAT_SYNC_ALIGNMENT_MS, 3, V {} },

        // Int: context display and meter configuration.
        { I, PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, 2, V { "context(2,50)", "config" } },
        { I, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE, 2, V { "context(2,52)", "config" } },
        { I, PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE, 1, V {} },
        { I, PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, 1, V { "context(2,54)" } },
        { I, PLUGIN_PARAM_INT_EQ_BAND_8_TYPE, 1, V { "context(2,63)" } },
        { I, PLUGIN_PARAM_INT_METER_TYPE, 1, V { "config" } },
        { I, PLUGIN_PARAM_INT_ADAPTIVE_TYPE, 1, V { "config" } },
        { I, PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE, 1, V { "config" } },
        { I, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 1, V { "config" } },
        { I, PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE, 1, V { "config" } },
        { I, PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 1, V { "config" } },
        { I, PLUGIN_PARAM_INT_GUARD_MODE, 3, V { "config", "leveler(1)" } },
        { I, PLUGIN_PARAM_INT_COMPENSATION_MODE, 1, V { "config", "compMode(1)", "scheduled" } },
        // Int: stream, history, leveler, loudness type.
        { I, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, V { "reconfigure(0)" } },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, V { "reconfigure(0)" } },
        { I, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 1, V { "reconfigure(0)" } },
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1, V { "history(0,0,0)" } },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 3, V { "leveler(1)" } },
        { I, PLUGIN_PARAM_INT_LOUDNESS_TYPE, 2, V { "type" } },
        { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 2, V { "scheduled" } },
        { I, PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 2, V { "history(1,1,0)" } },
        { I, PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 2, V { "history(1,1,0)" } },
        { I, PLUGIN_PARAM_INT_PHASE_MODE, 1, V { "reconfigure(1)" } },
        { I, PLUGIN_PARAM_INT_TOLERANCE_MODE, 1, V { "learn" } },
        { I, PLUGIN_PARAM_INT_SIDECHAIN_MODE, 2, V { "leveler(1)", "active(1)" } },
        { I, PLUGIN_PARAM_INT_TIMING_MODE, 3, V { "reconfigure(0)", "type" } },
        // Int: mirrors.
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, 1, V {}, { { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1 } } },
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, 2, V {}, { { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 3 } } },
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, 5, V {}, { { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 0 } } },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V1, 4, V {}, { { I, PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 4 } } },
        { I, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V1, 3, V {}, { { I, PLUGIN_PARAM_INT_LOUDNESS_TYPE, 3 } } },
        { I, PLUGIN_PARAM_INT_METER_TYPE_V1, 2, V { "config" }, { { I, PLUGIN_PARAM_INT_METER_TYPE, 2 } } },
        { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V1, 1, V {}, { { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 2 } } },
        { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, 3, V {}, { { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 4 } } },
        { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, 7, V {}, { { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 1 } } },
        { I, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V1, 0, V { "config" }, { { I, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 0 } } },
        { I, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V1, 2, V { "config" }, { { I, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 3 } } },
        { I, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V1, 2, V {}, { { I, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE, 2 } } },
        { I, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V1, 1, V {}, { { I, PLUGIN_PARAM_INT_TRUE_GAIN_MODE, 1 } } },
        { I, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V1, 3, V {}, { { I, PLUGIN_PARAM_INT_SIDECHAIN_MODE, 3 } } },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V1, 6, V {},
          { { I, PLUGIN_PARAM_INT_TIMING_MODE, 3 }, { B, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 1 } } },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V1, 2, V {},
          { { I, PLUGIN_PARAM_INT_TIMING_MODE, 3 }, { B, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0 } } },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V1, 0, V {},
          { { I, PLUGIN_PARAM_INT_TIMING_MODE, 1 }, { B, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0 } } },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V2, 1, V {}, { { I, PLUGIN_PARAM_INT_TIMING_MODE, 2 } } },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V2, 3, V {}, { { I, PLUGIN_PARAM_INT_TIMING_MODE, 4 } } },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V2, 0, V {}, { { I, PLUGIN_PARAM_INT_TIMING_MODE, 1 } } },
        { I, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V1, 2, V {}, { { I, PLUGIN_PARAM_INT_FFT_SCALE_TYPE, 2 } } },
        // Int: no reaction.
        { I, PLUGIN_PARAM_INT_RATE_MODE, 1, V {} },
        { I, PLUGIN_PARAM_INT_SYNC_QUIET_REFERENCE_MODE, 1, V {} },

        // Bool.
        { B, PLUGIN_PARAM_BOOL_PREFER_DARK, 1, V { "theme", "state" } },
        { B, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, 1, V { "context(3,68)", "config" } },
        { B, PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, 1, V { "context(3,70)", "config" } },
        { B, PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, 1, V { "context(3,71)" } },
        { B, PLUGIN_PARAM_BOOL_EQ_BAND_8_ENABLED, 1, V { "context(3,81)" } },
        { B, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, 1, V { "config" } },
        { B, PLUGIN_PARAM_BOOL_SIDECHAIN, 1, V { "active(0)" } },
        { B, PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY, 1, V { "active(0)" } },
        { B, PLUGIN_PARAM_BOOL_CHANNEL_LINK_INTEGRATED, 1, V { "active(0)" } },
        { B, PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, 0, V { "active(0)" } },
        { B, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED, 0, V { "active(0)" } },
        { B, PLUGIN_PARAM_BOOL_SHOW_COMPANION, 1, V { "active(0)" } },
        { B, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, 0, V { "reconfigure(1)" } },
        { B, PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, 0, V { "reconfigure(1)" } },
        { B, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, 1, V { "history(1,1,0)" } },
        { B, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, 1, V { "snapshot(0,1)" } },
        { B, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, 0, V { "snapshot(2,0)" } },
        { B, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, 1, V { "snapshot(3,1)" } },
        { B, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 1, V { "reconfigure(0)", "leveler(1)" },
          { { F, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 0 } } },
        { B, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0, V { "reconfigure(0)", "leveler(1)" } },
        { B, PLUGIN_PARAM_BOOL_CHANNEL_LINK, 1, V { "type" } },
        { B, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, 1, V { "config", "learnStart", "scheduled" } },
        { B, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, 0, V { "config", "learnFreeze", "scheduled" } },
        { B, PLUGIN_PARAM_BOOL_APPLY_GAIN, 0, V {}, { { I, PLUGIN_PARAM_INT_TRUE_GAIN_MODE, 2 } } },
        { B, PLUGIN_PARAM_BOOL_APPLY_GAIN, 1, V {}, { { I, PLUGIN_PARAM_INT_TRUE_GAIN_MODE, 0 } } },
        { B, PLUGIN_PARAM_BOOL_BYPASS, 1, V {} },
        { B, PLUGIN_PARAM_BOOL_HOST_BPM, 1, V {} },
    };
    // The table is built on the first call and kept, so both tests run the same rows and the
    // returned reference stays valid.
    return cases;
}

class DispatchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test, so changes to the store in one test do not reach the next.
        store.resetParams (true, true, 1, nullptr);
        // The distribution reactions read the other end from the store.
        store.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -40.0f, 1);
        // No row mirrors into these four parameters, so they keep their values through the whole
        // table. Changing one of them here also changes the bounds and shape texts expected there.
        store.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -10.0f, 1);
        store.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, -25.0f, 1);
        // Deliberately unlike the 30 between the two ends. An expected shape(-20,8) thus shows
        // that the width was read from the store and not worked out from the minimum and maximum.
        store.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, 8.0f, 1);
    }

    // Must run before the dispatch, since neighbouring rows can expect the same result.
    // TIMING_MODE_V1 values 6 and 2 both lead to mode 3, so without a reset to 16 the second row
    // would pass on what the first left behind.
    void armMirrors (const DispatchCase& c)
    {
        for (const auto& m : c.mirrors)
            write (store, m.kind, m.index, sentinelFor (m));
    }

    LoudnessParams store;
    // The test framework builds a new fixture for each test, so the event list starts empty.
    RecordingTarget target;
};

// Names the row in a failure message by kind, index and value, because the loops run all rows
// inside one test. The kind is used as an array index and has to lie within the three names.
std::string describe (const DispatchCase& c)
{
    const char* kinds[] = { "int", "float", "bool" };
    return std::string (kinds[c.kind]) + " " + std::to_string (c.index) + " = " + std::to_string (c.value);
}
} // namespace

TEST_F (DispatchFixture, EveryRowRunsItsReactionsInOrderAndWritesItsMirrors)
{
    for (const auto& c : dispatchCases())
    {
        SCOPED_TRACE (describe (c));
        target.events.clear();
        // Comes after the clear and before the dispatch, so the dispatch finds a wrong value in
        // each successor and has to replace it.
        armMirrors (c);
        dispatch (target, store, c, 0);
        // Compares the whole list, so a missing, additional or misplaced reaction fails the row.
        EXPECT_EQ (target.events, c.events);
        for (const auto& m : c.mirrors)
            EXPECT_DOUBLE_EQ (read (store, m.kind, m.index), m.value) << "mirror " << m.index;
    }
}

TEST_F (DispatchFixture, FlaggedChangesTriggerNothingNotEvenTheMirror)
{
    for (const auto& c : dispatchCases())
    {
        SCOPED_TRACE (describe (c));
        target.events.clear();
        armMirrors (c);
        // Same rows and the same preparation as above, only with flag 1. The rows' expected events
        // are not used here.
        dispatch (target, store, c, 1);
        // Holds for reactions and mirrors alike: the loop below requires the prepared values to be
        // still in place. A mirror expected at 25 must still read 38, so the store has to keep
        // such values as written, even where they lie beyond the parameter's usual range.
        EXPECT_TRUE (target.events.empty());
        for (const auto& m : c.mirrors)
            EXPECT_DOUBLE_EQ (read (store, m.kind, m.index), sentinelFor (m));
    }
}

TEST_F (DispatchFixture, IndicesOutsideTheirKindAreIgnored)
{
    // COUNT is the first index past the end of each kind, and -1 lies before the start. The value
    // 1 has no influence on the expectation.
    const DispatchCase outside[] = { { F, -1, 1, {} }, { F, PLUGIN_PARAM_FLOAT_COUNT, 1, {} },
                                     { I, PLUGIN_PARAM_INT_COUNT, 1, {} }, { B, PLUGIN_PARAM_BOOL_COUNT, 1, {} } };
    for (const auto& c : outside)
    {
        dispatch (target, store, c, 0);
        // The lookup must also answer with no reactions for such an index, so both ways into the
        // dispatch check the range.
        EXPECT_EQ (LoudnessParameterDispatch::reactionsOf (c.kind, c.index), 0u);
    }
    // The list is not cleared inside the loop, so this one check covers all four calls.
    EXPECT_TRUE (target.events.empty());
}
