#pragma once

#include "zarnit_common/params/PluginParams.h"

// One parameter slot: a kind code of PluginParameterKind and an index within that kind.
struct LoudnessParameterRef
{
    int kind = -1;
    int index = -1;
};

constexpr LoudnessParameterRef floatParameter (int index) { return { PLUGIN_PARAM_KIND_FLOAT, index }; }
constexpr LoudnessParameterRef intParameter (int index) { return { PLUGIN_PARAM_KIND_INT, index }; }
constexpr LoudnessParameterRef boolParameter (int index) { return { PLUGIN_PARAM_KIND_BOOL, index }; }
