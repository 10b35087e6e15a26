#pragma once

#include "zarnit_common/settings/PluginGlobals.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include <array>
#include <functional>
#include <mutex>

// The product's view of the global settings: its own keys (LoudnessGlobalSettings), the
// preset library's lists and the range preset lists the control pages offer.
class LoudnessGlobals : public PluginGlobals
{
public:
    // Range preset lists, in the order the control pages offer them.
    enum RangePresetKind
    {
        RANGE_PRESET_SOURCE = 0,
        RANGE_PRESET_TARGET,
        RANGE_PRESET_VISUAL,
        RANGE_PRESET_REFERENCE_SPL,
        RANGE_PRESET_TARGET_SPL,
        RANGE_PRESET_KIND_COUNT
    };

    // Works on the given store (the process-wide one unless a self-test brings its own). Reads
    // nothing: the owner's first synchronisation loads the file.
    explicit LoudnessGlobals(PluginGlobals::Storage& storageToUse = PluginGlobals::getStorage());

    // Edits the process-wide settings record under its mutex, releases it, then synchronises with
    // SYNC_MERGE so that the change reaches the file.
    void changeSettings(const std::function<void(LoudnessSettingsValues&)>& edit);

    // Replaces the export name pattern; reaches the file at the next synchronisation that writes.
    void setExportPattern(const juce::String& pattern);

    // Stores (or drops) the user's default preset in the preset library, then synchronises with
    // SYNC_MERGE. Must not be called with the library's mutex held.
    void setDefaultPreset(const juce::var& preset);
    void clearDefaultPreset();

    // A copy of entry index of a range preset list; void when there is none.
    juce::var getListEntry(int kind, int index);
    // The number of entries of a range preset list (0 for an unknown kind).
    int getListSize(int kind);

    // Preset library list edits and factory resets; the caller holds the library's mutex.
    static void setPresets(const juce::var& list);
    static void setThemes(const juce::var& list);
    static void resetPresetsToFactory();
    static void resetThemesToFactory();

    // First-generation parameter numbers of old presets resolved to int, float and bool IDs
    // (under the library's mutex). False, text unchanged, when the number has no ID.
    static bool resolveFirstListIndex(juce::String& text);
    static bool resolveSecondListIndex(juce::String& text);
    static bool resolveThirdListIndex(juce::String& text);

    // The product's keys from / into a property set, under the settings record's mutex.
    void readSettings(const juce::PropertySet& properties);
    void writeSettings(juce::PropertySet& properties);

protected:
    void readProperties(const juce::PropertySet& properties) override;
    void writeProperties(juce::PropertySet& properties) override;

private:
    struct RangeList
    {
        juce::String embeddedText; // {"<key>": [...]}
        juce::var parsed;          // void until the first read of the settings
    };

    // Replaced by synchronisations (inside the store's mutex), read by the control pages; its own
    // mutex keeps readers from waiting on a synchronisation that waits for another process.
    std::mutex rangeListsMutex;
    std::array<RangeList, RANGE_PRESET_KIND_COUNT> rangeLists;

    // The parsed list of a kind, null when there is none. Caller holds rangeListsMutex.
    const juce::Array<juce::var>* findRangeList(int kind) const;
};
