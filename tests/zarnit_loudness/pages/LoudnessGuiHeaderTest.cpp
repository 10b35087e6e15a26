/*
 * Clicks the header's slot and copy buttons and checks which slot is active, what each slot has
 * stored and what the buttons show. The engine holds the live values: leaving a slot stores them
 * there, and entering another recalls that slot's own. Every test calls openHeader() first, as the
 * helpers that click need its gui pointer.
 */
#include "zarnit_common/params/PluginParameterIndices.h"

#include "PagesFixture.h"

namespace
{
    // The bytes are UTF-8 and must pass through fromUTF8(). The space behind the last escape also
    // ends it; a B directly after it would be read as a further hex digit.
    const juce::String copyBackward = juce::String::fromUTF8 ("A \xe2\x80\xb9 B");
    const juce::String copyForward = juce::String::fromUTF8 ("A \xe2\x80\xba B");
}

struct HeaderFixture : PagesFixture
{
    // Not owned: it points at the component openPages() returned and is null until openHeader()
    // has run.
    LoudnessGui* gui = nullptr;

    void openHeader()
    {
        gui = &openPages();
        runLoop();
    }

    void clickSlot (int slot)
    {
        mouse.pause();
        mouse.click (*gui->getSlotButton (slot), { 5.0f, 5.0f });
        runLoop (200);
    }

    float threshold() { return engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD); }
    void setThreshold (float value) { engine().setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, value); }
    int activeSlot() { return processor.getABSlots().activeSlot; }
};

TEST_F (HeaderFixture, SwitchingStoresTheActiveSlotAndRecallsTheChosenOne)
{
    openHeader();
    ASSERT_EQ (activeSlot(), 0);
    setThreshold (-6.0f);
    clickSlot (1);
    EXPECT_EQ (activeSlot(), 1);
    setThreshold (-12.0f);

    // Leaving B stores -12 there and brings back the -6 that A stored when it was left.
    clickSlot (0);
    EXPECT_EQ (activeSlot(), 0);
    EXPECT_FLOAT_EQ (threshold(), -6.0f) << "A's values come back";
    EXPECT_FLOAT_EQ (processor.getABSlots().getSlot (1).floats[PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD], -12.0f)
        << "B kept what it had when left";

    // The active slot's own button: nothing is stored or recalled.
    setThreshold (-3.0f);
    // A copy, taken while the live value is -3 and A's stored one still -6. A wrong store would
    // alter the slot, a wrong recall would return the threshold to -6.
    const auto storedA = processor.getABSlots().getSlot (0);
    clickSlot (0);
    EXPECT_EQ (activeSlot(), 0);
    EXPECT_FLOAT_EQ (threshold(), -3.0f);
    EXPECT_EQ (processor.getABSlots().getSlot (0), storedA);
}

TEST_F (HeaderFixture, CopyFromAContinuesOnBWithAsValues)
{
    openHeader();
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), copyForward);
    setThreshold (-7.0f);
    mouse.click (*gui->getCopyButton(), { 5.0f, 5.0f });
    runLoop (300);
    EXPECT_EQ (activeSlot(), 1);
    EXPECT_TRUE (gui->getSlotButton (1)->getToggleState());
    EXPECT_FLOAT_EQ (threshold(), -7.0f);
    EXPECT_FLOAT_EQ (processor.getABSlots().getSlot (1).floats[PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD], -7.0f);
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), copyBackward);
    EXPECT_TRUE (gui->getCopyButton()->isEnabled());

    clickSlot (2);
    EXPECT_EQ (activeSlot(), 2);
    EXPECT_FALSE (gui->getCopyButton()->isEnabled()) << "nothing to copy to from C";
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), copyBackward) << "C keeps the last text";
}

TEST_F (HeaderFixture, AParameterResetShowsSlotAAgain)
{
    openHeader();
    // Starts from C, where the copy button is disabled, so that its being enabled after the reset
    // is a real change.
    clickSlot (2);
    ASSERT_EQ (activeSlot(), 2);
    engine().resetParameters (true, true, 0);
    runLoop (200);
    EXPECT_EQ (activeSlot(), 0);
    EXPECT_TRUE (gui->getSlotButton (0)->getToggleState());
    EXPECT_FALSE (gui->getSlotButton (2)->getToggleState());
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), copyForward);
    EXPECT_TRUE (gui->getCopyButton()->isEnabled());
}

TEST_F (HeaderFixture, HeaderRunsRightToLeftFromTheRightEdge)
{
    openHeader();
    auto* output = gui->getLegendLabel (3);
    auto* source = gui->getLegendLabel (0);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (output->getRight(), gui->getWidth() - 4);
    EXPECT_EQ (output->getY(), 5);
    EXPECT_LT (source->getRight(), gui->getLegendLabel (2)->getX());
    // The gap must exceed 4 pixels: with the button ending at 300, the legend may start at 305 but
    // not at 304.
    EXPECT_LT (gui->getCopyButton()->getRight() + 4, source->getX()) << "a gap before the legend";
    EXPECT_LT (gui->getSlotButton (2)->getRight(), gui->getCopyButton()->getX());
    auto& dark = widgets().button (PLUGIN_PARAM_BOOL_PREFER_DARK);
    // Positions are relative to the parent, so the comparison with the slot button below needs
    // this button to sit directly in gui.
    EXPECT_EQ (dark.getParentComponent(), gui);
    EXPECT_LT (dark.getRight() + 4, gui->getSlotButton (0)->getX());
}
