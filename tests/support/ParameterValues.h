#pragma once

#include "zarnit_common/params/PluginParams.h"

#include <cstdint>
#include <vector>

// Every value of a parameter store, slot by slot, to compare two moments or two stores.
struct ParameterValues
{
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<bool> bools;

    bool operator== (const ParameterValues&) const = default;
};

inline ParameterValues valuesOf (const PluginParams& store)
{
    ParameterValues values;
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        values.floats.push_back (store.getFloat (index));
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        values.ints.push_back (store.getInt (index));
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        values.bools.push_back (store.getBool (index));
    return values;
}
