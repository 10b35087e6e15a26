#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <mutex>

// The product's presets, themes, shader catalogue, legacy parameter-ID lists and the user's
// default preset, process-wide behind one mutex. The factory documents are embedded in the
// program; every synchronisation of the global settings that applies the file merges the user's
// stored presets and themes behind the factory ones, and every one that writes stores them back.
class LoudnessPresetLibrary
{
public:
    // Takes the embedded documents; the lists stay void until loadFromSettings.
    LoudnessPresetLibrary();

    // The process-wide library, built on first call (thread-safe). Does not lock.
    static LoudnessPresetLibrary& getInstance();

    // Guards every member below. Hold it only for the access itself, never across a
    // synchronisation of the global settings (which takes it on its own).
    std::mutex mutex;

    const juce::String factoryPresetsJson; // {"presets": [...]}
    const juce::String factoryThemesJson;  // {"themes": [...]}
    const juce::String shadersJson;        // {"shaders": {...}}
    const juce::String migrationJson;      // {"paramsMigration": {...}}
    const juce::String factoryDefaultPresetName;

    juce::var defaultPreset;   // one preset object, or void
    juce::var presets;         // {"presets": [factory..., user...]}
    juce::var themes;          // {"themes": [factory..., user...]}
    juce::var shaders;         // {"shaders": {...}}
    juce::var paramsMigration; // {"paramsMigration": {...}}
    juce::StringArray intMigrationIds, floatMigrationIds, boolMigrationIds;

    // Rebuilds every member from the settings file's keys. Caller holds mutex.
    void loadFromSettings(const juce::PropertySet& settings);

    // Writes "defaultPreset", "presets", "themes" and "paramsMigration". Caller holds mutex.
    void writeToSettings(juce::PropertySet& settings) const;

    // Replaces the list under "presets" / "themes", leaving readers' earlier copies untouched.
    // Caller holds mutex.
    void setPresets(const juce::var& list);
    void setThemes(const juce::var& list);

    // Puts the factory list back in place of the current one. Caller holds mutex.
    void restoreFactoryPresets();
    void restoreFactoryThemes();

    // A JSON-valued settings key merged with its embedded default: factory entries first, then
    // the stored entries marked "user" whose names no factory entry has. An unparsable stored
    // text yields the default; an empty default returns the stored value as it is.
    static juce::var readJsonSetting(const juce::PropertySet& settings, const juce::String& key,
                                     const juce::String& defaultText);

    // Stores the var as multi-line JSON text (at most 15 decimal places), void as empty text.
    static void writeJsonSetting(juce::PropertySet& settings, const juce::String& key, const juce::var& value);

    // The texts of the array member listName of migration (nothing when it is no array).
    static void readIdList(const juce::var& migration, const juce::String& listName, juce::StringArray& ids);

    // Replaces a first-generation parameter number ("9") by the ID at that position of ids.
    // False, text unchanged, when the text starts with no number or the number is out of range.
    static bool resolveListIndex(const juce::StringArray& ids, juce::String& text);

private:
    static void setList(juce::var& document, const juce::Identifier& key, const juce::var& list);
    static void restoreList(juce::var& document, const juce::String& factoryText, const juce::Identifier& key);
};
