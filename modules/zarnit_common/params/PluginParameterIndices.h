#pragma once

// The three index spaces of the parameters. An index is a parameter's identity inside the
// process and never moves: a replaced parameter keeps its slot, and its successor takes the
// plain constant while the predecessor carries the suffix _V1 (the middle one of three _V2).
// The constants come from the catalogue table, one per row.

#define PLUGIN_PARAM_FLOAT(index, constant, ...) constant = index,
#define PLUGIN_PARAM_INT(index, constant, ...)
#define PLUGIN_PARAM_BOOL(index, constant, ...)
enum PluginParamFloat : int
{
#include "zarnit_common/params/PluginParameterCatalogue.inc"
    PLUGIN_PARAM_FLOAT_COUNT = 207
};
#undef PLUGIN_PARAM_FLOAT
#undef PLUGIN_PARAM_INT
#undef PLUGIN_PARAM_BOOL

#define PLUGIN_PARAM_FLOAT(index, constant, ...)
#define PLUGIN_PARAM_INT(index, constant, ...) constant = index,
#define PLUGIN_PARAM_BOOL(index, constant, ...)
enum PluginParamInt : int
{
#include "zarnit_common/params/PluginParameterCatalogue.inc"
    PLUGIN_PARAM_INT_COUNT = 75
};
#undef PLUGIN_PARAM_FLOAT
#undef PLUGIN_PARAM_INT
#undef PLUGIN_PARAM_BOOL

#define PLUGIN_PARAM_FLOAT(index, constant, ...)
#define PLUGIN_PARAM_INT(index, constant, ...)
#define PLUGIN_PARAM_BOOL(index, constant, ...) constant = index,
enum PluginParamBool : int
{
#include "zarnit_common/params/PluginParameterCatalogue.inc"
    PLUGIN_PARAM_BOOL_COUNT = 87
};
#undef PLUGIN_PARAM_FLOAT
#undef PLUGIN_PARAM_INT
#undef PLUGIN_PARAM_BOOL
