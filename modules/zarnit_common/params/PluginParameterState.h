#pragma once

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginRelaxedAtomic.h"

#include <cstdint>

// The values of every parameter of one processor, by kind and index. Each slot is read and
// written whole without a lock; copying takes a snapshot slot by slot.
struct PluginParameterState
{
    static constexpr int floatCount = PLUGIN_PARAM_FLOAT_COUNT;
    static constexpr int intCount = PLUGIN_PARAM_INT_COUNT;
    static constexpr int boolCount = PLUGIN_PARAM_BOOL_COUNT;

    PluginRelaxedAtomic<float> floatValues[floatCount];
    PluginRelaxedAtomic<int32_t> intValues[intCount];
    PluginRelaxedAtomic<bool> boolValues[boolCount];
};
