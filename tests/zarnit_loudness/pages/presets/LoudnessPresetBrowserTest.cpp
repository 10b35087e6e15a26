/*
 * Tests the preset browser from three sides: how catalogue entries become list items, how its
 * switches and reset button act on settings and engine, and where its panel is drawn. The first
 * test works on parsed JSON alone and needs no window. The others open the pages through the
 * fixture and act on the surface's own browser, so clicks arrive as messages and the tests run the
 * message loop before checking results. Two of them wait up to ten seconds for slow machines,
 * polling settings or screen grabs until the expected state shows.
 */
#include "zarnit_loudness/pages/presets/PresetSelectorsFixture.h"

#include "zarnit_common/settings/PluginGlobals.h"
#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"

#include "support/HeldSettingsLock.h"
#include "support/SettingsReadBack.h"
#include "support/display/TestScreenGrab.h"

#include <gtest/gtest.h>

namespace
{
    // Builds one list entry from JSON text. Text that does not parse gives a void value instead of
    // an error, so a typo in a case shows up later as a missing item.
    juce::var entry (const char* json) { return juce::JSON::parse (juce::String (json)); }
}

// Each case becomes one catalogue entry, and the built items are compared with the cases in the
// same order. A nameless entry slipped in near the front separates list position from item index.
TEST (PresetBrowserItems, FieldRulesOfTheCatalogue)
{
    struct Case
    {
        const char* json;
        const char* category;
        // The heading an item is filed under. It equals the category except for user presets,
        // which stay under "User" even when they carry a category of their own.
        const char* group;
        int order;
        const char* tags;
        const char* description;
    };
    // User presets keep order -1000 whatever categoryOrder says. Otherwise text is read as a
    // leading integer ("  -7 and more" gives -7, "abc" gives 0), 12.9 drops its fraction and a
    // huge number stops at 2147483647. A missing, empty or boolean order falls back to 100000.
    // Tags must be an array: they are trimmed, blanks and repeats are dropped, and the number 3
    // becomes text.
    const Case cases[] = {
        { R"({"name":"Mine","user":true})", "User", "User", -1000, "", "" },
        { R"({"name":"Mine","user":true,"category":" Voice ","categoryOrder":5})", "Voice", "User", -1000, "", "" },
        { R"({"name":"Plain"})", "Uncategorized", "Uncategorized", 100000, "", "" },
        { R"({"name":"Text","category":"Music","categoryOrder":"250"})", "Music", "Music", 250, "", "" },
        { R"({"name":"Signed","categoryOrder":"  -7 and more"})", "Uncategorized", "Uncategorized", -7, "", "" },
        { R"({"name":"Letters","categoryOrder":"abc"})", "Uncategorized", "Uncategorized", 0, "", "" },
        { R"({"name":"Empty","categoryOrder":""})", "Uncategorized", "Uncategorized", 100000, "", "" },
        { R"({"name":"Bool","categoryOrder":true})", "Uncategorized", "Uncategorized", 100000, "", "" },
        { R"({"name":"Real","categoryOrder":12.9})", "Uncategorized", "Uncategorized", 12, "", "" },
        { R"({"name":"Huge","categoryOrder":"99999999999999"})", "Uncategorized", "Uncategorized", 2147483647, "", "" },
        { R"({"name":"Tags","tags":["a"," a ","","b",3]})", "Uncategorized", "Uncategorized", 100000, "a, b, 3", "" },
        { R"({"name":"NoList","tags":"a, b","description":"  Says why.  "})", "Uncategorized", "Uncategorized", 100000, "", "Says why." },
    };
    juce::Array<juce::var> list;
    for (const auto& c : cases)
        list.add (entry (c.json));
    // Placed at index 1, so the first case keeps its position and the later ones move down by one.
    list.insert (1, entry (R"({"category":"Nameless"})"));

    const auto items = LoudnessPresetBrowser::buildPresetItems (list, 3);
    // Stops the test on a mismatch, because the loop below indexes the cases by item.
    ASSERT_EQ (items.size(), std::size (cases)) << "the nameless entry is left out";
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto& c = cases[i];
        // One-based list position, counting the nameless entry at position 2: item 0 is at 1, item
        // 1 at 3, item 2 at 4.
        const int position = (int) i + (i == 0 ? 1 : 2);
        EXPECT_EQ (item.id, juce::String (position)) << "ids are list positions + 1";
        EXPECT_EQ (item.name, LoudnessPresetRecord::getName (list[position - 1]));
        EXPECT_EQ (item.category, c.category) << c.json;
        EXPECT_EQ (item.group, c.group) << c.json;
        EXPECT_EQ (PluginCatalogBrowser::getItemCategory (item), c.group) << c.json;
        EXPECT_EQ (item.order, c.order) << c.json;
        EXPECT_EQ (item.tags, c.tags) << c.json;
        EXPECT_EQ (item.description, c.description) << c.json;
        // The 3 passed to buildPresetItems is an id, not an item index, so the second case is the
        // one marked current.
        EXPECT_EQ (item.current, position == 3) << c.json;
    }
}

TEST_F (PresetSelectorsFixture, TheBrowsersSwitchesShowAndStoreTheGlobalSettings)
{
    openPages();
    auto& browser = *surface().presetBrowser;
    const std::pair<juce::ToggleButton*, bool LoudnessSettingsValues::*> switches[] = {
        { &browser.resetToggle, &LoudnessSettingsValues::resetOnPresetLoad },
        { &browser.visualsToggle, &LoudnessSettingsValues::loadPresetVisuals },
        { &browser.rangesToggle, &LoudnessSettingsValues::loadPresetRanges },
    };
    // Same order as the switches above, since both arrays are read with one index.
    const char* const keys[] = { "resetOnPresetLoad", "loadPresetVisuals", "loadPresetRanges" };
    // Each round starts with the settings at state and clicks them to the opposite, so both
    // directions are shown and stored.
    for (const bool state : { true, false })
    {
        // Set elsewhere (another instance, the settings file): shown at the next showing.
        {
            auto& settings = LoudnessGlobalSettings::getInstance();
            // The inner scope releases the mutex before the browser is shown and reads the
            // settings.
            const std::scoped_lock lock (settings.mutex);
            for (const auto& [toggle, setting] : switches)
                settings.values.*setting = state;
        }
        browser.showBrowser();
        for (const auto& [toggle, setting] : switches)
            EXPECT_EQ (toggle->getToggleState(), state) << toggle->getButtonText();
        EXPECT_TRUE (browser.rangesToggle.isVisible());

        // A click stores the switch and writes the settings file.
        for (size_t i = 0; i < std::size (switches); ++i)
        {
            // Other processes stay out of the settings file until this click has written it.
            const HeldSettingsLock othersWait;
            // The click arrives as a message: a loaded machine may take a while to deliver it.
            switches[i].first->triggerClick();
            // Leaves the loop as soon as the value has flipped, so ten seconds is a limit and not
            // a fixed delay. Running the message loop inside is what lets the click be handled.
            for (const auto deadline = juce::Time::getMillisecondCounter() + 10000;
                 LoudnessGlobalSettings::getInstance().get().*switches[i].second == state && juce::Time::getMillisecondCounter() < deadline;)
                runLoop (10);
            EXPECT_EQ (LoudnessGlobalSettings::getInstance().get().*switches[i].second, ! state) << keys[i];
            // The settings file is written after the value changes: give the write the same time.
            const juce::String expected = ! state ? "1" : "0";
            auto stored = readBack (PluginGlobals::getStorage().getSettingsFile());
            for (const auto deadline = juce::Time::getMillisecondCounter() + 10000;
                 stored[keys[i]] != expected && juce::Time::getMillisecondCounter() < deadline;)
            {
                // Messages run first and the file is read afterwards, so the last comparison uses
                // the newest contents.
                runLoop (10);
                stored = readBack (PluginGlobals::getStorage().getSettingsFile());
            }
            EXPECT_EQ (stored[keys[i]], expected) << keys[i];
        }
        // Closed so that the next round begins with a new showing, which is when the toggles take
        // over the settings.
        browser.close();
    }
}

TEST_F (PresetSelectorsFixture, FullResetLoadsTheFirstPresetAndCloses)
{
    openPages();
    auto& pages = surface();
    // Read before a preset is chosen, so it holds the starting value that the reset must bring
    // back.
    const int limiterMode = engine().getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
    pages.selectPresetItem (6);
    leaveEveryPreset();
    pages.layoutPresetBrowser();
    pages.presetBrowser->showBrowser();
    pages.presetBrowser->fullResetButton.triggerClick();
    runLoop();
    EXPECT_FALSE (pages.presetBrowser->isVisible());
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_LIMITER_MODE), limiterMode) << "every parameter is back at its default";

    // An empty selector only closes.
    pages.presetCombo->clear (juce::dontSendNotification);
    // With the selector cleared, the button has no first entry to load, and the selection must
    // stay at 0.
    pages.presetBrowser->showBrowser();
    pages.presetBrowser->fullResetButton.triggerClick();
    runLoop();
    EXPECT_FALSE (pages.presetBrowser->isVisible());
    EXPECT_EQ (pages.presetCombo->getSelectedId(), 0);
}

TEST_F (PresetSelectorsFixture, TheOpenBrowserDrawsItsPanelBelowThePresetButton)
{
    openPages();
    auto& pages = surface();
    pages.selectPresetItem (4);
    runLoop (200);
    // Taken after the preset change has had time to be drawn, so that later differences come from
    // the panel.
    const auto before = grabScreen();

    presetButton().triggerClick(); // lays the browser out, then shows it
    runLoop (300);
    auto& browser = *pages.presetBrowser;
    ASSERT_TRUE (browser.isShowing());
    EXPECT_EQ (browser.getName(), "Presets");
    const auto button = presetButton().getBounds();
    // The panel's left edge lines up with the button, with a gap of 4 pixels beneath it.
    EXPECT_EQ (browser.getPanelBounds().getPosition(), juce::Point<int> (button.getX(), button.getBottom() + 4));
    EXPECT_EQ (browser.getSelectedItemId(), "4");
    EXPECT_TRUE (browser.getHeaderAccessoryBounds().contains (browser.fullResetButton.getBounds()));
    EXPECT_TRUE (browser.getBottomAccessoryBounds().contains (browser.rangesToggle.getBounds()));
    EXPECT_EQ (browser.resetToggle.getX(), browser.getBottomAccessoryBounds().getX() + 4);

    // The panel covers what was there: most of its pixels changed. A loaded machine reaches the
    // screen late, so the grab is repeated until it shows the panel or ten seconds have passed.
    const auto panel = browser.getPanelBounds() + browser.getScreenPosition();
    // Compares every fourth pixel in both directions; a panel of 620 by 390 gives 155 * 98 = 15190
    // samples. The division rounds down, so passing the limit of 50 takes at least 51 percent. An
    // empty panel counts as 0 and avoids a division by zero.
    const auto changedPercent = [&] (const juce::Image& after)
    {
        int changed = 0, total = 0;
        for (int y = panel.getY(); y < panel.getBottom(); y += 4)
            for (int x = panel.getX(); x < panel.getRight(); x += 4, ++total)
                changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
        return total > 0 ? changed * 100 / total : 0;
    };
    auto after = grabScreen();
    // The body waits before the loop header grabs again, so the image tested last is also the one
    // checked and saved below.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 10000;
         changedPercent (after) <= 50 && juce::Time::getMillisecondCounter() < deadline;
         after = grabScreen())
        runLoop (100);
    EXPECT_GT (changedPercent (after), 50);
    // The checks above do not end the test when the percentage is too low, so the picture is still
    // written for inspection.
    const juce::File output (ZARNIT_TEST_OUTPUT_DIR);
    output.createDirectory();
    EXPECT_TRUE (writePng (after, output.getChildFile ("preset-browser.png")));

    // Escape closes it.
    browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (browser.isVisible());
}
