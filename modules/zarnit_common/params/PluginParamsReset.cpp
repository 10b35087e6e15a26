#include "zarnit_common/params/PluginParams.h"

#include "zarnit_common/params/PluginParameterDefinitions.h"

namespace
{
// The reset's call sequences, one step per parameter: kind letter (f float, i int, b bool) and
// index. Within a group the order is what the listeners see: time values come before their unit
// selectors, gate times before the gate modes, history times before the history units.
// Parameters in none of the sequences are never reset.

// Main group, first part.
constexpr const char* mainFirstPart =
    "f17 f18 f19 f20 f21 f22 f42 f43 f44 f45 i4 f23 f24 f25 f26 f27 f28 f46 f47 f48 f49 i5 f139 f140 "
    "f141 f142 i29 i30 f148 f149 f150 f197 f198 f199 f200 f151 f152 f153 f154 f191 f192 f193 f194 "
    "f195 i47 i48 i49 i64 i65 i66 i67 i68 i70 i71 i31 i32 i69 i33 i37 i41 i42 i43 i44 i45 i46 b31 b32 "
    "b86 f29 f30 f33 f34 f40 f41 i6 i21 i22 i23 i25 i24 f97 i12 f4 f5 f6 f7 i1 i28 i16 i50 i51 i52 "
    "i53 i17 i27 i18 i19 i20 f85 f86 f102 f103 f87 f88 f135 f136 f137 f138 f37 f38 f39 i7 i8 i26 f9 "
    "f10 f11 f8 f98 f99 f100 i11 b1 b9 b10 b12 b82 b19 b83 b84 b85 b13 b39 b11 b14 b15 b17 b16 b18 "
    "b20 b21 b68 b69 b70 b22 b23 b24 b25 b26 b27 b28 b29 b30 b35 b36 b42 b43 b44 b45 b46 b47 b48 b49 "
    "b50 b51 b52 b53 b40 b41 b54 b55 b56 b57 b58 b59 b63 f31 f32 f35 f36 i9 i10 i38 i39 i40 ";

// Block-size group: the processing block and with it the latency.
constexpr const char* blockSizeGroup =
    "f0 f1 f2 f3 i0 ";

// Main group, second part.
constexpr const char* mainSecondPart =
    "f12 f13 f14 f15 f16 i2 i3 i13 i36 i72 i73 i74 f50 f51 f52 f53 f54 f55 f56 f57 f58 f59 f60 f61 "
    "f77 f78 f79 f74 f75 f72 f73 f76 f101 f196 f84 f155 f156 f157 f158 f159 f160 f161 f104 f143 f144 "
    "f147 f145 f146 f105 f106 f62 f63 f64 f65 f66 f67 f68 f90 f89 f69 f70 f71 f91 f92 f93 f94 f95 f96 "
    "f205 f206 b0 b2 b3 b4 b5 b6 b33 b7 b8 b34 b67 b37 b38 b60 b61 b62 b65 b66 b64 ";

// Calls step (kind, index) for every step of a sequence.
template <typename Step>
void forEachResetStep (const char* sequence, Step&& step)
{
    for (const char* c = sequence; *c != 0;)
    {
        if (*c == ' ')
        {
            ++c;
            continue;
        }

        const int kind = *c == 'f' ? PLUGIN_PARAM_KIND_FLOAT : *c == 'i' ? PLUGIN_PARAM_KIND_INT : PLUGIN_PARAM_KIND_BOOL;
        int index = 0;
        for (++c; *c >= '0' && *c <= '9'; ++c)
            index = index * 10 + (*c - '0');

        step (kind, index);
    }
}
} // namespace

void PluginParams::resetParams (bool resetMain, bool resetBlockSize, uint8_t flags, PluginParamKeepPredicate keep)
{
    const auto resetOne = [this, flags, keep] (int kind, int index)
    {
        if (keep != nullptr && keep (kind, index))
            return;

        switch (kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: setFloat (index, findFloatParameterInfo (index)->defaultValue, flags); break;
            case PLUGIN_PARAM_KIND_INT: setInt (index, findIntParameterInfo (index)->defaultValue, flags); break;
            default: setBool (index, getBoolParameterDefault (index), flags); break;
        }
    };

    if (resetMain)
        forEachResetStep (mainFirstPart, resetOne);
    if (resetBlockSize)
        forEachResetStep (blockSizeGroup, resetOne);
    if (resetMain)
        forEachResetStep (mainSecondPart, resetOne);
}
