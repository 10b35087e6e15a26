/*
 * Checks how the processor's parameter slots are filled, saved, recalled and reset. The tests
 * write known values to the engine, store them in a slot, change the live values and recall, so
 * that a match can come only from the slot. Two tests also pass the state through a chunk into a
 * second processor, which shares nothing with the first but those bytes.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// One parameter of each value type: float, int and bool. The defaulted comparison is exact for the
// float too, so a value must survive storing and loading without rounding.
struct Probe
{
    float panel;
    int32_t layout;
    bool bars;
    bool operator== (const Probe&) const = default;
};

// Returns what the engine holds after the writes, not the values passed in. If a range clamps or
// snaps a value, the tests still compare with what a slot could really have stored.
Probe setProbe (Loudness& engine, Probe p)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1, p.panel);
    engine.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, p.layout);
    engine.setBool (PLUGIN_PARAM_BOOL_BAR_MODE, p.bars);
    return { engine.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1), engine.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE),
             engine.getBool (PLUGIN_PARAM_BOOL_BAR_MODE) };
}

Probe probeOf (const Loudness& engine)
{
    return { engine.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1), engine.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE),
             engine.getBool (PLUGIN_PARAM_BOOL_BAR_MODE) };
}

class ABSlotsTest : public ::testing::Test
{
protected:
    // As a fixture member it is built before the test body and destroyed after it, so it outlives
    // each processor declared in a test.
    TemporaryHome home;
};
} // namespace

TEST_F (ABSlotsTest, EverySlotHoldsTheDefaultsAfterConstruction)
{
    LoudnessAudioProcessor processor;
    const auto& slots = processor.getABSlots();
    EXPECT_EQ (slots.activeSlot, 0);
    for (int s = 0; s < LoudnessABSlots::slotCount; ++s)
        EXPECT_TRUE (slots.getSlot (s).hasState) << s;
    const auto before = probeOf (processor.getLoudness());
    // Nothing was stored in slot 2 by this test, so unchanged values show that construction had
    // filled it with the engine's starting state.
    processor.recallABSlot (2);
    EXPECT_EQ (probeOf (processor.getLoudness()), before);
}

TEST_F (ABSlotsTest, SlotsTravelThroughTheStateChunk)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getLoudness();
    ASSERT_TRUE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1));
    const Probe first = setProbe (engine, { 0.15f, 1, false });
    processor.storeABSlot (0);
    const Probe second = setProbe (engine, { 0.25f, 2, true });
    processor.storeABSlot (1);
    const Probe third = setProbe (engine, { 0.75f, 3, false });
    processor.storeABSlot (2);
    // Slot 2 is chosen because a new processor starts at 0, so finding 2 after loading proves that
    // the index came from the chunk.
    processor.getABSlots().activeSlot = 2;
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    LoudnessAudioProcessor reloaded;
    reloaded.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (reloaded.getABSlots().activeSlot, 2);
    const Probe expected[] = { first, second, third };
    // Each entry differs from the expected probe of the same index in all three fields, for
    // example 0.15, 1, false against 0.91, 4, true. Without this step a recall that did nothing
    // could pass when the live values already matched.
    const Probe disturb[] = { { 0.91f, 4, true }, { 0.92f, 0, false }, { 0.93f, 1, true } };
    for (int s = 0; s < 3; ++s)
    {
        setProbe (reloaded.getLoudness(), disturb[s]);
        reloaded.recallABSlot (s);
        EXPECT_EQ (probeOf (reloaded.getLoudness()), expected[s]) << s;
    }
}

TEST_F (ABSlotsTest, TransientParametersStayOutOfSlots)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getLoudness();
    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 12.0f);
    engine.setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 2);
    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, 12.0f);
    processor.storeABSlot (0);
    // Both floats were 12 when the slot was stored, yet the slot keeps 0 for them.
    EXPECT_EQ (processor.getABSlots().getSlot (0).floats[PLUGIN_PARAM_FLOAT_GAIN_REDUCTION], 0.0f);
    EXPECT_EQ (processor.getABSlots().getSlot (0).floats[PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE], 0.0f);

    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -9.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, -9.0f);
    engine.setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 0);
    // The recall treats the three parameters differently: the gain reduction keeps its live -9,
    // the written gain change goes from -9 to 0, and the write mode returns from 0 to the stored
    // 2.
    processor.recallABSlot (0);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), -9.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE), 2);

    juce::MemoryBlock chunk;
    // A fresh nonzero value just before saving makes the 0 after loading meaningful: neither this
    // 7 nor the earlier -9 travels in the chunk, while write mode 2 does.
    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 7.0f);
    processor.getStateInformation (chunk);
    LoudnessAudioProcessor reloaded;
    reloaded.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (reloaded.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
    EXPECT_EQ (reloaded.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
    EXPECT_EQ (reloaded.getLoudness().getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE), 2);
}

TEST_F (ABSlotsTest, ResetStoresEverySlotAndActivatesTheFirst)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getLoudness();
    // Slot 1 gets its own values and becomes active, so the reset has both a slot's content and an
    // index to change.
    setProbe (engine, { 0.5f, 2, true });
    processor.storeABSlot (1);
    processor.getABSlots().activeSlot = 1;
    engine.resetParameters (true, true, 1);
    EXPECT_EQ (processor.getABSlots().activeSlot, 0);
    // Compares with the engine's value after the reset instead of a fixed number, so the test
    // holds whatever the default is. Slot 1 must have lost its stored 0.5 unless that is the reset
    // value.
    for (int s = 0; s < LoudnessABSlots::slotCount; ++s)
        EXPECT_EQ (processor.getABSlots().getSlot (s).floats[PLUGIN_PARAM_FLOAT_PANEL_PARAM_1],
                   engine.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1)) << s;
}
