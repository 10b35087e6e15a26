#include "zarnit_loudness/processor/LoudnessStateChunk.h"

#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParameterState.h"
#include "zarnit_common/params/PluginParams.h"
#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/engine/analysis/LoudnessSnapshots.h"
#include "zarnit_loudness/processor/LoudnessABSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
constexpr uint32_t magic = 0x21324356; // "VC2!"
constexpr int headerBytes = 8;

// Decimal text as JUCE writes numbers and bools (sign, digits, fraction, exponent) whose value is
// finite: "1e999" would reach a parameter as infinity.
bool isNumber (const juce::var& value)
{
    if (! value.isString())
        return (value.isInt() || value.isInt64() || value.isBool() || value.isDouble()) && std::isfinite ((double) value);
    const auto text = value.toString().trim();
    auto p = text.getCharPointer();
    if (*p == '-' || *p == '+')
        ++p;
    int digits = 0;
    while (p.isDigit()) { ++p; ++digits; }
    if (*p == '.')
    {
        ++p;
        while (p.isDigit()) { ++p; ++digits; }
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        if (! p.isDigit())
            return false;
        while (p.isDigit())
            ++p;
    }
    return p.isEmpty() && std::isfinite (text.getDoubleValue());
}

juce::var defaultOf (int kind, int index)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return (double) findFloatParameterInfo (index)->defaultValue;
        case PLUGIN_PARAM_KIND_INT: return (int) findIntParameterInfo (index)->defaultValue;
        default: return getBoolParameterDefault (index);
    }
}

// Every parameter attribute (named prefix + ID) that is no number: with a default to put in, it
// takes the parameter's catalogue default; without one (the A/B slots fill a missing value
// themselves) it is removed.
void repairNumbers (juce::ValueTree& tree, const juce::String& prefix, bool putDefault, const juce::String& where,
                    juce::StringArray& repairs)
{
    const auto repair = [&] (int kind, int index, const char* id) {
        const auto name = prefix + id;
        const auto& value = tree.getProperty (name);
        if (value.isVoid() || isNumber (value))
            return;
        repairs.add (where + name + " = " + value.toString().substring (0, 40).quoted() + " is no number");
        if (putDefault)
            tree.setProperty (name, defaultOf (kind, index), nullptr);
        else
            tree.removeProperty (name, nullptr);
    };
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        repair (PLUGIN_PARAM_KIND_FLOAT, index, getFloatParameterId (index));
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        repair (PLUGIN_PARAM_KIND_INT, index, getIntParameterId (index));
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        repair (PLUGIN_PARAM_KIND_BOOL, index, getBoolParameterId (index));
}

void removeUnlessNumber (juce::ValueTree& tree, const char* id, const juce::String& where, juce::StringArray& repairs)
{
    if (tree.hasProperty (id) && ! isNumber (tree.getProperty (id)))
    {
        repairs.add (where + id + " is no number");
        tree.removeProperty (id, nullptr);
    }
}

// A slot value that is missing takes its default when the slot is read.
void repairSlots (juce::ValueTree& tree, juce::StringArray& repairs)
{
    auto slots = tree.getChildWithName (LoudnessABSlots::treeType);
    if (! slots.isValid())
        return;
    removeUnlessNumber (slots, "activeSlot", "A/B ", repairs);
    for (auto slot : slots)
    {
        for (const char* id : { "slot", "hasState" })
            removeUnlessNumber (slot, id, "A/B slot ", repairs);
        const auto where = "A/B slot " + slot.getProperty ("slot", "?").toString() + " ";
        for (const char* prefix : { "f_", "i_", "b_" })
            repairNumbers (slot, prefix, false, where, repairs);
    }
}

// Each measurement's snapshot is checked alone; one that fails is dropped, the others stay. A
// channel count that cannot be used drops them all.
void repairSnapshots (juce::ValueTree& tree, juce::StringArray& repairs)
{
    auto snapshots = tree.getChildWithName ("Snapshots");
    if (! snapshots.isValid())
        return;
    LoudnessSnapshots scratch;
    juce::ValueTree alone (snapshots.getType());
    alone.copyPropertiesFrom (snapshots, nullptr);
    if (const auto result = scratch.readState (alone, std::nullopt); result.failed())
    {
        repairs.add ("snapshots dropped: " + result.getErrorMessage());
        tree.removeChild (snapshots, nullptr);
        return;
    }
    for (int i = snapshots.getNumChildren(); --i >= 0;)
    {
        alone.removeAllChildren (nullptr);
        alone.appendChild (snapshots.getChild (i).createCopy(), nullptr);
        if (const auto result = scratch.readState (alone, std::nullopt); result.failed())
        {
            repairs.add ("snapshot " + snapshots.getChild (i).getType().toString() + " dropped: " + result.getErrorMessage());
            snapshots.removeChild (i, nullptr);
        }
    }
}
// Far above what a save writes (three levels, some thousand attributes, snapshots of at most
// 64 channels), far below what would take a host down.
PluginInputScan::Limits chunkLimits()
{
    PluginInputScan::Limits limits;
    limits.maxDepth = 16;
    limits.maxBytes = 256 << 20;
    return limits;
}

// The state holds its parameters, the A/B slots and the snapshots; anything else in it would
// only be kept and saved again.
void dropUnknownElements (juce::XmlElement& root, juce::StringArray& repairs)
{
    const auto keepOnly = [&] (juce::XmlElement& parent, const juce::StringArray& known, bool keepGrandchildren) {
        for (auto* child = parent.getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            if (! known.contains (child->getTagName()))
            {
                repairs.add ("element " + child->getTagName().substring (0, 40).quoted() + " in "
                             + parent.getTagName().quoted() + " ignored");
                parent.removeChildElement (child, true);
            }
            else if (! keepGrandchildren)
            {
                child->deleteAllChildElements();
            }
            child = next;
        }
    };
    keepOnly (root, { "Snapshots", LoudnessABSlots::treeType }, true);
    if (auto* snapshots = root.getChildByName ("Snapshots"))
        keepOnly (*snapshots, { "Source", "Normal", "Target", "Output" }, false);
    if (auto* slots = root.getChildByName (LoudnessABSlots::treeType))
        keepOnly (*slots, { "ABSlot" }, false);
}
} // namespace

juce::MemoryBlock LoudnessStateChunk::write (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::Result LoudnessStateChunk::read (const void* data, int sizeInBytes, const juce::Identifier& expectedType,
                                       juce::ValueTree& result, juce::StringArray& repairs)
{
    if (data == nullptr || sizeInBytes < headerBytes + 1)
        return juce::Result::fail ("the state is shorter than its header");
    if (juce::ByteOrder::littleEndianInt (data) != magic)
        return juce::Result::fail ("the state is no binary XML");
    const auto length = (int64_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // JUCE would read a shorter text than announced; a cut-off state must not load in part.
    if (length <= 0 || length > (int64_t) sizeInBytes - headerBytes)
        return juce::Result::fail ("the state's length field does not match its size");

    const auto* text = static_cast<const char*> (data) + headerBytes;
    if (const auto scanned = PluginInputScan::checkXml (text, (size_t) length, chunkLimits()); scanned.failed())
        return juce::Result::fail ("the state is refused: " + scanned.getErrorMessage());
    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) length));
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return juce::Result::fail ("the state's XML is broken: " + document.getLastParseError());
    if (! xml->getTagName().equalsIgnoreCase (expectedType.toString()))
        return juce::Result::fail ("the state belongs to " + xml->getTagName().quoted());

    dropUnknownElements (*xml, repairs);
    auto parsed = LoudnessSnapshots::treeFromXml (*xml);
    repairNumbers (parsed, {}, true, {}, repairs);
    repairSlots (parsed, repairs);
    repairSnapshots (parsed, repairs);

    result = juce::ValueTree (expectedType);
    result.copyPropertiesAndChildrenFrom (parsed, nullptr);
    return juce::Result::ok();
}
