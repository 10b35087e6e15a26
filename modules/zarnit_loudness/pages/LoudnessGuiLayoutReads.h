#pragma once

#include "zarnit_common/params/PluginParameterState.h"
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include <bitset>

// The int and bool parameters the last layout pass of the pages read, and the range lists whose
// selector it sized by the text shown. A change of one of them makes the page shown stale and
// asks for a new pass; a change of any other leaves the page as it is (its widget follows in the
// refresh pass alone). Float parameters never change what a page places: their widgets follow
// their values without a layout.
//
// Message thread only.
class LoudnessGuiLayoutReads
{
public:
    using Ints = std::bitset<PluginParameterState::intCount>;
    using Bools = std::bitset<PluginParameterState::boolCount>;
    static constexpr int rangeListCount = LoudnessGlobals::RANGE_PRESET_KIND_COUNT;

    // At the start of every pass.
    void clear() noexcept
    {
        ints.reset();
        bools.reset();
        rangeLists.reset();
    }

    void noteInt (int index) noexcept
    {
        if (index >= 0 && index < PluginParameterState::intCount)
            ints.set ((size_t) index);
    }

    void noteBool (int index) noexcept
    {
        if (index >= 0 && index < PluginParameterState::boolCount)
            bools.set ((size_t) index);
    }

    void noteRangeList (int list) noexcept
    {
        if (list >= 0 && list < rangeListCount)
            rangeLists.set ((size_t) list);
    }

    bool readsInt (int index) const noexcept { return index >= 0 && index < PluginParameterState::intCount && ints[(size_t) index]; }
    bool readsBool (int index) const noexcept { return index >= 0 && index < PluginParameterState::boolCount && bools[(size_t) index]; }
    bool readsRangeList (int list) const noexcept { return list >= 0 && list < rangeListCount && rangeLists[(size_t) list]; }

    // Whether the pass read any of the changed parameters.
    bool readsAnyOf (const Ints& changedInts, const Bools& changedBools) const noexcept
    {
        return (ints & changedInts).any() || (bools & changedBools).any();
    }

private:
    Ints ints;
    Bools bools;
    std::bitset<rangeListCount> rangeLists;
};
