#pragma once

#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/params/PluginParameterIndices.h"

#include <cstdint>
#include <functional>

// Which deliverables publish a slot that has a host definition.
enum PluginParameterBuilds : int
{
    PLUGIN_PARAM_BUILDS_ALL = 0,
    // Only the plug-ins (the ARA plug-in included), never the standalone program.
    PLUGIN_PARAM_BUILDS_PLUGINS = 1,
    // Every deliverable but the ARA plug-in, which has no sidechain and no detector EQ.
    PLUGIN_PARAM_BUILDS_NOT_ARA = 2
};

// Host parameter categories, with the numeric values of JUCE's AudioProcessorParameter::Category.
enum PluginParameterCategory : int
{
    PLUGIN_PARAM_CATEGORY_GENERIC = 0,
    PLUGIN_PARAM_CATEGORY_INPUT_GAIN = 0x10000,
    PLUGIN_PARAM_CATEGORY_OUTPUT_GAIN = 0x10001,
    PLUGIN_PARAM_CATEGORY_GAIN_REDUCTION_METER = 0x20002
};

// Which pass of the parameter reset writes a slot's default.
enum PluginParameterResetGroup : int
{
    PLUGIN_PARAM_RESET_MAIN = 0,
    // The block size and its unit selector: changing them changes the latency.
    PLUGIN_PARAM_RESET_BLOCK_SIZE = 1,
    // Never reset: the slot keeps whatever it holds (0 or false after construction).
    PLUGIN_PARAM_RESET_NONE = 2
};

enum PluginBoolDefault : int
{
    PLUGIN_PARAM_DEFAULT_OFF = 0,
    PLUGIN_PARAM_DEFAULT_ON = 1,
    // On in the plug-ins, off in the standalone program.
    PLUGIN_PARAM_DEFAULT_ON_IN_PLUGINS = 2
};

// Catalogue record of one float slot. Texts are static UTF-8 (convert with
// juce::String::fromUTF8). hostPosition is the 1-based place in the registration order, 0 when
// no build publishes the slot; the range, interval, skew, automatable, meta and category fields
// describe the host parameter and mean nothing without one.
struct PluginFloatParameterInfo
{
    int index;
    const char* id;
    const char* name;
    const char* label;
    const char* description;
    int hostPosition;
    PluginParameterBuilds builds;
    float minimum;
    float maximum;
    float interval;
    // The value at the middle of the normalised range; positive infinity when there is none.
    float skewCentre;
    bool symmetric;
    bool automatable;
    bool meta;
    PluginParameterCategory category;
    PluginParameterResetGroup resetGroup;
    // What the reset writes (0 for a slot that is never reset).
    float defaultValue;
};

struct PluginIntParameterInfo
{
    int index;
    const char* id;
    const char* name;
    const char* description;
    int hostPosition;
    PluginParameterBuilds builds;
    int32_t minimum;
    int32_t maximum;
    bool automatable;
    bool meta;
    PluginParameterResetGroup resetGroup;
    int32_t defaultValue;
};

struct PluginBoolParameterInfo
{
    int index;
    const char* id;
    const char* name;
    const char* label;
    const char* description;
    int hostPosition;
    PluginParameterBuilds builds;
    bool automatable;
    bool meta;
    PluginParameterResetGroup resetGroup;
    PluginBoolDefault defaultValue;
};

// The catalogue record of an index; null outside the kind's index space. The records are
// immutable and live for the whole process. Any thread, constant time, no allocation.
const PluginFloatParameterInfo* findFloatParameterInfo (int index);
const PluginIntParameterInfo* findIntParameterInfo (int index);
const PluginBoolParameterInfo* findBoolParameterInfo (int index);

// True when the given deliverable publishes the index as a host parameter.
bool isFloatParameterPublished (int index, PluginBuildKind build = getPluginBuildKind());
bool isIntParameterPublished (int index, PluginBuildKind build = getPluginBuildKind());
bool isBoolParameterPublished (int index, PluginBuildKind build = getPluginBuildKind());

// The value the reset writes into a bool slot; false outside 0..86. The one default that
// depends on the deliverable (the host tempo switch) is decided by build.
bool getBoolParameterDefault (int index, PluginBuildKind build = getPluginBuildKind());

// The host parameter definitions, visited in registration order (the host's parameter order).
// All three callbacks must be set: a missing one throws std::bad_function_call when its first
// definition is reached. visit allocates nothing itself and may run on any thread.
struct ParameterDefinitions
{
    // skewCentre is positive infinity when the range has no centre; a finite centre and symmetric
    // never come together.
    std::function<void (int index, float minimum, float maximum, float interval, bool automatable, float skewCentre, bool symmetric)> floatDefinition;
    std::function<void (int index, int32_t minimum, int32_t maximum, bool automatable)> intDefinition;
    std::function<void (int index, bool automatable)> boolDefinition;

    // One call per definition that the deliverable publishes. The default asks at call time
    // which deliverable this process is.
    void visit (PluginBuildKind build = getPluginBuildKind()) const;
};
