#pragma once

#include "zarnit_common/params/PluginParams.h"

#include <juce_core/juce_core.h>

#include <cstdint>

class LoudnessParams;

// The list of the preset library a LoudnessPresets object works on.
enum LoudnessPresetListKind : int
{
    LOUDNESS_PRESET_LIST_PRESETS = 0,
    LOUDNESS_PRESET_LIST_THEMES = 1
};

// Lookup, application and matching of preset and theme records against the engine's parameter
// store. The engine inherits it twice: LoudnessPresets<0> for the presets, LoudnessPresets<1>
// for the themes. Members both kinds have (matchedIndex, presetMatchHint) exist once per kind, so
// the engine's users name the kind: engine.LoudnessPresets<0>::presetMatchHint.
//
// What the engine provides:
// - the store: both bases are constructed with the engine's own LoudnessParams (only the
//   reference is kept, so passing *this from the engine's constructor is fine);
// - for LoudnessPresets<0>, three overrides (the engine's public operations of the same
//   signature override them without further ado):
//     beginParameterBatch / endParameterBatch: a batch of parameter writes; the outermost begin
//       waits for the audio block in progress; batches nest.
//     resetParameters (resetMain, resetBlockSize, flags, keep): every parameter back to its
//       default except those keep returns true for, with the engine's will/did notifications.
// The engine keeps no members of the names below of its own: they would hide these.
//
// Threads: the caller's (message thread for the editor and manager, the host's for program
// changes, the capture thread). Lists are copied under the library mutex and never changed in
// place; the global switches are read under the global settings mutex. Allocates; never call
// from the audio thread. Must not be called with the library mutex held.
class LoudnessPresetsCommon
{
public:
    // 0-based list index of the last successful match; 0 when the last match found nothing.
    int32_t matchedIndex = 0;
    // "name" of the last applied record; matching prefers the entry of this name.
    juce::String presetMatchHint;

protected:
    LoudnessPresetsCommon (LoudnessParams& store, LoudnessPresetListKind list);
    ~LoudnessPresetsCommon() = default;

    // A copy of the list (an array var; empty when the library holds none).
    juce::Array<juce::var> copyList() const;
    // The first object entry of the list named exactly name, else void.
    juce::var findByName (const juce::String& name) const;

    // The record to apply: record itself from version 2 on; otherwise an upgraded deep copy
    // (version-1 keys translated and added, "options" "version" 2), which also replaces the
    // original in the library's list (and the default record) so that it stays upgraded.
    juce::var upgradeForApplication (const juce::var& record);

    // Factor of scaled look-ahead times: the current loudness type's window in ms (400
    // momentary, 3000 short-term, 300 RMS), without timing-mode shortening.
    float lookaheadWindowFactor() const;

    // Writes the record's values, two rounds of two passes each (latency parameters, then the
    // others), so that values depending on latency parameters see their final state. presets
    // false: only the theme colours. honourSwitches applies the switches' protections, with
    // forceRanges the record's option.
    void writeRecordValues (const juce::var& record, bool presets, bool honourSwitches, bool forceRanges);

    // 1 + index of the matching list entry (0 for none), choosing by presetMatchHint when
    // several match; stores matchedIndex. With presets false only theme colours are compared.
    int findMatching (bool presets);

    LoudnessParams& presetStore;
    const LoudnessPresetListKind listKind;
};

template <int Kind>
class LoudnessPresets;

// The preset side.
template <>
class LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS> : public LoudnessPresetsCommon
{
public:
    explicit LoudnessPresets (LoudnessParams& store);
    virtual ~LoudnessPresets() = default;

    // The "forceLoadPresetRanges" option of the last applied preset.
    bool loadedPresetForcesLoadPresetRanges = false;

    // The first preset named exactly name, else void.
    juce::var findPresetByName (const juce::String& name) const;
    // Entries of the preset list ("Full Reset" included); the processor's program count.
    int getNumPresets() const;

    // With "resetOnPresetLoad" on, resets the parameters before record is applied, keeping
    // what the switches protect. Nothing for a void record or "Full Reset".
    void resetBeforePresetLoad (const juce::var& record);

    // Writes the record's values inside a parameter batch, latency parameters first, then
    // announces a bulk change. honourSwitches is true for every load the user asks for (the
    // "loadPresetVisuals" / "loadPresetRanges" switches filter the record) and false for the
    // default record. "Full Reset" resets everything and applies the default record instead.
    // Out-of-range values are clamped by the store; non-finite and non-numeric ones skipped.
    void applyPresetParameters (const juce::var& record, bool honourSwitches);

    // Applies the library's default record unfiltered, or, without one, only takes the
    // factory default name as the match hint.
    void applyDefaultPreset();

    // 1 + index of the preset matching the current parameters (0 for none); sets matchedIndex.
    int findMatchingPreset();

#if ZARNIT_ARA_BUILD
    // Whether applying the preset would change how the engine analyses (its weighting contour,
    // timing mode, channel link or analyse-all switch), which throws away an ARA target's
    // analysis. False before anything was analysed (optimizationState below 3), for a void
    // entry and for "Full Reset".
    bool changesAnalysis (const juce::var& preset, int optimizationState) const;
#endif

protected:
    virtual void beginParameterBatch() = 0;
    virtual void endParameterBatch() = 0;
    virtual void resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags, PluginParamKeepPredicate keep) = 0;

private:
    void applyRecord (const juce::var& record, bool honourSwitches, bool fullResetByName);
};

// The theme side.
template <>
class LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES> : public LoudnessPresetsCommon
{
public:
    explicit LoudnessPresets (LoudnessParams& store);

    // The first theme named exactly name, else void.
    juce::var findThemeByName (const juce::String& name) const;

    // Sets the twelve theme colours of the record (no switches, no batch), then announces a
    // bulk change. Every other key is ignored. A void record changes nothing.
    void applyThemeParameters (const juce::var& record);

    // 1 + index of the theme whose colours match the current ones (0 for none); sets matchedIndex.
    int findMatchingTheme();
};
