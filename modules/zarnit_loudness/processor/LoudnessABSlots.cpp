/*
 * Moves the host-registered parameter values between the live store, the in-memory slots and the
 * saved state tree. Storing, recalling, saving and loading all walk the parameters through
 * forEachKept, so they agree on what a slot holds as long as they get the same registry. Saving
 * first refreshes the active slot from the store. Loading fills the slots and activeSlot only; the
 * live values change when recall is called.
 */
#include "zarnit_loudness/processor/LoudnessABSlots.h"

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/host/PluginSaturatingCast.h"
#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

namespace
{
// The prefix keeps the kinds apart: a float and a bool that both had the id "x" become "f_x" and
// "b_x" instead of sharing one property. Changing a prefix makes readState treat values saved
// under the old one as absent.
juce::Identifier slotAttribute (int kind, int index)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return juce::String ("f_") + getFloatParameterId (index);
        case PLUGIN_PARAM_KIND_INT: return juce::String ("i_") + getIntParameterId (index);
        default: return juce::String ("b_") + getBoolParameterId (index);
    }
}

// The reset value of a parameter: what a slot holds for a parameter its writer did not know.
void setDefault (LoudnessABSlots::Slot& slot, int kind, int index)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT:
            if (const auto* info = findFloatParameterInfo (index))
                slot.floats[(size_t) index] = info->defaultValue;
            break;
        case PLUGIN_PARAM_KIND_INT:
            if (const auto* info = findIntParameterInfo (index))
                slot.ints[(size_t) index] = info->defaultValue;
            break;
        default: slot.bools[(size_t) index] = getBoolParameterDefault (index); break;
    }
}
} // namespace

template <typename Visit>
void LoudnessABSlots::forEachKept (const PluginAudioParameterState& registry, Visit&& visit)
{
    // Transient floats are dropped in this shared filter, so they are neither saved nor written
    // back over the live values by recall.
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        if (registry.hasFloatParameter (index) && ! LoudnessStateSerializationCommon::isTransientFloat (index))
            visit (PLUGIN_PARAM_KIND_FLOAT, index);
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        if (registry.hasIntParameter (index))
            visit (PLUGIN_PARAM_KIND_INT, index);
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        if (registry.hasBoolParameter (index))
            visit (PLUGIN_PARAM_KIND_BOOL, index);
}

void LoudnessABSlots::store (int slot, const PluginParams& engine, const PluginAudioParameterState& registry)
{
    if (! isSlot (slot))
        return;
    auto& record = slots[(size_t) slot];
    // Clearing first leaves 0 in every index the walk skips, so leftovers of an earlier store
    // cannot sway operator==.
    record = {};
    record.hasState = true;
    forEachKept (registry, [&] (int kind, int index) {
        switch (kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: record.floats[(size_t) index] = engine.getFloat (index); break;
            case PLUGIN_PARAM_KIND_INT: record.ints[(size_t) index] = engine.getInt (index); break;
            default: record.bools[(size_t) index] = engine.getBool (index); break;
        }
    });
}

// Copies the whole record with its hasState flag, so an empty source empties the destination. The
// store is not touched, even when the destination is the active slot.
void LoudnessABSlots::copy (int destination, int source)
{
    if (isSlot (destination) && isSlot (source))
        slots[(size_t) destination] = slots[(size_t) source];
}

// Leaves activeSlot to the caller. If it is not moved, the next writeState stores the recalled
// values into the slot that was active before.
bool LoudnessABSlots::recall (int slot, PluginParams& engine, const PluginAudioParameterState& registry) const
{
    if (! isSlot (slot) || ! slots[(size_t) slot].hasState)
        return false;
    // A copy: a listener of the store may store into this very slot while we write.
    const Slot record = slots[(size_t) slot];
    forEachKept (registry, [&] (int kind, int index) {
        switch (kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: engine.setFloat (index, record.floats[(size_t) index]); break;
            case PLUGIN_PARAM_KIND_INT: engine.setInt (index, record.ints[(size_t) index]); break;
            default: engine.setBool (index, record.bools[(size_t) index]); break;
        }
    });
    return true;
}

void LoudnessABSlots::writeState (juce::ValueTree& tree, const PluginParams& engine, const PluginAudioParameterState& registry)
{
    // Edits made since the last store live only in the engine; without this step they would be
    // missing from the saved active slot.
    store (activeSlot, engine, registry);

    tree.removeChild (tree.getChildWithName (treeType), nullptr);
    juce::ValueTree root (treeType);
    root.setProperty ("activeSlot", activeSlot, nullptr);
    for (int slot = 0; slot < slotCount; ++slot)
    {
        const auto& record = slots[(size_t) slot];
        juce::ValueTree child ("ABSlot");
        child.setProperty ("slot", slot, nullptr);
        child.setProperty ("hasState", record.hasState, nullptr);
        if (record.hasState)
            forEachKept (registry, [&] (int kind, int index) {
                switch (kind)
                {
                    case PLUGIN_PARAM_KIND_FLOAT: child.setProperty (slotAttribute (kind, index), (double) record.floats[(size_t) index], nullptr); break;
                    case PLUGIN_PARAM_KIND_INT: child.setProperty (slotAttribute (kind, index), (int) record.ints[(size_t) index], nullptr); break;
                    default: child.setProperty (slotAttribute (kind, index), record.bools[(size_t) index], nullptr); break;
                }
            });
        root.appendChild (child, nullptr);
    }
    tree.appendChild (root, nullptr);
}

void LoudnessABSlots::readState (const juce::ValueTree& tree, const PluginAudioParameterState& registry)
{
    const auto root = tree.getChildWithName (treeType);
    if (! root.isValid())
        return;

    // Slots missing from the tree must end up empty. Dropping the flag is enough for recall to
    // refuse them; their old numbers stay in the arrays.
    for (auto& record : slots)
        record.hasState = false;
    const int active = root.getProperty ("activeSlot", 0);
    // A saved 3 or -1 becomes slot 0, so activeSlot stays usable as an index.
    activeSlot = isSlot (active) ? active : 0;

    for (const auto& child : root)
    {
        // A child without a number gets -1 and is skipped. If two children carry the same number,
        // the later one wins.
        const int slot = child.getProperty ("slot", -1);
        if (! isSlot (slot) || ! (bool) child.getProperty ("hasState", false))
            continue;
        auto& record = slots[(size_t) slot];
        record = {};
        record.hasState = true;
        forEachKept (registry, [&] (int kind, int index) {
            const auto& value = child.getProperty (slotAttribute (kind, index));
            // A missing property reads as void, which sets it apart from a saved 0 or false.
            if (value.isVoid())
            {
                setDefault (record, kind, index);
                return;
            }
            switch (kind)
            {
                case PLUGIN_PARAM_KIND_FLOAT: record.floats[(size_t) index] = (float) (double) value; break;
                // A plain cast from double to int is undefined outside the int range, hence the
                // helper. Parameter ranges are not checked here; the setters clamp on recall.
                case PLUGIN_PARAM_KIND_INT: record.ints[(size_t) index] = saturatingInt32 ((double) value); break;
                default: record.bools[(size_t) index] = (bool) value; break;
            }
        });
    }
}
