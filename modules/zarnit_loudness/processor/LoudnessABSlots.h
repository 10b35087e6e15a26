#pragma once

#include "zarnit_common/params/PluginParameterState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

class PluginParams;
class PluginAudioParameterState;

// The three parameter settings a user keeps per instance and switches between. Only the
// processor's host parameters are kept (the transient gain-reduction and gain-change floats
// never); other indices read 0 in a stored slot. Saved in the state tree as the child
// "ABSlotsStringIDs".
//
// Message thread only.
class LoudnessABSlots
{
public:
    static constexpr int slotCount = 3;
    static constexpr const char* treeType = "ABSlotsStringIDs";

    struct Slot
    {
        std::array<float, PluginParameterState::floatCount> floats {};
        std::array<int32_t, PluginParameterState::intCount> ints {};
        std::array<bool, PluginParameterState::boolCount> bools {};
        bool hasState = false;

        bool operator== (const Slot&) const = default;
    };

    // The slot whose values are the current ones; always within 0..2.
    int activeSlot = 0;

    const Slot& getSlot (int slot) const { return slots[(size_t) slot]; }
    static bool isSlot (int slot) noexcept { return slot >= 0 && slot < slotCount; }

    // The slot takes the store's current values. Nothing for a slot outside 0..2.
    void store (int slot, const PluginParams& engine, const PluginAudioParameterState& registry);
    void copy (int destination, int source);

    // Writes the slot's values through the store's ordinary setters (clamped, notified, no
    // flags), floats then ints then bools. False, changing nothing, for an empty slot.
    bool recall (int slot, PluginParams& engine, const PluginAudioParameterState& registry) const;

    // Stores the current values into the active slot, then replaces the tree's
    // "ABSlotsStringIDs" child by a new last child.
    void writeState (juce::ValueTree& tree, const PluginParams& engine, const PluginAudioParameterState& registry);

    // Replaces the slots by the tree's "ABSlotsStringIDs" child; nothing without one. A stored
    // slot that lacks a parameter (written by a version that did not have it) takes the
    // parameter's default, not 0.
    void readState (const juce::ValueTree& tree, const PluginAudioParameterState& registry);

private:
    // Calls visit (kind, index) for every parameter a slot keeps, floats, ints, bools by index.
    template <typename Visit>
    static void forEachKept (const PluginAudioParameterState& registry, Visit&& visit);

    std::array<Slot, slotCount> slots;
};
