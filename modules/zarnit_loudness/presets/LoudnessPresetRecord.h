#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// Reading one preset or theme record (a JSON object): name, parameter maps, options, and its
// values read loosely but safely. Records from files can hold anything: wrong types read as
// absent, numbers outside a type's range are limited to it, non-finite numbers are no value.
// Pure functions of their arguments; any thread.
class LoudnessPresetRecord
{
public:
    // Records are the entries that are JSON objects (juce::var counts arrays as objects too).
    static bool isRecord (const juce::var& value);

    // "name" as text; empty when absent or when value is no record.
    static juce::String getName (const juce::var& record);

    // "themeNameHint": the theme loaded along with the preset when visuals are loaded; empty
    // when absent.
    static juce::String getThemeNameHint (const juce::var& record);

    // "parametersInt", "parametersFloat" or "parametersBool" for the store's kind, null when the
    // member is no object.
    static juce::DynamicObject* getParameterMap (const juce::var& record, int kind);
    static const char* getParameterMapKey (int kind);

    // The map's keys in byte order, the order in which records are applied.
    static juce::Array<juce::Identifier> getSortedKeys (juce::DynamicObject& map);

    // "options" "version"; 1 (first generation) when absent or unreadable.
    static int getVersion (const juce::var& record);
    // Truth value of an "options" member, false when absent.
    static bool getOption (const juce::var& record, const char* option);

    // A value as int (truncated toward zero), float (narrowed from double) or bool. Numbers,
    // bools and texts convert; void, objects and arrays do not.
    static std::optional<int32_t> readInt (const juce::var& value);
    static std::optional<float> readFloat (const juce::var& value);
    static std::optional<bool> readBool (const juce::var& value);

    // The value converted to the kind's type as a var (int, double of the float, bool); void
    // when it does not convert.
    static juce::var convertForKind (const juce::var& value, int kind);

    // A deep copy of a version-1 record brought to version 2: in each parameter map the values
    // of the keys that resolve are also stored under their current ID (collected in ID order;
    // the first-generation keys stay), and "options" (made an object if it is none) gets
    // "version" 2. Must not be called with the library mutex held.
    static juce::var upgradeToCurrentVersion (const juce::var& record);
};
