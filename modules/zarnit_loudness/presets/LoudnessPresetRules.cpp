/*
 * Turns record keys into store indices and decides whether a preset load, or the reset before it,
 * may change a given parameter. A key is first translated if it is an old number in a version-1
 * record, then looked up in a map built once per kind. The predicates combine fixed index sets
 * with the user's switches, which are either passed in as one snapshot or read afresh on the call.
 */
#include "zarnit_loudness/presets/LoudnessPresetRules.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_common/params/PluginParams.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
using IdIndex = std::unordered_map<std::string, int>;

IdIndex buildIdIndex (int count, const char* (*idOf) (int))
{
    IdIndex ids;
    for (int index = 0; index < count; ++index)
        ids.emplace (idOf (index), index); // a repeated ID keeps its first index
    return ids;
}

const IdIndex& idsOfKind (int kind)
{
    // All three maps are built on the first call, whatever kind it asks for, and are only read
    // afterwards, so the returned references stay valid and need no lock.
    static const IdIndex intIds = buildIdIndex (PLUGIN_PARAM_INT_COUNT, getIntParameterId);
    static const IdIndex floatIds = buildIdIndex (PLUGIN_PARAM_FLOAT_COUNT, getFloatParameterId);
    static const IdIndex boolIds = buildIdIndex (PLUGIN_PARAM_BOOL_COUNT, getBoolParameterId);

    switch (kind)
    {
        case PLUGIN_PARAM_KIND_INT: return intIds;
        case PLUGIN_PARAM_KIND_FLOAT: return floatIds;
        default: return boolIds;
    }
}

// An empty key also counts as digits, since no character breaks the rule; outside version 1 it is
// thus rejected before the lookup.
bool isAllDigits (const juce::String& key)
{
    return key.containsOnly ("0123456789");
}

void translateFirstGenerationNumber (juce::String& key, int kind)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_INT: LoudnessGlobals::resolveFirstListIndex (key); break;
        case PLUGIN_PARAM_KIND_FLOAT: LoudnessGlobals::resolveSecondListIndex (key); break;
        case PLUGIN_PARAM_KIND_BOOL: LoudnessGlobals::resolveThirdListIndex (key); break;
        default: break;
    }
}
} // namespace

LoudnessPresetSwitches LoudnessPresetSwitches::read()
{
    auto& settings = LoudnessGlobalSettings::getInstance();
    const std::lock_guard<std::mutex> lock (settings.mutex);
    // The order must follow the struct's members: all three are bools, so a swap would still
    // compile.
    return { settings.values.resetOnPresetLoad, settings.values.loadPresetVisuals, settings.values.loadPresetRanges };
}

int resolvePresetParameterKey (const juce::String& key, int version, int kind)
{
    if (kind < PLUGIN_PARAM_KIND_INT || kind > PLUGIN_PARAM_KIND_BOOL)
        return -1;

    // The translation works in place, so it gets a copy; a number it leaves unchanged is looked up
    // as it stands.
    auto resolved = key;
    if (isAllDigits (key))
    {
        if (version != 1)
            return -1;
        translateFirstGenerationNumber (resolved, kind);
    }

    const auto& ids = idsOfKind (kind);
    const auto found = ids.find (resolved.toStdString());
    return found != ids.end() ? found->second : -1;
}

// Other kinds end in the bool table and index is passed on unchecked, so the caller must have
// validated both.
const char* getPresetParameterId (int kind, int index)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_INT: return getIntParameterId (index);
        case PLUGIN_PARAM_KIND_FLOAT: return getFloatParameterId (index);
        default: return getBoolParameterId (index);
    }
}

bool presetForcesLoadPresetRanges (const juce::var& record)
{
    return LoudnessPresetRecord::getOption (record, "forceLoadPresetRanges");
}

bool isPresetVisualIntParameter (int index)
{
    return index == PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V1 || index == PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS
        || index == PLUGIN_PARAM_INT_DELTA_FIELD_TYPE;
}

bool isPresetRangeIntParameter (int index)
{
    return index == PLUGIN_PARAM_INT_DYNAMICS_TYPE || index == PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE;
}

// Bools are never kept. An int or float query takes the settings mutex, so a reset using this must
// not run with that mutex held.
bool isPresetResetExcluded (int kind, int index)
{
    // The reset keeps what a load without forced ranges would not set.
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_INT: return isPresetLoadProtectedIntParameter (index, false);
        case PLUGIN_PARAM_KIND_FLOAT: return isPresetLoadProtectedFloatParameter (index, false, LoudnessPresetSwitches::read());
        default: return false;
    }
}

// Example: with loadPresetRanges on, isPresetResetExcluded lets the dynamics type be reset, but
// here it is kept.
bool isPresetResetExcludedForcedRanges (int kind, int index)
{
    return isPresetResetExcluded (kind, index)
        || (kind == PLUGIN_PARAM_KIND_INT && isPresetRangeIntParameter (index))
        || (kind == PLUGIN_PARAM_KIND_FLOAT && LoudnessParams::isRangeFloatParam (index));
}

bool isPresetLoadProtectedIntParameter (int index, bool forceRanges)
{
    return isPresetLoadProtectedIntParameter (index, forceRanges, LoudnessPresetSwitches::read());
}

bool isPresetLoadProtectedIntParameter (int index, bool forceRanges, const LoudnessPresetSwitches& switches)
{
    // The record's option lifts only the range rule: with both switches off and forceRanges true,
    // the dynamics type may be set while the history-length units stay protected.
    return (! switches.loadPresetVisuals && isPresetVisualIntParameter (index))
        || (! switches.loadPresetRanges && ! forceRanges && isPresetRangeIntParameter (index));
}

bool isPresetLoadProtectedFloatParameter (int index, bool forceRanges, const LoudnessPresetSwitches& switches)
{
    return (! switches.loadPresetVisuals && LoudnessParams::isVisualFloatParam (index))
        || (! switches.loadPresetRanges && ! forceRanges && LoudnessParams::isRangeFloatParam (index));
}

bool isPresetTransientFloatParameter (int index)
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

bool isPresetScaledLookaheadParameter (int index)
{
    return index == PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS || index == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1
        || index == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS || index == PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS;
}

bool isThemeColourParameter (int index)
{
    // Relies on the colour indices forming one unbroken run; a parameter inserted between the
    // bounds would be taken for a theme colour.
    return index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B;
}
