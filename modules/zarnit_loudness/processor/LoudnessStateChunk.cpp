#include "zarnit_loudness/processor/LoudnessStateChunk.h"

#include "zarnit_common/params/PluginParameterState.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/engine/analysis/LoudnessSnapshots.h"
#include "zarnit_loudness/processor/LoudnessABSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr uint32_t magic = 0x21324356; // "VC2!"
constexpr int headerBytes = 8;

// Decimal text as JUCE writes numbers and bools: sign, digits, fraction, exponent.
bool isNumber (const juce::var& value)
{
    if (! value.isString())
        return ! value.isVoid() && ! value.isObject() && ! value.isBinaryData() && ! value.isArray();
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
    return p.isEmpty();
}

juce::Result checkNumbers (const juce::ValueTree& tree, const juce::String& prefix)
{
    const auto check = [&] (const juce::String& id) -> bool {
        const auto& value = tree.getProperty (prefix + id);
        return value.isVoid() || isNumber (value);
    };
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        if (! check (getFloatParameterId (index)))
            return juce::Result::fail (prefix + getFloatParameterId (index) + " is no number");
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        if (! check (getIntParameterId (index)))
            return juce::Result::fail (prefix + getIntParameterId (index) + " is no number");
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        if (! check (getBoolParameterId (index)))
            return juce::Result::fail (prefix + getBoolParameterId (index) + " is no number");
    return juce::Result::ok();
}

juce::Result checkSlots (const juce::ValueTree& tree)
{
    const auto slots = tree.getChildWithName (LoudnessABSlots::treeType);
    if (! slots.isValid())
        return juce::Result::ok();
    if (slots.hasProperty ("activeSlot") && ! isNumber (slots.getProperty ("activeSlot")))
        return juce::Result::fail ("activeSlot is no number");
    for (const auto& slot : slots)
    {
        for (const char* id : { "slot", "hasState" })
            if (slot.hasProperty (id) && ! isNumber (slot.getProperty (id)))
                return juce::Result::fail (juce::String ("A/B slot ") + id + " is no number");
        for (const char* prefix : { "f_", "i_", "b_" })
            if (const auto result = checkNumbers (slot, prefix); result.failed())
                return result;
    }
    return juce::Result::ok();
}

juce::Result checkSnapshots (const juce::ValueTree& tree)
{
    const auto snapshots = tree.getChildWithName ("Snapshots");
    if (! snapshots.isValid())
        return juce::Result::ok();
    LoudnessSnapshots scratch;
    return scratch.readState (snapshots, std::nullopt);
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
                                       juce::ValueTree& result)
{
    if (data == nullptr || sizeInBytes < headerBytes + 1)
        return juce::Result::fail ("the state is shorter than its header");
    if (juce::ByteOrder::littleEndianInt (data) != magic)
        return juce::Result::fail ("the state is no binary XML");
    const auto length = (int64_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // JUCE would read a shorter text than announced; a cut-off state must not load in part.
    if (length <= 0 || length > (int64_t) sizeInBytes - headerBytes)
        return juce::Result::fail ("the state's length field does not match its size");

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + headerBytes, (int) length);
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return juce::Result::fail ("the state's XML is broken: " + document.getLastParseError());
    if (! xml->getTagName().equalsIgnoreCase (expectedType.toString()))
        return juce::Result::fail ("the state belongs to " + xml->getTagName().quoted());

    const auto parsed = LoudnessSnapshots::treeFromXml (*xml);
    for (const auto& check : { checkNumbers (parsed, {}), checkSlots (parsed), checkSnapshots (parsed) })
        if (check.failed())
            return check;

    result = juce::ValueTree (expectedType);
    result.copyPropertiesAndChildrenFrom (parsed, nullptr);
    return juce::Result::ok();
}
