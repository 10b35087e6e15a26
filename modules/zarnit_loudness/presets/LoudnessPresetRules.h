#pragma once

#include <juce_core/juce_core.h>

// Which parameters a preset may touch, and how record keys name them. Kinds are the store's
// (PLUGIN_PARAM_KIND_INT 0, FLOAT 1, BOOL 2). Any thread but the audio thread: the switch
// readers take the global settings mutex, key resolution may take the preset library mutex.

// The user's preset-load switches, as they stand now.
struct LoudnessPresetSwitches
{
    bool resetOnPresetLoad = false;
    bool loadPresetVisuals = false;
    bool loadPresetRanges = false;

    // Read under the global settings mutex.
    static LoudnessPresetSwitches read();
};

// Store index of a record key of the kind, -1 when it names no parameter. A key of digits only
// is a first-generation parameter number: translated through the library's migration list in
// a version-1 record, ignored in any other. Must not be called with the library mutex held.
int resolvePresetParameterKey (const juce::String& key, int version, int kind);
// The current ID of a store index of the kind (UTF-8, static).
const char* getPresetParameterId (int kind, int index);

// True when the record's "options" ask for its range parameters whatever "loadPresetRanges" says.
bool presetForcesLoadPresetRanges (const juce::var& record);

// History-length units and the delta-field type: left alone when visuals are not loaded.
bool isPresetVisualIntParameter (int index);
// Dynamics and distribution-range types: left alone when ranges are not loaded.
bool isPresetRangeIntParameter (int index);

// Keep predicates of the reset before a preset load (true keeps the current value).
bool isPresetResetExcluded (int kind, int index);
// As above, and every range parameter is kept: the record brings its own.
bool isPresetResetExcludedForcedRanges (int kind, int index);

// An int the switches keep a preset from setting; forceRanges is the record's option.
bool isPresetLoadProtectedIntParameter (int index, bool forceRanges);
bool isPresetLoadProtectedIntParameter (int index, bool forceRanges, const LoudnessPresetSwitches& switches);
// The same for floats (visual and range floats).
bool isPresetLoadProtectedFloatParameter (int index, bool forceRanges, const LoudnessPresetSwitches& switches);

// Floats a record never sets: the gain-reduction meter and the host's gain-change value.
bool isPresetTransientFloatParameter (int index);
// Look-ahead times that "scaleLookahead" records give as fractions of the loudness window.
bool isPresetScaledLookaheadParameter (int index);
// The twelve colours ("sourceR" ... "outputB") themes consist of.
bool isThemeColourParameter (int index);
