/*
 * Gives the preset tests an engine that logs its batch and reset hooks, and a guard that puts the
 * shared preset library and global settings into a known state. The library and settings are
 * singletons, so whatever one test writes stays visible to the next until a reset. The static
 * helpers change them under the owner's mutex, and loadPreset then reads them through the same
 * lookups and switches. parseJson builds the records that the helpers take.
 */
#pragma once

#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/presets/LoudnessPresets.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include <mutex>
#include <string>
#include <vector>

// The engine's side of presets and themes, as small as the bases need it: a store with the host
// ranges registered (so that writes clamp as in the product), the batch and reset hooks recorded.
class PresetTestEngine : public LoudnessParams,
                         public LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>,
                         public LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>
{
public:
    using Presets = LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>;
    using Themes = LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>;

    // Both bases receive the LoudnessParams part of this object, which is already constructed
    // because it stands first in the base list. The ranges are registered before the first reset,
    // so the reset values are written with clamping in force.
    PresetTestEngine()
        : Presets (static_cast<LoudnessParams&> (*this)), Themes (static_cast<LoudnessParams&> (*this))
    {
        ParameterDefinitions ranges;
        ranges.floatDefinition = [this] (int index, float minimum, float maximum, float interval, bool, float, bool)
        { setFloatRange (index, minimum, maximum, interval); };
        ranges.intDefinition = [this] (int index, int32_t minimum, int32_t maximum, bool)
        { setIntRange (index, minimum, maximum); };
        // Booleans have no range to register, so this callback does nothing.
        ranges.boolDefinition = [] (int, bool) {};
        ranges.visit();
        // Called directly because the resetParameters override would log a reset entry before the
        // test has done anything.
        resetParams (true, true, 0, nullptr);
    }

    using LoudnessParams::resetParameters;

    // The depth before the increment and after the decrement picks the text, so two nested batches
    // log "begin", "begin nested", "end nested", "end", and depth is back at 0.
    void beginParameterBatch() override { events.push_back (depth++ == 0 ? "begin" : "begin nested"); }
    void endParameterBatch() override { events.push_back (--depth == 0 ? "end" : "end nested"); }
    void resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags, PluginParamKeepPredicate keep) override
    {
        // Logged before the reset runs, so events that the reset itself causes come after this
        // entry.
        events.push_back (keep == nullptr ? "reset all" : "reset with keep");
        resetParams (resetMain, resetBlockSize, flags, keep);
    }

    // The preset-load sequence of program changes and the preset selector.
    void loadPreset (const juce::String& name)
    {
        const auto record = findPresetByName (name);
        // The reset has to precede both apply steps, or it could undo what they wrote. The theme
        // goes in before the preset, so a parameter written by both ends with the preset's value.
        resetBeforePresetLoad (record);
        if (LoudnessGlobalSettings::getInstance().get().loadPresetVisuals)
            applyThemeParameters (findThemeByName (LoudnessPresetRecord::getThemeNameHint (record)));
        applyPresetParameters (record, true);
    }

    std::vector<std::string> events;
    int depth = 0;
};

// The library's lists as a fresh process has them; restores them and the switches afterwards.
struct ScopedPresetLibrary
{
    ScopedPresetLibrary() { reset(); }
    ~ScopedPresetLibrary() { reset(); }

    static void reset()
    {
        // The inner block releases the library's mutex before setSwitches takes the settings'
        // mutex, so the two are not held together here.
        auto& library = LoudnessPresetLibrary::getInstance();
        {
            const std::lock_guard<std::mutex> lock (library.mutex);
            library.loadFromSettings (juce::PropertySet());
        }
        setSwitches (true, true, false);
    }

    static void setSwitches (bool resetOnLoad, bool loadVisuals, bool loadRanges)
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::lock_guard<std::mutex> lock (settings.mutex);
        settings.values.resetOnPresetLoad = resetOnLoad;
        settings.values.loadPresetVisuals = loadVisuals;
        settings.values.loadPresetRanges = loadRanges;
    }

    // Adds records to the end of a list, as the manager's import does.
    static void append (LoudnessPresetListKind list, const juce::Array<juce::var>& records)
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        const auto& document = list == LOUDNESS_PRESET_LIST_PRESETS ? library.presets : library.themes;
        // Works on a copy of the current array, since the setter replaces the list as a whole. The
        // property must hold an array, because getArray returns null for other types. With three
        // entries and two new records, the new ones land at indices 3 and 4.
        juce::Array<juce::var> entries (*document.getProperty (list == LOUDNESS_PRESET_LIST_PRESETS ? "presets" : "themes",
                                                               juce::var()).getArray());
        entries.addArray (records);
        if (list == LOUDNESS_PRESET_LIST_PRESETS)
            library.setPresets (entries);
        else
            library.setThemes (entries);
    }

    // Makes records the whole list.
    static void replace (LoudnessPresetListKind list, const juce::Array<juce::var>& records)
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        if (list == LOUDNESS_PRESET_LIST_PRESETS)
            library.setPresets (records);
        else
            library.setThemes (records);
    }

    static void setDefaultPreset (const juce::var& record)
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        library.defaultPreset = record;
    }
};

inline juce::var parseJson (const juce::String& text)
{
    // Text that does not parse yields a void var and no exception, so a typo in a test's JSON
    // shows up only later.
    return juce::JSON::parse (text);
}
