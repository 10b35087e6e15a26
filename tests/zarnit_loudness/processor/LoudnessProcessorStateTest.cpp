/*
 * Checks how the loudness processor saves itself into a host chunk and loads one back, including
 * old, foreign and damaged chunks. The helpers form one path: values are moved in the engine,
 * saved to a chunk, opened as XML, edited, packed again and loaded into a processor. Tests that
 * spoil the document repack it, so the frame around it stays valid, while the broken-frame test
 * changes raw bytes instead. Results are read back from the engine, the A/B slots and the
 * snapshots, and the tests touch snapshots only while holding snapshotLock. Global settings
 * outlive a single test, so the one that changes them puts them back.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include "support/CapturedLog.h"
#include "support/JuceMessageThread.h"
#include "support/ParameterValues.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace
{
// Moves every stored host parameter away from its default, somewhere inside its host range.
void moveEveryParameter (LoudnessAudioProcessor& processor)
{
    auto& engine = processor.getLoudness();
    // Transient floats are skipped because a save leaves them out. Moving them would make the
    // source differ from a restored copy for a reason that has nothing to do with loading.
    for (int i = 0; i < PluginParameterState::floatCount; ++i)
        if (processor.hasFloatParameter (i) && ! LoudnessStateSerializationCommon::isTransientFloat (i))
        {
            // 0.37 is a position in the normalised range, not a parameter value: a linear range of
            // 0 to 100 would give 37. Snapping then puts the result on a legal step, which matters
            // because the tests compare restored values without a tolerance.
            const auto& range = processor.getFloatRange (i);
            engine.setFloat (i, range.snapToLegalValue (range.convertFrom0to1 (0.37f)));
        }
    for (int i = 0; i < PluginParameterState::intCount; ++i)
        if (processor.hasIntParameter (i))
        {
            const auto range = processor.getIntParameter (i).getRange();
            // Integer arithmetic picks a point two thirds up the range, rounded down: a start of 0
            // and a length of 5 give (5 * 2) / 3 = 3. The result stays inside the range.
            engine.setInt (i, range.getStart() + (range.getLength() * 2) / 3);
        }
    for (int i = 0; i < PluginParameterState::boolCount; ++i)
        if (processor.hasBoolParameter (i))
            engine.setBool (i, ! engine.getBool (i));
}

juce::MemoryBlock saveState (LoudnessAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Gives null when the block is too short, lacks the magic number or holds text that doesn't parse,
// so a caller must know the chunk is good or test the pointer.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Builds a new frame around the document, with its length field computed afresh. An edited
// document therefore arrives as a well-formed chunk, and only its contents are on trial.
juce::MemoryBlock chunkOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

void load (LoudnessAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Members are built in the order they are declared and destroyed in reverse, so home exists before
// the processor is constructed and until after it is gone. Keep that order.
class ProcessorStateTest : public ::testing::Test
{
protected:
    TemporaryHome home;
    LoudnessAudioProcessor processor;
};
} // namespace

// Pins the outer layout of a chunk as well as the main parts of the document: 4 bytes of magic, 4
// bytes of little-endian length, the XML text and one closing zero byte.
TEST_F (ProcessorStateTest, ChunkFrameAndDocument)
{
    // Left behind by an older save: a save must drop them.
    processor.getStateTree().setProperty ("gainReduction", 3.0, nullptr);
    processor.getStateTree().setProperty ("gainChangeWrite", 2.0, nullptr);

    const auto block = saveState (processor);
    // Stops the test here if the block is too small, since the checks below read at fixed offsets
    // and subtract 9 from an unsigned size.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    // The length field counts the text alone, so the 8 header bytes and the terminator come off: a
    // block of 1009 bytes must state 1000.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4)), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], '\0');

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZarnitCorvalen");
    EXPECT_FALSE (xml->hasAttribute ("gainReduction"));
    EXPECT_FALSE (xml->hasAttribute ("gainChangeWrite"));
    EXPECT_TRUE (xml->hasAttribute ("targetLoudnessV2"));
    EXPECT_TRUE (xml->hasAttribute ("editorWidth"));
    // No snapshot has been captured in this processor, so the element must be missing altogether
    // rather than present and empty.
    EXPECT_EQ (xml->getChildByName ("Snapshots"), nullptr);

    const auto* slots = xml->getChildByName ("ABSlotsStringIDs");
    ASSERT_NE (slots, nullptr);
    ASSERT_EQ (slots->getNumChildElements(), 3);
    // No slot was stored here, yet all three must report a state: a new processor starts with its
    // slots filled. Their records stand in slot order, and float attributes carry the parameter id
    // behind an "f_" prefix.
    for (int s = 0; s < 3; ++s)
    {
        const auto* slot = slots->getChildElement (s);
        EXPECT_EQ (slot->getTagName(), "ABSlot");
        EXPECT_EQ (slot->getIntAttribute ("slot"), s);
        EXPECT_TRUE (slot->getBoolAttribute ("hasState"));
        EXPECT_FALSE (slot->hasAttribute ("f_gainReduction"));
        EXPECT_FALSE (slot->hasAttribute ("f_gainChangeWrite"));
        EXPECT_TRUE (slot->hasAttribute ("f_targetLoudnessV2"));
    }
    // Saving again without a change writes the same slots.
    const auto again = xmlOf (saveState (processor));
    // The false argument makes the order of attributes count as well, so the slots must be written
    // in a stable order and not just with equal values.
    EXPECT_TRUE (again->getChildByName ("ABSlotsStringIDs")->isEquivalentTo (slots, false));
}

// Reads the tree right after construction, without a save in between, so the values must already
// have been put there when the processor was set up.
TEST_F (ProcessorStateTest, AFreshTreeHoldsEveryStoredParameterButTheTransientFloats)
{
    const auto& tree = processor.getStateTree();
    EXPECT_FALSE (tree.hasProperty ("gainReduction"));
    EXPECT_FALSE (tree.hasProperty ("gainChangeWrite"));
    EXPECT_EQ ((float) tree.getProperty ("targetLoudnessV2"), processor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS));
}

TEST_F (ProcessorStateTest, SnapshotsAreSavedOnlyWhenOneExists)
{
    const std::vector<float> buckets (64, 0.25f);
    {
        // The inner scope releases the lock before the state is saved. The channel count is set
        // first, and index 1 used below it lies within that count of 2.
        const std::scoped_lock lock (processor.getLoudness().snapshotLock);
        processor.getLoudness().snapshots.setChannelCount (2);
        processor.getLoudness().snapshots.setBuckets (MEASUREMENT_TYPE_TARGET, 1, 64, buckets.data(), true);
    }
    const auto block = saveState (processor);
    const auto xml = xmlOf (block);
    const auto* snapshots = xml->getChildByName ("Snapshots");
    ASSERT_NE (snapshots, nullptr);
    // Only the measurement that has a snapshot gets a child element; the others leave no empty
    // placeholders.
    ASSERT_EQ (snapshots->getNumChildElements(), 1);
    EXPECT_EQ (snapshots->getChildElement (0)->getTagName(), "Target");

    LoudnessAudioProcessor restored;
    load (restored, block);
    const std::scoped_lock lock (restored.getLoudness().snapshotLock);
    const auto* copy = restored.getLoudness().snapshots.getSnapshot (MEASUREMENT_TYPE_TARGET, 1);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (*copy, buckets);
}

// Changes everything a chunk carries, loads it into a second processor and compares the two
// engines. The active slot, the match hint and the range flag are set by hand because
// moveEveryParameter covers parameters only.
TEST_F (ProcessorStateTest, RoundTripRestoresEveryParameter)
{
    moveEveryParameter (processor);
    processor.getABSlots().activeSlot = 1;
    processor.getLoudness().LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::presetMatchHint = "Speech";
    processor.getLoudness().LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::loadedPresetForcesLoadPresetRanges = true;
    const auto block = saveState (processor);
    const auto saved = valuesOf (processor.getLoudness());

    LoudnessAudioProcessor restored;
    load (restored, block);
    const auto loaded = valuesOf (restored.getLoudness());
    // Compares exactly, with no tolerance, so the text form of a float must keep enough digits to
    // give back the same value. Transient floats are left out because the chunk doesn't hold them.
    for (int i = 0; i < PluginParameterState::floatCount; ++i)
        if (restored.hasFloatParameter (i) && ! LoudnessStateSerializationCommon::isTransientFloat (i))
        {
            EXPECT_EQ (loaded.floats[(size_t) i], saved.floats[(size_t) i]) << getFloatParameterId (i);
        }
    for (int i = 0; i < PluginParameterState::intCount; ++i)
        if (restored.hasIntParameter (i))
        {
            EXPECT_EQ (loaded.ints[(size_t) i], saved.ints[(size_t) i]) << getIntParameterId (i);
        }
    for (int i = 0; i < PluginParameterState::boolCount; ++i)
        if (restored.hasBoolParameter (i))
        {
            EXPECT_EQ (loaded.bools[(size_t) i], saved.bools[(size_t) i]) << getBoolParameterId (i);
        }
    EXPECT_EQ (restored.getABSlots().activeSlot, 1);
    EXPECT_EQ (restored.getLoudness().LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::presetMatchHint, "Speech");
    EXPECT_TRUE (restored.getLoudness().LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>::loadedPresetForcesLoadPresetRanges);
    EXPECT_EQ (restored.getABSlots().getSlot (1), processor.getABSlots().getSlot (1));
    // The host sees the restored values too.
    EXPECT_EQ (restored.getFloatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS).get(),
               saved.floats[PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS]);
}

// The root tag is matched without regard to case, and a chunk with another tag is ignored as a
// whole. Source and target start at -31 and -18, so the value found afterwards tells whether the
// load took place.
TEST_F (ProcessorStateTest, RootTagDecidesWhetherAChunkLoads)
{
    struct Case
    {
        const char* tag;
        bool accepted;
    };
    const Case cases[] = { { "ZarnitCorvalen", true }, { "zarnitcorvalen", true }, { "ZARNITCORVALEN", true },
                           { "ZarnitDunmarra", false }, { "ZarnitTest", false } };
    for (const auto& c : cases)
    {
        LoudnessAudioProcessor source, target;
        source.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -31.0f);
        target.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -18.0f);
        auto xml = xmlOf (saveState (source));
        xml->setTagName (c.tag);
        load (target, chunkOf (*xml));
        EXPECT_EQ (target.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), c.accepted ? -31.0f : -18.0f) << c.tag;
        // The tree keeps its own spelling of the type even after a chunk tagged "zarnitcorvalen"
        // was accepted, so the next save writes the usual tag again.
        EXPECT_EQ (target.getStateTree().getType().toString(), "ZarnitCorvalen") << c.tag;
    }
}

TEST_F (ProcessorStateTest, SlotRecordsFromTheDocumentAreChecked)
{
    auto xml = xmlOf (saveState (processor));
    auto* slots = xml->getChildByName ("ABSlotsStringIDs");
    // Valid slots are 0 to 2. An index of 7 must not be kept, as it would point past the slots;
    // loading falls back to 0.
    slots->setAttribute ("activeSlot", 7);
    // An older version's slot 2 without the target loudness; slot 1 was empty.
    slots->getChildElement (1)->setAttribute ("hasState", 0);
    slots->getChildElement (2)->removeAttribute ("f_targetLoudnessV2");
    // A decoy whose name begins like the removed attribute. Were names matched by prefix, slot 2
    // would pick up its 0.0 instead of the default.
    slots->getChildElement (2)->setAttribute ("f_targetLoudnessV2x", 0.0);

    processor.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);
    load (processor, chunkOf (*xml));
    auto& abSlots = processor.getABSlots();
    EXPECT_EQ (abSlots.activeSlot, 0);
    EXPECT_FALSE (abSlots.getSlot (1).hasState);
    ASSERT_TRUE (abSlots.getSlot (2).hasState);
    EXPECT_EQ (abSlots.getSlot (2).floats[PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS],
               findFloatParameterInfo (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS)->defaultValue);
    // Makes sure the default isn't 0 itself. Otherwise the check above couldn't tell a proper
    // default from the decoy's value or from a missing attribute read as zero.
    EXPECT_NE (abSlots.getSlot (2).floats[PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS], 0.0f);

    const auto before = valuesOf (processor.getLoudness());
    // Recalling a slot without a state leaves the engine as it was, while recalling slot 2 carries
    // the repaired default into the engine.
    processor.recallABSlot (1);
    EXPECT_EQ (valuesOf (processor.getLoudness()), before);
    processor.recallABSlot (2);
    EXPECT_EQ (processor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS),
               findFloatParameterInfo (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS)->defaultValue);
}

// A chunk without a slots element leaves the current slots alone but still loads its parameters.
// The chunk is saved with the target at -27, then the engine and slot 2 move to -20. After the
// load the engine is back at -27 and slot 2 still holds -20.
TEST_F (ProcessorStateTest, SlotsSurviveAChunkWithoutThem)
{
    processor.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -27.0f);
    processor.storeABSlot (2);
    auto xml = xmlOf (saveState (processor));
    xml->removeChildElement (xml->getChildByName ("ABSlotsStringIDs"), true);
    processor.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -20.0f);
    processor.storeABSlot (2);
    load (processor, chunkOf (*xml));
    EXPECT_EQ (processor.getABSlots().getSlot (2).floats[PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS], -20.0f);
    EXPECT_EQ (processor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -27.0f);
}

TEST_F (ProcessorStateTest, BucketBlobOfTheWrongSizeIsIgnored)
{
    const std::vector<float> buckets (32, 0.5f), old (16, 0.125f);
    {
        const std::scoped_lock lock (processor.getLoudness().snapshotLock);
        processor.getLoudness().snapshots.setChannelCount (2);
        processor.getLoudness().snapshots.setBuckets (MEASUREMENT_TYPE_OUTPUT, 0, 32, buckets.data(), true);
    }
    auto xml = xmlOf (saveState (processor));
    auto* output = xml->getChildByName ("Snapshots")->getChildByName ("Output");
    // Only the stated count changes. The blob still holds 32 floats, so count and data disagree by
    // one and the record can't be used.
    output->setAttribute ("binCount", 33);

    LoudnessAudioProcessor restored;
    {
        // The target gets a different snapshot of 16 bins beforehand. Finding it unchanged shows
        // that a rejected record neither overwrites nor clears what was there.
        const std::scoped_lock lock (restored.getLoudness().snapshotLock);
        restored.getLoudness().snapshots.setChannelCount (2);
        restored.getLoudness().snapshots.setBuckets (MEASUREMENT_TYPE_OUTPUT, 0, 16, old.data(), true);
    }
    load (restored, chunkOf (*xml));
    const std::scoped_lock lock (restored.getLoudness().snapshotLock);
    const auto* snapshot = restored.getLoudness().snapshots.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0);
    ASSERT_NE (snapshot, nullptr);
    EXPECT_EQ (*snapshot, old);
}

TEST_F (ProcessorStateTest, LegacyAttributesAreConvertedAndDropped)
{
    auto& settings = LoudnessGlobalSettings::getInstance();
    // A copy rather than a reference, so it still holds the old settings after the load has
    // changed them. The checks below use EXPECT and not ASSERT, which lets a failed one still
    // reach the restoring lines at the end.
    const auto saved = settings.get();
    auto xml = xmlOf (saveState (processor));
    // The current attribute has to go, so that the legacy "gainCorrection" is the only source for
    // this value. The engine is set to false before the load for the same reason: true can then
    // come only from the conversion.
    xml->removeAttribute ("enableGainCorrection");
    xml->setAttribute ("gainCorrection", 1);
    xml->setAttribute ("loadPresetVisuals", 0);
    xml->setAttribute ("loadPresetRanges", 1);
    processor.getLoudness().setBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, false);
    load (processor, chunkOf (*xml));

    EXPECT_TRUE (processor.getLoudness().getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION));
    EXPECT_FALSE (settings.get().loadPresetVisuals);
    EXPECT_TRUE (settings.get().loadPresetRanges);
    const auto resaved = xmlOf (saveState (processor));
    for (const char* legacy : { "gainCorrection", "loadPresetVisuals", "loadPresetRanges" })
        EXPECT_FALSE (resaved->hasAttribute (legacy)) << legacy;

    const std::scoped_lock lock (settings.mutex);
    settings.values = saved;
}

// Cuts or flips bytes of a saved chunk and requires all or nothing: the target ends with its old
// values or with the complete source values, never a mixture.
TEST_F (ProcessorStateTest, ABrokenFrameChangesNothing)
{
    LoudnessAudioProcessor source;
    moveEveryParameter (source);
    const auto block = saveState (source);
    const auto sourceValues = valuesOf (source.getLoudness());
    const auto text = juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9);
    // Skipping the 8 header bytes turns a position in the text into an offset in the block. This
    // holds because the text before the root tag is plain ASCII, where each character takes one
    // byte.
    const auto bodyStart = 8 + text.indexOf ("<ZarnitCorvalen");

    struct Damage
    {
        const char* what;
        size_t keep;       // bytes kept (cut) or the whole block
        int flipAt;        // byte whose bit 6 flips, -1 for none
    };
    const size_t size = block.getSize();
    const Damage damages[] = {
        { "empty", 0, -1 },
        { "magic only", 4, -1 },
        { "header only", 8, -1 },
        { "header and one byte", 9, -1 },
        { "half", size / 2, -1 },
        { "last tag cut", size - 4, -1 },
        { "magic flipped", size, 1 },
        { "length low byte flipped", size, 4 },
        { "length high byte flipped", size, 7 },
        { "root bracket flipped", size, bodyStart },
        { "closing bracket flipped", size, (int) size - 3 },
    };
    for (const auto& d : damages)
    {
        juce::MemoryBlock damaged (block.getData(), d.keep);
        // Flipping bit 6 turns '<' (0x3C) into '|' (0x7C). In the low length byte it shifts the
        // stated length by 64; in the high byte it adds 2^30, far more than the block holds.
        if (d.flipAt >= 0)
            static_cast<char*> (damaged.getData())[d.flipAt] ^= 0x40;
        LoudnessAudioProcessor target;
        const auto before = valuesOf (target.getLoudness());
        load (target, damaged);
        const auto after = valuesOf (target.getLoudness());
        // Both outcomes are allowed because not every damage destroys the text. JUCE limits an
        // overlong length field to the bytes present, so such a chunk can still load in full.
        EXPECT_TRUE (after == before || after == sourceValues) << d.what;
    }
}

TEST_F (ProcessorStateTest, ABadValueIsRepairedAloneAndTheRestLoads)
{
    LoudnessAudioProcessor source;
    moveEveryParameter (source);
    // Set after moveEveryParameter so that this value wins, and stored into slot 1 next, so the
    // engine and the slot both hold -23 before any damage is done.
    source.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -23.0f);
    source.storeABSlot (1);
    const std::vector<float> buckets (64, 0.25f);
    {
        const std::scoped_lock lock (source.getLoudness().snapshotLock);
        source.getLoudness().snapshots.setChannelCount (2);
        source.getLoudness().snapshots.setBuckets (MEASUREMENT_TYPE_TARGET, 0, 64, buckets.data(), true);
        source.getLoudness().snapshots.setBuckets (MEASUREMENT_TYPE_OUTPUT, 0, 64, buckets.data(), true);
    }
    const auto saved = xmlOf (saveState (source));
    const auto sourceValues = valuesOf (source.getLoudness());

    // Each row spoils one spot in the document and names what may differ afterwards. Everything
    // the row doesn't name must load as if the document were intact.
    struct Damage
    {
        const char* what;
        std::function<void (juce::XmlElement&)> apply;
        const char* logged;
        int floatIndex;   // the float that takes its default, -1 for none
        int droppedSnapshot; // the measurement whose snapshot is dropped, -1 for none
    };
    const auto slot1 = [] (juce::XmlElement& xml) { return xml.getChildByName ("ABSlotsStringIDs")->getChildElement (1); };
    // The rows cover different ways a number can fail: plain text, a value too large for a double,
    // an empty string and "nan". Each must lead to the default and to a log entry naming the
    // attribute.
    const Damage damages[] = {
        { "target made text", [] (auto& xml) { xml.setAttribute ("targetLoudnessV2", "loud"); }, "targetLoudnessV2",
          PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -1 },
        { "target overflowing to infinity", [] (auto& xml) { xml.setAttribute ("targetLoudnessV2", "-1e999"); },
          "targetLoudnessV2", PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -1 },
        { "attack made empty", [] (auto& xml) { xml.setAttribute ("attackMs", ""); }, "attackMs", PLUGIN_PARAM_FLOAT_ATTACK_MS, -1 },
        { "A/B value made text", [&] (auto& xml) { slot1 (xml)->setAttribute ("f_targetLoudnessV2", "nan"); },
          "f_targetLoudnessV2", -1, -1 },
        { "snapshot over the cap", [] (auto& xml) {
              // 1 << 21 is 2,097,152 bins, while the blob holds 64 floats. A snapshot has no
              // default to fall back on, so it is dropped, and the log names the element.
              xml.getChildByName ("Snapshots")->getChildByName ("Output")->setAttribute ("binCount", 1 << 21); },
          "Output", -1, MEASUREMENT_TYPE_OUTPUT },
    };
    for (const auto& d : damages)
    {
        // A deep copy, so each row starts from the undamaged document and the damages don't add
        // up.
        auto xml = std::make_unique<juce::XmlElement> (*saved);
        d.apply (*xml);
        LoudnessAudioProcessor target;
        // This float is transient and so not in the chunk. The value of 5 must still be gone after
        // the load, which the last check of the loop confirms.
        target.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, 5.0f);
        const CapturedLog log;
        load (target, chunkOf (*xml));

        // Starts from all the source values and replaces at most one by its default, so damage
        // that spreads to a neighbouring parameter shows up.
        auto expected = sourceValues;
        if (d.floatIndex >= 0)
            expected.floats[(size_t) d.floatIndex] = findFloatParameterInfo (d.floatIndex)->defaultValue;
        const auto loaded = valuesOf (target.getLoudness());
        for (int i = 0; i < PluginParameterState::floatCount; ++i)
        {
            if (target.hasFloatParameter (i) && ! LoudnessStateSerializationCommon::isTransientFloat (i))
            {
                EXPECT_EQ (loaded.floats[(size_t) i], expected.floats[(size_t) i]) << d.what << ": " << getFloatParameterId (i);
            }
        }
        for (int i = 0; i < PluginParameterState::intCount; ++i)
        {
            if (target.hasIntParameter (i))
            {
                EXPECT_EQ (loaded.ints[(size_t) i], expected.ints[(size_t) i]) << d.what << ": " << getIntParameterId (i);
            }
        }
        EXPECT_TRUE (log.contains (d.logged)) << d.what;

        const auto& slot = target.getABSlots().getSlot (1);
        ASSERT_TRUE (slot.hasState) << d.what;
        // The slot row is found by elimination, as the only one naming neither a float nor a
        // snapshot. With "target made text" the engine takes the default while slot 1 keeps -23;
        // with "A/B value made text" it is the other way round. A new row with -1 in both fields
        // would be treated as slot damage.
        const bool slotDamaged = d.floatIndex < 0 && d.droppedSnapshot < 0;
        EXPECT_EQ (slot.floats[PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS],
                   slotDamaged ? findFloatParameterInfo (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS)->defaultValue : -23.0f) << d.what;

        const std::scoped_lock lock (target.getLoudness().snapshotLock);
        // With droppedSnapshot at -1 both snapshots must exist. For the row that names the output
        // measurement, only the target snapshot may remain.
        for (const int type : { MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT })
            EXPECT_EQ (target.getLoudness().snapshots.getSnapshot (type, 0) != nullptr, type != d.droppedSnapshot) << d.what;
        EXPECT_EQ (target.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f) << d.what << ": gain-change write reset";
    }
}
