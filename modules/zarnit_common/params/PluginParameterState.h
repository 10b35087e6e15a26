#pragma once

#include "zarnit_common/params/PluginRelaxedAtomic.h"

#include <cstdint>

// The values of every parameter of one processor, by kind and index. Each slot is read and
// written whole without a lock; copying takes a snapshot slot by slot.
struct PluginParameterState
{
    static constexpr int floatCount = 207;
    static constexpr int intCount = 75;
    static constexpr int boolCount = 87;

    PluginRelaxedAtomic<float> floatValues[floatCount];
    PluginRelaxedAtomic<int32_t> intValues[intCount];
    PluginRelaxedAtomic<bool> boolValues[boolCount];
};
