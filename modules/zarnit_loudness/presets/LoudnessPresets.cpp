/*
 * Writes preset and theme records into the parameter store, and finds the list entry that the
 * store's current values correspond to. Applying a record notes its name as the match hint,
 * upgrades a version-1 record and swaps it into the library, writes the values in ordered passes
 * and then announces one bulk change. Matching walks a copy of the list with the same filters and
 * look-ahead scaling as the writer, and uses the hint to choose between equal entries. Themes
 * share this code but touch only the colour floats. The reset before a load is a separate call
 * that has to come first.
 */
#include "zarnit_loudness/presets/LoudnessPresets.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/presets/LoudnessPresetRules.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace
{
const juce::String fullResetName { "Full Reset" };
// An absolute distance, the same for every float whatever its unit: values 0.005 apart count as
// equal, values 0.02 apart do not.
constexpr float matchTolerance = 0.01f;
// Bounds a gain derived from a target SPL, in both directions; a true gain taken directly from a
// record is written without this limit.
constexpr float trueGainLimit = 48.0f;

const juce::Identifier& listMember (LoudnessPresetListKind list)
{
    static const juce::Identifier presets { "presets" }, themes { "themes" };
    return list == LOUDNESS_PRESET_LIST_PRESETS ? presets : themes;
}

// Gives a reference into the library, so the caller must hold the library mutex for as long as it
// uses the result.
juce::var& libraryDocument (LoudnessPresetLibrary& library, LoudnessPresetListKind list)
{
    return list == LOUDNESS_PRESET_LIST_PRESETS ? library.presets : library.themes;
}

// One key of a record map that names a parameter.
struct ResolvedValue
{
    int index;
    juce::var value;
};

// Keeps the sorted key order and does not merge duplicates. If two keys name the same parameter,
// the later one wins when written, and both have to agree with the store when matched.
std::vector<ResolvedValue> resolveMap (const juce::var& record, int kind, int version)
{
    std::vector<ResolvedValue> resolved;
    if (auto* map = LoudnessPresetRecord::getParameterMap (record, kind))
        for (const auto& key : LoudnessPresetRecord::getSortedKeys (*map))
            if (const int index = resolvePresetParameterKey (key.toString(), version, kind); index >= 0)
                resolved.push_back ({ index, map->getProperty (key) });
    return resolved;
}

// Keys are resolved once here, so the repeated write passes loop over plain indices instead of
// looking up every key again.
struct ResolvedRecord
{
    std::vector<ResolvedValue> ints, floats, bools;
    bool scaleLookahead = false;

    ResolvedRecord (const juce::var& record, int version)
        : ints (resolveMap (record, PLUGIN_PARAM_KIND_INT, version)),
          floats (resolveMap (record, PLUGIN_PARAM_KIND_FLOAT, version)),
          bools (resolveMap (record, PLUGIN_PARAM_KIND_BOOL, version)),
          scaleLookahead (LoudnessPresetRecord::getOption (record, "scaleLookahead"))
    {
    }
};

// True gain modes in which "trueGainV3" is the user's value; in the SPL modes "targetSPL" is.
bool isGainMode (int32_t mode) { return mode == 0 || mode == 3; }
// A mode outside 0 to 3 is in neither group; true gain and target SPL values are then neither
// written nor compared.
bool isSplMode (int32_t mode) { return mode == 1 || mode == 2; }
} // namespace

//==============================================================================
LoudnessPresetsCommon::LoudnessPresetsCommon (LoudnessParams& store, LoudnessPresetListKind list)
    : presetStore (store), listKind (list)
{
}

// The array is copied under the lock, but its entries still share their objects with the library,
// so callers may read them without the mutex and must not modify them. A missing or non-array
// member gives an empty list.
juce::Array<juce::var> LoudnessPresetsCommon::copyList() const
{
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock (library.mutex);
    if (const auto* list = libraryDocument (library, listKind).getProperty (listMember (listKind), juce::var()).getArray())
        return *list;
    return {};
}

// The comparison is exact and the first of several equal names wins; a void var means that none
// was found.
juce::var LoudnessPresetsCommon::findByName (const juce::String& name) const
{
    for (const auto& entry : copyList())
        if (LoudnessPresetRecord::isRecord (entry) && LoudnessPresetRecord::getName (entry) == name)
            return entry;
    return {};
}

// The argument must be a record, as both callers check. For anything else the object pointer would
// be null and would equal that of every list entry that is no object, so those would be
// overwritten.
juce::var LoudnessPresetsCommon::upgradeForApplication (const juce::var& record)
{
    if (LoudnessPresetRecord::getVersion (record) != 1)
        return record;

    // Readers on other threads may hold the original: it is replaced, never changed.
    const auto upgraded = LoudnessPresetRecord::upgradeToCurrentVersion (record);
    // The entry is found by object identity, not by name, so another entry with the same name is
    // left alone. A record that is not in the list is still upgraded for this load, and the list
    // stays as it was.
    const auto* original = record.getDynamicObject();

    // Locked only after the upgrade, which must not run with this mutex held.
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock (library.mutex);
    if (const auto* list = libraryDocument (library, listKind).getProperty (listMember (listKind), juce::var()).getArray())
    {
        juce::Array<juce::var> replaced (*list);
        bool found = false;
        for (auto& entry : replaced)
            if (entry.getDynamicObject() == original)
            {
                entry = upgraded;
                found = true;
            }

        if (found)
        {
            if (listKind == LOUDNESS_PRESET_LIST_PRESETS)
                library.setPresets (replaced);
            else
                library.setThemes (replaced);
        }
    }

    // The default may be the same object as a list entry or stand apart from it, so it is checked
    // separately; otherwise it would be upgraded again on its next load.
    if (listKind == LOUDNESS_PRESET_LIST_PRESETS && library.defaultPreset.getDynamicObject() == original)
        library.defaultPreset = upgraded;

    return upgraded;
}

// Depends on the timing mode and the channel link as they stand in the store, so a value taken
// before either is written goes stale. Timing modes not listed use the momentary window.
float LoudnessPresetsCommon::lookaheadWindowFactor() const
{
    int algorithm = LOUDNESS_ALGORITHM_MOMENTARY;
    switch (presetStore.getInt (PLUGIN_PARAM_INT_TIMING_MODE))
    {
        case TIMING_MODE_DEEP: algorithm = LOUDNESS_ALGORITHM_SHORT_TERM; break;
        case TIMING_MODE_TRADITIONAL: algorithm = LOUDNESS_ALGORITHM_RMS; break;
        default: break;
    }
    const int type = makeLoudnessType (algorithm, presetStore.getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK));
    return presetStore.getLoudnessWindowMs (type, false);
}

// Values in a record depend on each other, so everything is written twice. Bools come after
// floats, for instance: a changed channel link can alter the window after look-ahead times were
// scaled with the old one, and the second round scales them again with the final window.
void LoudnessPresetsCommon::writeRecordValues (const juce::var& record, bool presets, bool honourSwitches,
                                               bool forceRanges)
{
    const ResolvedRecord resolved (record, LoudnessPresetRecord::getVersion (record));
    // One snapshot serves both rounds, so a switch flipped meanwhile cannot make them treat a
    // parameter differently.
    const auto switches = LoudnessPresetSwitches::read();

    for (int round = 0; round < 2; ++round)
    {
        // Each parameter belongs to exactly one of the two passes, those that affect latency going
        // first.
        for (const bool latencyPass : { true, false })
        {
            const auto inPass = [&] (int kind, int index)
            { return presetStore.isLatencyParameter (kind, index) == latencyPass; };

            for (const auto& [index, value] : resolved.ints)
            {
                if (! presets || ! inPass (PLUGIN_PARAM_KIND_INT, index)
                    || (honourSwitches && isPresetLoadProtectedIntParameter (index, forceRanges, switches)))
                    continue;
                // A value that does not convert leaves the parameter as it is.
                if (const auto v = LoudnessPresetRecord::readInt (value))
                    presetStore.setInt (index, *v, 0);
            }

            // Read afresh in every pass: the ints just written may have changed the window.
            const float windowFactor = lookaheadWindowFactor();
            for (const auto& [index, value] : resolved.floats)
            {
                // Presets are filtered by the switches, if these are honoured; themes ignore the
                // switches and accept nothing but colours.
                if (isPresetTransientFloatParameter (index) || ! inPass (PLUGIN_PARAM_KIND_FLOAT, index)
                    || (presets ? (honourSwitches && isPresetLoadProtectedFloatParameter (index, forceRanges, switches))
                                : ! isThemeColourParameter (index)))
                    continue;

                const auto v = LoudnessPresetRecord::readFloat (value);
                if (! v)
                    continue;

                // The true gain and the target SPL are two views of one setting; a record sets
                // the one the current true gain mode uses.
                const int32_t mode = presetStore.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE);
                // Read for each float rather than once per pass, because the reference SPL is
                // itself a float that this loop may just have set.
                const float referenceSpl = presetStore.getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL);
                if (presets && index == PLUGIN_PARAM_FLOAT_TARGET_SPL)
                {
                    if (isSplMode (mode))
                        presetStore.setFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL, *v, 0);
                    else if (isGainMode (mode))
                        presetStore.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN,
                                         std::clamp (referenceSpl - *v, -trueGainLimit, trueGainLimit), 0);
                }
                else if (presets && index == PLUGIN_PARAM_FLOAT_TRUE_GAIN)
                {
                    if (isGainMode (mode))
                        presetStore.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN, *v, 0);
                    else if (isSplMode (mode))
                        presetStore.setFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL, *v + referenceSpl, 0);
                }
                else
                {
                    // With the option set, a record value of 0.25 and a window of 400 ms store 100
                    // ms; without it, the value is taken as it is.
                    const bool scaled = resolved.scaleLookahead && isPresetScaledLookaheadParameter (index);
                    presetStore.setFloat (index, scaled ? *v * windowFactor : *v, 0);
                }
            }

            for (const auto& [index, value] : resolved.bools)
            {
                // No switch protects bools, so a preset sets all it names.
                if (! presets || ! inPass (PLUGIN_PARAM_KIND_BOOL, index))
                    continue;
                if (const auto v = LoudnessPresetRecord::readBool (value))
                    presetStore.setBool (index, *v, 0);
            }
        }
    }
}

// Returns the position counted from 1, or 0 when no entry can be chosen. Nothing is written to the
// store; the list, switches, window and mode are read once, so all entries are judged by the same
// state.
int LoudnessPresetsCommon::findMatching (bool presets)
{
    const auto list = copyList();
    const auto switches = LoudnessPresetSwitches::read();
    const float windowFactor = lookaheadWindowFactor();
    const int32_t mode = presetStore.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE);
    const float referenceSpl = presetStore.getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL);

    const auto floatDiffers = [] (float expected, float actual)
    { return std::abs (expected - actual) >= matchTolerance; };

    // Only values the entry names are compared, so parameters it leaves out may hold anything, and
    // an entry without usable values matches every state.
    const auto entryMatches = [&] (const juce::var& entry)
    {
        // No upgrade here: a first-generation entry is read as it stands.
        const ResolvedRecord resolved (entry, LoudnessPresetRecord::getVersion (entry));
        const bool force = presetForcesLoadPresetRanges (entry);

        for (const auto& [index, value] : resolved.floats)
        {
            const auto v = LoudnessPresetRecord::readFloat (value);
            // What a load honouring the switches would skip must not count as a difference;
            // otherwise a preset just loaded with visuals off would fail to match.
            if (! v || isPresetTransientFloatParameter (index)
                || (presets ? isPresetLoadProtectedFloatParameter (index, force, switches) : ! isThemeColourParameter (index)))
                continue;

            if (presets && index == PLUGIN_PARAM_FLOAT_TARGET_SPL)
            {
                if (isGainMode (mode) && floatDiffers (referenceSpl - presetStore.getTrueGain(), *v))
                    return false;
                if (isSplMode (mode) && floatDiffers (presetStore.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL), *v))
                    return false;
            }
            else if (presets && index == PLUGIN_PARAM_FLOAT_TRUE_GAIN)
            {
                if (isSplMode (mode) && floatDiffers (presetStore.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL) - referenceSpl, *v))
                    return false;
                if (isGainMode (mode) && floatDiffers (presetStore.getTrueGain(), *v))
                    return false;
            }
            else
            {
                // Has to scale exactly as writeRecordValues does, or a preset with fractional
                // look-ahead times would not be recognised after loading.
                const bool scaled = resolved.scaleLookahead && isPresetScaledLookaheadParameter (index);
                if (floatDiffers (presetStore.getFloat (index), scaled ? *v * windowFactor : *v))
                    return false;
            }
        }

        if (! presets)
            return true;

        for (const auto& [index, value] : resolved.ints)
        {
            const auto v = LoudnessPresetRecord::readInt (value);
            if (v && ! isPresetLoadProtectedIntParameter (index, force, switches) && *v != presetStore.getInt (index))
                return false;
        }

        for (const auto& [index, value] : resolved.bools)
        {
            const auto v = LoudnessPresetRecord::readBool (value);
            if (v && *v != presetStore.getBool (index))
                return false;
        }
        return true;
    };

    // Suppose entries 2 and 5 both match. If the hint names entry 5, the result is 6; if it names
    // neither, the choice is ambiguous and the result is 0. A single match is accepted whatever
    // the hint says.
    int hinted = -1, onlyMatch = -1, matches = 0;
    for (int i = 0; i < list.size(); ++i)
    {
        const auto& entry = list.getReference (i);
        if (! LoudnessPresetRecord::isRecord (entry))
            continue;

        const auto name = LoudnessPresetRecord::getName (entry);
        // "Full Reset" is an action, not a state the parameters can be in.
        if ((presets && name == fullResetName) || ! entryMatches (entry))
            continue;

        ++matches;
        onlyMatch = i;
        if (presetMatchHint.isNotEmpty() && name == presetMatchHint)
            hinted = i;
    }

    const int chosen = hinted >= 0 ? hinted : (matches == 1 ? onlyMatch : -1);
    // Zero stands both for the first entry and for no match; only the return value tells them
    // apart.
    matchedIndex = std::max (chosen, 0);
    return chosen + 1;
}

//==============================================================================
LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::LoudnessPresets (LoudnessParams& store)
    : LoudnessPresetsCommon (store, LOUDNESS_PRESET_LIST_PRESETS)
{
}

juce::var LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::findPresetByName (const juce::String& name) const
{
    return findByName (name);
}

// Counts every list entry, including those that are no records, in line with the positions
// findMatching returns.
int LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::getNumPresets() const
{
    return copyList().size();
}

// Has to run before the record is applied, as it would otherwise wipe the values just loaded;
// applyRecord does not call it.
void LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::resetBeforePresetLoad (const juce::var& record)
{
    // "Full Reset" resets while it is applied.
    if (! LoudnessPresetRecord::isRecord (record) || LoudnessPresetRecord::getName (record) == fullResetName)
        return;
    if (! LoudnessPresetSwitches::read().resetOnPresetLoad)
        return;

    // A record that forces its ranges will set them itself, so the reset leaves all range
    // parameters alone even when loadPresetRanges is on.
    resetParameters (true, true, 0,
                     presetForcesLoadPresetRanges (record) ? isPresetResetExcludedForcedRanges : isPresetResetExcluded);
}

void LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::applyPresetParameters (const juce::var& record, bool honourSwitches)
{
    applyRecord (record, honourSwitches, true);
}

// With fullResetByName the name "Full Reset" triggers a reset followed by the default preset. That
// default comes back through here with the flag false, which ends the recursion even if it bears
// the same name.
void LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::applyRecord (const juce::var& record, bool honourSwitches,
                                                                 bool fullResetByName)
{
    if (! LoudnessPresetRecord::isRecord (record))
        return;

    const auto name = LoudnessPresetRecord::getName (record);
    presetMatchHint = name;
    loadedPresetForcesLoadPresetRanges = presetForcesLoadPresetRanges (record);

    // The destructor closes the batch on every way out, after the bulk notification below. A full
    // reset opens a second batch inside the first, so begin and end calls have to nest.
    struct Batch
    {
        LoudnessPresets& owner;
        explicit Batch (LoudnessPresets& o) : owner (o) { owner.beginParameterBatch(); }
        ~Batch() { owner.endParameterBatch(); }
    } batch (*this);

    if (fullResetByName && name == fullResetName)
    {
        // No keep predicate is passed, so unlike the reset before a load this one spares nothing
        // on account of the switches.
        resetParameters (true, true, 0, nullptr);
        applyDefaultPreset();
    }
    else
    {
        writeRecordValues (upgradeForApplication (record), true, honourSwitches, loadedPresetForcesLoadPresetRanges);
    }

    presetStore.notifyBulkChange();
}

void LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::applyDefaultPreset()
{
    juce::var record;
    juce::String factoryDefaultName;
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        // Only copied under the lock, which is released before applyRecord, because upgrading the
        // record takes the same non-recursive mutex.
        record = library.defaultPreset;
        factoryDefaultName = library.factoryDefaultPresetName;
    }

    // Without a default record no values are written; the hint changes to the factory default's
    // name, so that matching prefers that entry.
    if (! LoudnessPresetRecord::isRecord (record))
    {
        presetMatchHint = factoryDefaultName;
        loadedPresetForcesLoadPresetRanges = false;
        return;
    }

    // By its maps even when it is named "Full Reset": a default never starts another reset.
    applyRecord (record, false, false);
}

int LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::findMatchingPreset()
{
    return findMatching (true);
}

#if ZARNIT_ARA_BUILD
bool LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::changesAnalysis (const juce::var& preset, int optimizationState) const
{
    if (optimizationState < 3 || ! LoudnessPresetRecord::isRecord (preset) || LoudnessPresetRecord::getName (preset) == fullResetName)
        return false;

    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock (library.mutex);
    const ResolvedRecord resolved (preset, LoudnessPresetRecord::getVersion (preset));
    // Parameters the preset leaves out, or whose value does not convert, count as unchanged.
    for (const auto& [index, value] : resolved.ints)
        if (index == PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE || index == PLUGIN_PARAM_INT_TIMING_MODE)
            if (const auto v = LoudnessPresetRecord::readInt (value); v && *v != presetStore.getInt (index))
                return true;
    for (const auto& [index, value] : resolved.bools)
        if (index == PLUGIN_PARAM_BOOL_CHANNEL_LINK || index == PLUGIN_PARAM_BOOL_ANALYZE_ALL)
            if (const auto v = LoudnessPresetRecord::readBool (value); v && *v != presetStore.getBool (index))
                return true;
    return false;
}
#endif

//==============================================================================
LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::LoudnessPresets (LoudnessParams& store)
    : LoudnessPresetsCommon (store, LOUDNESS_PRESET_LIST_THEMES)
{
}

juce::var LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::findThemeByName (const juce::String& name) const
{
    return findByName (name);
}

// Neither the preset switches nor a parameter batch are involved. The name is kept as a hint
// because two themes with the same colours could not be told apart by their values.
void LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::applyThemeParameters (const juce::var& record)
{
    if (! LoudnessPresetRecord::isRecord (record))
        return;

    presetMatchHint = LoudnessPresetRecord::getName (record);
    writeRecordValues (upgradeForApplication (record), false, false, false);
    presetStore.notifyBulkChange();
}

int LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::findMatchingTheme()
{
    return findMatching (false);
}
