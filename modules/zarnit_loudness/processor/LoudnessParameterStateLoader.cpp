/*
 * Restores a parameter store from a saved state tree and upgrades states that use older parameter
 * IDs. loadParameterState first reads the kept slots in two passes, latency parameters before the
 * rest, then runs the migration rows in table order over the result. Whether a property exists is
 * asked of the tree, which is never changed, so a row cannot be misled by what the passes or
 * earlier rows wrote to the store. A null store makes the load do nothing.
 */
#include "zarnit_loudness/processor/LoudnessParameterStateLoader.h"

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/host/PluginSaturatingCast.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/processor/LoudnessParameterMigrationTable.h"
#include "zarnit_loudness/processor/LoudnessStateOnlyParameters.h"

namespace
{
// Marks the writes as part of a bulk restore.
constexpr uint8_t restoreFlags = 1;

// Holds references to the tree and the store, so it must not outlive the call that creates it.
class StateReader
{
public:
    StateReader (const juce::ValueTree& stateToRead, PluginParams& storeToWrite, PluginBuildKind buildToUse)
        : state (stateToRead), store (storeToWrite), build (buildToUse)
    {
    }

    // Any kind other than float or int is taken as bool, so an empty reference (kind -1) has to be
    // ruled out first, as has does.
    static juce::Identifier idOf (const LoudnessParameterRef& parameter)
    {
        switch (parameter.kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: return getFloatParameterId (parameter.index);
            case PLUGIN_PARAM_KIND_INT: return getIntParameterId (parameter.index);
            default: return getBoolParameterId (parameter.index);
        }
    }

    bool isRegistered (const LoudnessParameterRef& parameter) const
    {
        switch (parameter.kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: return PluginAudioParameterState::isRegisteredFloat (parameter.index, build);
            case PLUGIN_PARAM_KIND_INT: return PluginAudioParameterState::isRegisteredInt (parameter.index, build);
            case PLUGIN_PARAM_KIND_BOOL: return PluginAudioParameterState::isRegisteredBool (parameter.index, build);
            default: return false;
        }
    }

    // Wider than isRegistered: a state-only parameter is loaded from the state, but as a guard it
    // does not let a migration row run.
    bool isKept (const LoudnessParameterRef& parameter) const
    {
        return isRegistered (parameter) || LoudnessStateOnlyParameters::contains (parameter.kind, parameter.index);
    }

    bool has (const LoudnessParameterRef& parameter) const { return parameter.kind >= 0 && state.hasProperty (idOf (parameter)); }

    double current (const LoudnessParameterRef& parameter) const
    {
        switch (parameter.kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: return store.getFloat (parameter.index);
            case PLUGIN_PARAM_KIND_INT: return store.getInt (parameter.index);
            default: return store.getBool (parameter.index) ? 1.0 : 0.0;
        }
    }

    // The stored value as a number; the current value when the state lacks it.
    double read (const LoudnessParameterRef& parameter) const
    {
        // A missing property gives a void value, which is how it is told apart from a stored 0.
        const auto& value = state.getProperty (idOf (parameter));
        return value.isVoid() ? current (parameter) : static_cast<double> (value);
    }

    // Floats in single precision, ints truncated toward zero from single precision, bools from
    // above one half.
    void write (const LoudnessParameterRef& parameter, double value) const
    {
        // For example, 2.9 is written to an int as 2 and -2.9 as -2, while a bool given exactly
        // 0.5 becomes false. An unknown kind writes nothing.
        switch (parameter.kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: store.setFloat (parameter.index, static_cast<float> (value), restoreFlags); break;
            case PLUGIN_PARAM_KIND_INT:
                store.setInt (parameter.index, saturatingInt32 (static_cast<float> (value)), restoreFlags);
                break;
            case PLUGIN_PARAM_KIND_BOOL: store.setBool (parameter.index, value > 0.5, restoreFlags); break;
            default: break;
        }
    }

    void readParameter (const LoudnessParameterRef& parameter) const
    {
        // These two follow the running signal, so a value saved during playback, say -3 dB, is not
        // brought back: they load as 0.
        const bool transient = parameter.kind == PLUGIN_PARAM_KIND_FLOAT
                               && (parameter.index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || parameter.index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
        write (parameter, transient ? 0.0 : read (parameter));
    }

    // One call takes the slots the store names as latency parameters, the other call the rest.
    // Slots that are not kept are left untouched in the store.
    void readPass (bool latencyParameters) const
    {
        const auto visit = [&] (int kind, int count) {
            for (int index = 0; index < count; ++index)
            {
                const LoudnessParameterRef parameter { kind, index };
                if (store.isLatencyParameter (kind, index) == latencyParameters && isKept (parameter))
                    readParameter (parameter);
            }
        };
        visit (PLUGIN_PARAM_KIND_FLOAT, PluginParameterState::floatCount);
        visit (PLUGIN_PARAM_KIND_INT, PluginParameterState::intCount);
        visit (PLUGIN_PARAM_KIND_BOOL, PluginParameterState::boolCount);
    }

    void migrate (const LoudnessMigrationRow& row) const
    {
        if (! isRegistered (row.guard))
            return;

        const auto intOf = [this] (const LoudnessParameterRef& parameter) {
            return saturatingInt32 (static_cast<float> (read (parameter)));
        };
        // Asked of the tree, because by now readPass has written the slot in the store either way.
        const bool lacksTarget = ! has (row.target);

        switch (row.rule)
        {
            case MIGRATE_COPY:
                if (has (row.source) && lacksTarget)
                    write (row.target, read (row.source));
                break;
            case MIGRATE_SCALE:
                // A ratio of 0.25 with factor 100 becomes 25 percent.
                if (has (row.source) && lacksTarget)
                    write (row.target, static_cast<float> (read (row.source)) * row.factor);
                break;
            case MIGRATE_TIMING_MODE:
                // If the state holds both older IDs, source wins and alternate is ignored.
                if (lacksTarget && has (row.source))
                    write (row.target, LoudnessParams::migrateTimingModeV1ToV3 (intOf (row.source)));
                else if (lacksTarget && has (row.alternate))
                    write (row.target, LoudnessParams::migrateTimingModeV2ToV3 (intOf (row.alternate)));
                break;
            case MIGRATE_TIMING_LOW_LATENCY:
                if (has (row.source) && lacksTarget)
                    write (row.target, LoudnessParams::migrateTimingModeV1ToLowLatency (intOf (row.source)) ? 1.0 : 0.0);
                break;
            case MIGRATE_LOW_LEVEL_TYPE:
                // A negative type writes nothing, so the target keeps the value it already has in
                // the store.
                if (lacksTarget && (has (row.source) || has (row.alternate)))
                    if (const int32_t type = intOf (has (row.source) ? row.source : row.alternate); type >= 0)
                        write (row.target, LoudnessParams::migrateLowLevelTypeToV3 (type));
                break;
            case MIGRATE_HISTORY_UNITS:
                if (has (row.source) && lacksTarget)
                {
                    const int32_t units = intOf (row.source);
                    write (row.target, units == 1 ? 1 : (units == 2 ? 3 : 0));
                }
                break;
            case MIGRATE_APPLY_GAIN:
                // A state that has the alternate is left to the table's later copy row, which
                // takes the target from it.
                if (has (row.source) && lacksTarget && ! has (row.alternate))
                    write (row.target, read (row.source) > 0.5 ? 0 : 2);
                break;
            case MIGRATE_IIR_CONTOUR:
                if (has (row.source) && lacksTarget)
                {
                    const int32_t type = intOf (row.source);
                    // A stored 2 becomes 3, while 0 and negative values stay as they are.
                    write (row.target, type > 0 ? type + 1 : type);
                }
                break;
            case MIGRATE_FILL:
                // The factor is converted by the target's kind: 3.0 fills an int with 3, and 1.0
                // turns a bool on.
                if (lacksTarget)
                    write (row.target, row.factor);
                break;
            case MIGRATE_FILL_FROM_CURRENT:
                // Reads the store, not the tree, so it needs the passes to have run: a limiter
                // ceiling just loaded as -1 becomes the threshold too.
                if (lacksTarget)
                    write (row.target, current (row.source));
                break;
        }
    }

private:
    const juce::ValueTree& state;
    PluginParams& store;
    PluginBuildKind build;
};
} // namespace

void LoudnessParameterStateLoader::loadParameterState (const juce::ValueTree& state, PluginParams* store, PluginBuildKind build)
{
    if (store == nullptr)
        return;

    const StateReader reader (state, *store, build);
    reader.readPass (true);
    reader.readPass (false);
    // Must follow both passes, since a pass writes the current value to a slot the state lacks and
    // would overwrite a migrated one.
    for (const auto& row : loudnessMigrationTable)
        reader.migrate (row);
}

// Runs a single scale row built on the spot, with the percent parameter as both guard and target.
// Nothing is written unless that parameter is registered for the build and the state has the ratio
// but no percentage.
void LoudnessParameterStateLoader::migrateRatioToPercent (const juce::ValueTree& state, PluginParams& store, int ratioIndex,
                                                          int percentIndex, PluginBuildKind build)
{
    const auto percent = floatParameter (percentIndex);
    StateReader (state, store, build).migrate ({ MIGRATE_SCALE, percent, percent, floatParameter (ratioIndex), {}, 100.0f });
}
