/*
 * Turns one parameter change into the target calls and store writes it asks for, driven by a table
 * of index ranges. The table is folded at compile time into an array per parameter kind, so
 * finding a reaction costs a bounds check and one array access. The three change functions wrap
 * the value and pass it to dispatch, which works through the reaction bits of the folded entry in
 * a fixed order, with successor parameters written ahead of reconfiguration and resets. Nothing is
 * remembered between calls; lasting state lives in the target and the store.
 */
#include "zarnit_loudness/engine/params/LoudnessParameterDispatch.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"

#include <array>

namespace
{
    constexpr int F = PLUGIN_PARAM_KIND_FLOAT;
    constexpr int I = PLUGIN_PARAM_KIND_INT;
    constexpr int B = PLUGIN_PARAM_KIND_BOOL;

    constexpr uint32_t paramContext = DISPATCH_PARAM_CONTEXT;
    constexpr uint32_t configGeneration = DISPATCH_CONFIG_GENERATION;
    constexpr uint32_t mirror = 0; // rows whose only reaction is their mirror

    // Rows may overlap: an index gets the reactions of every row that covers it, and the mirror
    // of the first row that has one.
    constexpr LoudnessDispatchRow dispatchTable[] = {
        // Float changes.
        { F, PLUGIN_PARAM_FLOAT_SOURCE_R, PLUGIN_PARAM_FLOAT_OUTPUT_B, DISPATCH_THEME_COLOURS },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_KNEE, paramContext },
        { F, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, PLUGIN_PARAM_FLOAT_RATIO_EXPAND, paramContext },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, paramContext },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, paramContext },
        { F, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED, paramContext },
        { F, PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE, PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE, paramContext },
        { F, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM, paramContext },
        { F, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND_8_Q, paramContext },
        { F, PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, configGeneration },
        { F, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, configGeneration },
        { F, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX, configGeneration },
        { F, PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB,
          configGeneration | DISPATCH_RESET_SCHEDULED_TARGETS },
        { F, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, DISPATCH_RECONFIGURE },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN, DISPATCH_RECONFIGURE },
        { F, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, DISPATCH_HISTORY_PREPARE },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, mirror,
          MIRROR_PERCENT, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT },
        { F, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, mirror,
          MIRROR_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT },
        { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, mirror,
          MIRROR_PERCENT, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT },
        { F, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, mirror,
          MIRROR_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT },
        { F, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V1, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_FLOAT_INPUT_GAIN },
        { F, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_FLOAT_OUTPUT_GAIN },
        { F, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V1, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2, mirror, MIRROR_COPY,
          PLUGIN_PARAM_FLOAT_TRUE_GAIN },
        { F, PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE, PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE, DISPATCH_RESET_SCHEDULED_TARGETS },
        { F, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, DISPATCH_RESET_SCHEDULED_TARGETS },
        { F, PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS, PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE,
          DISPATCH_RESET_SCHEDULED_TARGETS },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, DISPATCH_DISTRIBUTION_LOW },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, DISPATCH_DISTRIBUTION_HIGH },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS,
          DISPATCH_DISTRIBUTION_CENTRE },
        { F, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, DISPATCH_DISTRIBUTION_WIDTH },
        { F, PLUGIN_PARAM_FLOAT_KAISER_BETA, PLUGIN_PARAM_FLOAT_KAISER_BETA, DISPATCH_HISTORY_REBUILD_LOCKED },
        { F, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V1, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS },
        { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, DISPATCH_RESET_LEVELER },
        { F, PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB, PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB, DISPATCH_RESET_LEVELER },
        { F, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS,
          DISPATCH_RESET_LEVELER_HISTORY | DISPATCH_HISTORY_PREPARE },

        // Int changes. The detector-EQ monitor mode (53) is not recorded as a context.
        { I, PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE,
          paramContext | configGeneration },
        { I, PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, PLUGIN_PARAM_INT_EQ_BAND_8_TYPE, paramContext },
        { I, PLUGIN_PARAM_INT_METER_TYPE, PLUGIN_PARAM_INT_METER_TYPE, configGeneration },
        { I, PLUGIN_PARAM_INT_ADAPTIVE_TYPE, PLUGIN_PARAM_INT_ADAPTIVE_TYPE, configGeneration },
        { I, PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE, PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE, configGeneration },
        { I, PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE,
          configGeneration },
        { I, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, DISPATCH_RECONFIGURE },
        { I, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, DISPATCH_RECONFIGURE },
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1, mirror,
          MIRROR_HISTORY_UNITS, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS },
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, DISPATCH_HISTORY_PREPARE },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V1, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_INT_LOOKAHEAD_MODE },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_MODE, PLUGIN_PARAM_INT_LOOKAHEAD_MODE, DISPATCH_RESET_LEVELER_HISTORY },
        { I, PLUGIN_PARAM_INT_GUARD_MODE, PLUGIN_PARAM_INT_GUARD_MODE, configGeneration | DISPATCH_RESET_LEVELER_HISTORY },
        { I, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V1, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_INT_LOUDNESS_TYPE },
        { I, PLUGIN_PARAM_INT_LOUDNESS_TYPE, PLUGIN_PARAM_INT_LOUDNESS_TYPE, DISPATCH_LOUDNESS_TYPE_CHANGED },
        { I, PLUGIN_PARAM_INT_METER_TYPE_V1, PLUGIN_PARAM_INT_METER_TYPE_V1, configGeneration, MIRROR_COPY,
          PLUGIN_PARAM_INT_METER_TYPE },
        { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V1, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, mirror, MIRROR_LOW_LEVEL_TYPE,
          PLUGIN_PARAM_INT_LOW_LEVEL_TYPE },
        { I, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, DISPATCH_RESET_SCHEDULED_TARGETS },
        { I, PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, DISPATCH_HISTORY_REBUILD },
        { I, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V1, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V1, mirror, MIRROR_IIR_CONTOUR,
          PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE },
        { I, PLUGIN_PARAM_INT_PHASE_MODE, PLUGIN_PARAM_INT_PHASE_MODE, DISPATCH_RECONFIGURE_FORCED },
        { I, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V1, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V1, mirror,
          MIRROR_COPY, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE },
        { I, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V1, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_INT_TRUE_GAIN_MODE },
        { I, PLUGIN_PARAM_INT_TOLERANCE_MODE, PLUGIN_PARAM_INT_TOLERANCE_MODE, DISPATCH_RESET_LEARN_STATISTICS },
        { I, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V1, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_INT_SIDECHAIN_MODE },
        { I, PLUGIN_PARAM_INT_SIDECHAIN_MODE, PLUGIN_PARAM_INT_SIDECHAIN_MODE,
          DISPATCH_RESET_LEVELER_HISTORY | DISPATCH_ACTIVE_TYPES_RECREATE },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V1, PLUGIN_PARAM_INT_TIMING_MODE_V1, mirror, MIRROR_TIMING_V1,
          PLUGIN_PARAM_INT_TIMING_MODE },
        { I, PLUGIN_PARAM_INT_TIMING_MODE_V2, PLUGIN_PARAM_INT_TIMING_MODE_V2, mirror, MIRROR_TIMING_V2,
          PLUGIN_PARAM_INT_TIMING_MODE },
        { I, PLUGIN_PARAM_INT_TIMING_MODE, PLUGIN_PARAM_INT_TIMING_MODE,
          DISPATCH_RECONFIGURE | DISPATCH_LOUDNESS_TYPE_CHANGED },
        { I, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V1, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V1, mirror, MIRROR_COPY,
          PLUGIN_PARAM_INT_FFT_SCALE_TYPE },
        { I, PLUGIN_PARAM_INT_COMPENSATION_MODE, PLUGIN_PARAM_INT_COMPENSATION_MODE,
          configGeneration | DISPATCH_COMPENSATION_MODE | DISPATCH_RESET_SCHEDULED_TARGETS },

        // Bool changes.
        { B, PLUGIN_PARAM_BOOL_PREFER_DARK, PLUGIN_PARAM_BOOL_PREFER_DARK, DISPATCH_THEME_COLOURS | DISPATCH_NOTIFY_STATE },
        { B, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED,
          paramContext | configGeneration },
        { B, PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, PLUGIN_PARAM_BOOL_EQ_BAND_8_ENABLED, paramContext },
        { B, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, configGeneration },
        { B, PLUGIN_PARAM_BOOL_SIDECHAIN, PLUGIN_PARAM_BOOL_SIDECHAIN, DISPATCH_ACTIVE_TYPES },
        { B, PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY, PLUGIN_PARAM_BOOL_CHANNEL_LINK_INTEGRATED, DISPATCH_ACTIVE_TYPES },
        { B, PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED, DISPATCH_ACTIVE_TYPES },
        { B, PLUGIN_PARAM_BOOL_SHOW_COMPANION, PLUGIN_PARAM_BOOL_SHOW_COMPANION, DISPATCH_ACTIVE_TYPES },
        { B, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, DISPATCH_RECONFIGURE_FORCED },
        { B, PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION,
          DISPATCH_RECONFIGURE_FORCED },
        { B, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, DISPATCH_HISTORY_REBUILD },
        { B, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, DISPATCH_SNAPSHOT_RESET,
          MIRROR_NONE, -1, 0 },
        { B, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, DISPATCH_SNAPSHOT_RESET,
          MIRROR_NONE, -1, 2 },
        { B, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, DISPATCH_SNAPSHOT_RESET,
          MIRROR_NONE, -1, 3 },
        // Low-latency timing leaves no budget to look ahead into, for the limiter either.
        { B, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY,
          DISPATCH_RECONFIGURE | DISPATCH_RESET_LEVELER_HISTORY | DISPATCH_LIMITER_LOOKAHEAD_OFF },
        { B, PLUGIN_PARAM_BOOL_CHANNEL_LINK, PLUGIN_PARAM_BOOL_CHANNEL_LINK, DISPATCH_LOUDNESS_TYPE_CHANGED },
        { B, PLUGIN_PARAM_BOOL_APPLY_GAIN, PLUGIN_PARAM_BOOL_APPLY_GAIN, mirror, MIRROR_APPLY_GAIN,
          PLUGIN_PARAM_INT_TRUE_GAIN_MODE },
        { B, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN,
          configGeneration | DISPATCH_COMPENSATION_LEARN | DISPATCH_RESET_SCHEDULED_TARGETS },
    };

    // The table folded into one entry per index, once, at compile time.
    struct DispatchEntry
    {
        // Union of the reaction bits of the rows that cover the index. With 0 dispatch calls
        // nothing on the target, though the mirror may still write to the store.
        uint32_t reactions = 0;
        // There is one slot per index, so a legacy value that sets two parameters needs a mirror
        // case that writes both, as MIRROR_TIMING_V1 does in runMirror.
        LoudnessDispatchMirror mirror = MIRROR_NONE;
        int mirrorTarget = -1;
        // Passed to resetSnapshot as the measurement type. The snapshot rows use 0, 2 and 3, so 0
        // is a real type and -1 has to stand for none.
        int snapshotType = -1;
    };

    // Builds the entries of one kind by spreading the matching rows over their index ranges. Count
    // must be the number of parameters of that kind. The results initialise constexpr variables,
    // so a row that reaches past Count is an out-of-range access during constant evaluation and
    // stops the build.
    template <int Count>
    constexpr std::array<DispatchEntry, Count> foldTable (int kind)
    {
        // Value-initialised, so an index that no row covers keeps the defaults: no reactions, no
        // mirror and -1 for both numbers.
        std::array<DispatchEntry, Count> entries {};
        for (const auto& row : dispatchTable)
        {
            // Float, int and bool indices are numbered separately, so the same number means a
            // different parameter in another kind. Without this test rows would spill into the
            // wrong array.
            if (row.kind != kind)
                continue;
            // Both ends are included, which is why a row for a single parameter names it twice. A
            // row with first above last would silently add nothing.
            for (int index = row.first; index <= row.last; ++index)
            {
                auto& entry = entries[(size_t) index];
                // Combined, not assigned, so that a broad and a narrow row can both apply.
                // PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN gets DISPATCH_PARAM_CONTEXT (2) from its
                // range row and DISPATCH_DISTRIBUTION_LOW (262144) from its own, which together
                // make 262146.
                entry.reactions |= row.reactions;
                // A row without a mirror leaves the slot open for a later one. Row order therefore
                // matters for mirrors but not for reactions. Mirror and target are set together so
                // that they come from the same row.
                if (entry.mirror == MIRROR_NONE && row.mirror != MIRROR_NONE)
                {
                    entry.mirror = row.mirror;
                    entry.mirrorTarget = row.mirrorTarget;
                }
                if (row.snapshotType >= 0)
                    entry.snapshotType = row.snapshotType;
            }
        }
        return entries;
    }

    // The template argument is also the bound that findEntry checks for this kind, so the two must
    // name the same count. Nothing writes these arrays after compilation, so reading them needs no
    // lock.
    constexpr auto floatEntries = foldTable<PLUGIN_PARAM_FLOAT_COUNT> (F);
    constexpr auto intEntries = foldTable<PLUGIN_PARAM_INT_COUNT> (I);
    constexpr auto boolEntries = foldTable<PLUGIN_PARAM_BOOL_COUNT> (B);

    // Returns null for an unknown kind or an index outside its kind. An index in range that has no
    // row still gives a valid, empty entry. The pointer leads into static storage, so it stays
    // valid and must not be freed.
    const DispatchEntry* findEntry (int kind, int index)
    {
        // The tests below check the upper end alone, so a negative index has to leave here, before
        // the cast to size_t would turn it into a huge offset.
        if (index < 0)
            return nullptr;
        switch (kind)
        {
            case F: return index < PLUGIN_PARAM_FLOAT_COUNT ? &floatEntries[(size_t) index] : nullptr;
            case I: return index < PLUGIN_PARAM_INT_COUNT ? &intEntries[(size_t) index] : nullptr;
            case B: return index < PLUGIN_PARAM_BOOL_COUNT ? &boolEntries[(size_t) index] : nullptr;
            default: return nullptr;
        }
    }

    // Which value a reaction reads: the changed one, whatever its kind.
    struct ChangedValue
    {
        // Just the member of the changed kind holds the value; the change functions set the others
        // to 0 or false. A reaction that reads asBool therefore makes sense on bool rows alone, as
        // a float change would show it false.
        float asFloat;
        int32_t asInt;
        bool asBool;
    };

    // Writes the successor of a legacy parameter. The writes pass flags 0, because dispatch drops
    // changes with other flags and the successor's own reactions would be lost. The kind matters
    // to MIRROR_COPY alone, which the table uses for both floats and ints.
    void runMirror (PluginParams& store, const DispatchEntry& entry, int kind, const ChangedValue& value)
    {
        switch (entry.mirror)
        {
            case MIRROR_NONE:
                return;
            case MIRROR_COPY:
                // A bool row with this mirror would land in the setInt branch, where asInt is 0
                // whatever the switch says. Bools need a case of their own, such as
                // MIRROR_APPLY_GAIN.
                if (kind == F)
                    store.setFloat (entry.mirrorTarget, value.asFloat, 0);
                else
                    store.setInt (entry.mirrorTarget, value.asInt, 0);
                return;
            case MIRROR_PERCENT:
                // A ratio of 0.25 is passed on as 25. No clamping happens here, so 1.5 is passed
                // on as 150.
                store.setFloat (entry.mirrorTarget, value.asFloat * 100.0f, 0);
                return;
            case MIRROR_TIMING_V1:
                // The V1 value holds two settings: 5 gives TIMING_MODE_PRESENT with low latency
                // on, 1 the same mode with it off. Both parameters are written on each change, or
                // going from 5 to 1 would leave the low-latency flag set.
                store.setInt (entry.mirrorTarget, LoudnessParameterDispatch::mirrorInt (entry.mirror, value.asInt), 0);
                store.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY,
                               LoudnessParams::migrateTimingModeV1ToLowLatency (value.asInt), 0);
                return;
            case MIRROR_APPLY_GAIN:
                // Reads asBool instead of calling mirrorInt with asInt, which is 0 for a bool
                // change and would give 2 for on and off alike.
                store.setInt (entry.mirrorTarget, value.asBool ? 0 : 2, 0);
                return;
            case MIRROR_HISTORY_UNITS:
            case MIRROR_LOW_LEVEL_TYPE:
            case MIRROR_IIR_CONTOUR:
            case MIRROR_TIMING_V2:
                store.setInt (entry.mirrorTarget, LoudnessParameterDispatch::mirrorInt (entry.mirror, value.asInt), 0);
                return;
        }
    }

    // Runs the reactions of one change from top to bottom. The order of the tests here, not the
    // order of the table rows, decides what happens first. One entry may hold several bits, so the
    // tests are independent of each other.
    void dispatch (LoudnessDispatchTarget& target, PluginParams& store, int kind, int index, const ChangedValue& value,
                   uint8_t flags)
    {
        if (flags != 0)
            return;
        const DispatchEntry* entry = findEntry (kind, index);
        if (entry == nullptr)
            return;
        const uint32_t r = entry->reactions;
        const auto has = [r] (LoudnessDispatchReaction reaction) { return (r & reaction) != 0; };

        if (has (DISPATCH_THEME_COLOURS))
            target.applyThemeColours();
        // Translates the store's kind into the context's own constants. The index is at least 0
        // here because findEntry refuses negative ones, so it cannot be taken for the -1 that
        // clears a context in LoudnessParams.
        if (has (DISPATCH_PARAM_CONTEXT))
            target.setParamContext (kind == F ? PARAM_CONTEXT_FLOAT : kind == I ? PARAM_CONTEXT_INT : PARAM_CONTEXT_BOOL,
                                    index);
        if (has (DISPATCH_CONFIG_GENERATION))
            target.bumpConfigGeneration();
        // Has to come before the reconfiguration and resets below, so that they find the
        // successor's value in the store and not the previous one.
        runMirror (store, *entry, kind, value);
        // A store write like the mirrors, so it runs beside them and ahead of requestReconfigure
        // although its bit is the highest. Switching off writes nothing here and leaves the
        // limiter value as it stands.
        if (has (DISPATCH_LIMITER_LOOKAHEAD_OFF) && value.asBool)
            store.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 0.0f, 0);
        if (has (DISPATCH_RECONFIGURE))
            target.requestReconfigure (false);
        if (has (DISPATCH_RECONFIGURE_FORCED))
            target.requestReconfigure (true);
        if (has (DISPATCH_COMPENSATION_MODE))
            target.changeCompensationMode (value.asInt);
        if (has (DISPATCH_COMPENSATION_LEARN))
        {
            if (value.asBool)
                target.startCompensationLearn();
            else
                target.freezeCompensationLearn();
        }
        if (has (DISPATCH_RESET_LEVELER))
            target.resetLevelerState (false);
        // The guard window row also asks for DISPATCH_HISTORY_PREPARE. This order resets the
        // leveler and its history first and prepares the history afterwards.
        if (has (DISPATCH_RESET_LEVELER_HISTORY))
            target.resetLevelerState (true);
        if (has (DISPATCH_HISTORY_PREPARE))
            target.prepareHistory (false, false, false);
        if (has (DISPATCH_HISTORY_REBUILD))
            target.prepareHistory (true, true, false);
        if (has (DISPATCH_HISTORY_REBUILD_LOCKED))
            target.prepareHistory (true, true, true);
        if (has (DISPATCH_ACTIVE_TYPES))
            target.updateActiveLoudnessTypes (false);
        if (has (DISPATCH_ACTIVE_TYPES_RECREATE))
            target.updateActiveLoudnessTypes (true);
        if (has (DISPATCH_RESET_SCHEDULED_TARGETS))
            target.resetScheduledTargets();
        if (has (DISPATCH_RESET_LEARN_STATISTICS))
            target.resetLearnStatistics();
        // LoudnessParams::getLoudnessType computes its result from the timing mode and the channel
        // link, so changes of those two carry this bit too. For the timing mode this call follows
        // requestReconfigure.
        if (has (DISPATCH_LOUDNESS_TYPE_CHANGED))
            target.loudnessTypeChanged();
        // The switch value becomes the keep argument, true when enabling. A row with this bit must
        // also name a snapshotType, or -1 would be passed as the measurement type.
        if (has (DISPATCH_SNAPSHOT_RESET))
            target.resetSnapshot (entry->snapshotType, value.asBool);
        // The changed end comes from the argument and the other from the store, so the pair is
        // complete whichever end moved. A minimum moved to -30 with a stored maximum of -10 passes
        // (-30, -10). The ends are not sorted here.
        if (has (DISPATCH_DISTRIBUTION_LOW))
            target.setDistributionBounds (value.asFloat, store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX));
        if (has (DISPATCH_DISTRIBUTION_HIGH))
            target.setDistributionBounds (store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), value.asFloat);
        if (has (DISPATCH_DISTRIBUTION_CENTRE))
            target.setDistributionShape (value.asFloat, store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE));
        if (has (DISPATCH_DISTRIBUTION_WIDTH))
            target.setDistributionShape (store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS), value.asFloat);
        // Runs last, so that listeners are told after the other reactions. For the dark preference
        // the theme colours have been applied by then.
        if (has (DISPATCH_NOTIFY_STATE))
            target.notifyStateChanged();
    }
}

void LoudnessParameterDispatch::floatChanged (LoudnessDispatchTarget& target, PluginParams& store, int index,
                                              float newValue, uint8_t flags)
{
    dispatch (target, store, F, index, { newValue, 0, false }, flags);
}

void LoudnessParameterDispatch::intChanged (LoudnessDispatchTarget& target, PluginParams& store, int index,
                                            int32_t newValue, uint8_t flags)
{
    dispatch (target, store, I, index, { 0.0f, newValue, false }, flags);
}

void LoudnessParameterDispatch::boolChanged (LoudnessDispatchTarget& target, PluginParams& store, int index,
                                             bool newValue, uint8_t flags)
{
    dispatch (target, store, B, index, { 0.0f, 0, newValue }, flags);
}

// Answers from the folded table without running anything. A 0 does not prove that a change has no
// effect: a row that just mirrors, such as the one for PLUGIN_PARAM_FLOAT_INPUT_GAIN_V1, also
// gives 0.
uint32_t LoudnessParameterDispatch::reactionsOf (int kind, int index)
{
    const DispatchEntry* entry = findEntry (kind, index);
    return entry != nullptr ? entry->reactions : 0;
}

int32_t LoudnessParameterDispatch::mirrorInt (LoudnessDispatchMirror mirror, int32_t value)
{
    switch (mirror)
    {
        // In the successor's numbering 2 means minutes and 3 beats, as getHistoryLengthSamples
        // reads them, so the legacy 2 has to move to 3. An unknown value such as 7 falls back to
        // 0, a length in samples.
        case MIRROR_HISTORY_UNITS: return value == 1 ? 1 : value == 2 ? 3 : 0;
        case MIRROR_LOW_LEVEL_TYPE: return LoudnessParams::migrateLowLevelTypeToV3 (value);
        // Legacy values skip the successor's 1: 0 stays 0, 1 becomes 2 and 2 becomes 3, while -1
        // stays -1.
        case MIRROR_IIR_CONTOUR: return value < 1 ? value : value + 1;
        case MIRROR_TIMING_V1: return LoudnessParams::migrateTimingModeV1ToV3 (value);
        case MIRROR_TIMING_V2: return LoudnessParams::migrateTimingModeV2ToV3 (value);
        case MIRROR_APPLY_GAIN: return value != 0 ? 0 : 2;
        // These have no integer formula, so the value passes through unchanged. The percent
        // scaling is done on the float in runMirror.
        case MIRROR_NONE:
        case MIRROR_COPY:
        case MIRROR_PERCENT: break;
    }
    return value;
}
