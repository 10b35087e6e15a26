/*
 * Clicks the pages' edit buttons for presets and themes and checks that each puts a manager window
 * in its own slot, which closing the window empties.
 */
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetManagerHolder.h"

#include "zarnit_loudness/pages/PagesFixture.h"

#include <gtest/gtest.h>

TEST_F (PagesFixture, EditButtonsOpenOneManagerWindowPerKindAndItsCloseButtonEmptiesTheSlot)
{
    openPages();
    auto& pages = surface();
    for (const auto& [name, kind, title] : { std::tuple { "preset", 0, "Preset Manager" }, std::tuple { "theme", 1, "Theme Manager" } })
    {
        pages.getButton ("<edit>", name)->triggerClick();
        // triggerClick() only posts the click, so the loop has to turn before the slot is read.
        runLoop();
        auto* window = pages.presetManagers.get (kind);
        ASSERT_NE (window, nullptr) << name;
        EXPECT_EQ (window->getName(), title);
        EXPECT_TRUE (window->isShowing());

        // Opening the kind again replaces its window.
        pages.getButton ("<edit>", name)->triggerClick();
        runLoop();
        ASSERT_NE (pages.presetManagers.get (kind), nullptr);

        // Fetched from the slot again, because the second click replaced the window that `window`
        // points to.
        pages.presetManagers.get (kind)->closeButtonPressed();
        runLoop();
        EXPECT_EQ (pages.presetManagers.get (kind), nullptr) << name;
    }
}
