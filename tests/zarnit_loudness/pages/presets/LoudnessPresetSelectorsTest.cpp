/*
 * Tests how the surface's preset, theme and range selectors stay in step with the engine whichever
 * control makes the choice. Steps, keys, the wheel, the host program, the browser and the manager
 * all end in the same preset selector, and the tests compare its id with the preset the engine
 * matches and with the button's text. Ids are list positions plus one, and a nameless entry uses
 * up an id without appearing in the selector, so several tests insert one to catch code that
 * confuses ids with indexes. Messages must be run after clicks and dialogs before their results
 * can be checked.
 */
#include "zarnit_loudness/pages/presets/PresetSelectorsFixture.h"

#include "zarnit_loudness/pages/manager/LoudnessPresetManagerHolder.h"
#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // Plain arrow keys without modifiers, the form the preset button reacts to.
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);
}

// Stepping moves between the entries the selector holds, not between consecutive ids, and goes
// round at both ends.
TEST_F (PresetSelectorsFixture, SteppingWrapsOverTheHeldPresetsFromEitherEnd)
{
    openPages();
    insertNamelessPreset (3, 5); // id 4 is held by no selector
    auto& selector = presetSelector();
    const int count = selector.getNumItems();
    ASSERT_EQ (count, presets().size() - 1);
    // With one id missing, the last id is one more than the number of items, so it has to be read
    // from the selector.
    const int firstId = selector.getItemId (0), lastId = selector.getItemId (count - 1);
    ASSERT_EQ (firstId, 1);
    ASSERT_EQ (lastId, presets().size());

    struct Case
    {
        int startId; // 0: nothing selected
        int delta, expectedId;
    };
    // With nothing selected, a step back lands on the last entry and a step forward on the first.
    // Id 4 is missing, so 3 and 5 are neighbours, and two steps from 2 pass 3 and reach 5.
    const Case cases[] = {
        { 0, -1, lastId }, { 0, 1, firstId }, { lastId, 1, firstId }, { firstId, -1, lastId },
        { 3, 1, 5 },       { 5, -1, 3 },      { 2, 2, 5 },
    };
    for (const auto& c : cases)
    {
        if (c.startId == 0)
        {
            // Changes the settings until no preset matches, which empties the selection and gives
            // the button its fallback text.
            leaveEveryPreset();
            ASSERT_EQ (selector.getSelectedId(), 0);
            EXPECT_EQ (presetButton().getButtonText(), "Custom Settings");
            EXPECT_EQ (presetButton().getTooltip(), "Open preset browser");
        }
        else
        {
            surface().selectPresetItem (c.startId);
        }
        surface().stepPresetSelection (c.delta);
        EXPECT_EQ (selector.getSelectedId(), c.expectedId) << c.startId << " by " << c.delta;
        // The button has no list of its own, so its text and tooltip must be updated along with
        // the selection.
        EXPECT_EQ (presetButton().getButtonText(), presetName (c.expectedId));
        EXPECT_EQ (presetButton().getTooltip(), "Open preset browser: " + presetName (c.expectedId));
        if (c.expectedId != 1) // "Full Reset" is never matched
        {
            EXPECT_EQ (matchingPreset(), c.expectedId) << "the stepped-to preset is the one loaded";
        }
    }
}

TEST_F (PresetSelectorsFixture, ArrowKeysAndTheWheelOnThePresetButtonStep)
{
    openPages();
    auto& button = presetButton();
    // Gives the button a known size, so that the wheel position used below, 20 by 10, falls inside
    // it.
    place (button, { 200, 100, 200, 22 });
    surface().selectPresetItem (3);

    // Keys reach the surface as the button's key listener, through the window's key handling.
    button.grabKeyboardFocus();
    auto* peer = button.getPeer();
    ASSERT_NE (peer, nullptr);
    struct KeyCase
    {
        juce::KeyPress key;
        bool handled;
        int expectedId;
    };
    // The cases build on one another from id 3: down gives 4, up gives 3, and the remaining keys
    // must be refused and leave 3 selected. An arrow key with shift or alt held counts as refused.
    const KeyCase keys[] = {
        { down, true, 4 },
        { up, true, 3 },
        { juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), false, 3 },
        { juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0), false, 3 },
        { juce::KeyPress (juce::KeyPress::leftKey), false, 3 },
    };
    for (const auto& k : keys)
    {
        EXPECT_EQ (surface().keyPressed (k.key, &button), k.handled) << k.key.getTextDescription();
        EXPECT_EQ (presetSelector().getSelectedId(), k.expectedId) << k.key.getTextDescription();
    }
    // Sent to the window instead of the surface, so it arrives only if the button has focus and
    // the surface listens to its keys.
    peer->handleKeyPress (down);
    EXPECT_EQ (presetSelector().getSelectedId(), 4) << "the focused button's key press";
    EXPECT_FALSE (surface().keyPressed (down, surface().getButton ("<edit>", "preset"))) << "only the preset button's keys";

    // The wheel: up steps back, down forward; the larger axis decides.
    struct WheelCase
    {
        float deltaX, deltaY;
        int expectedId;
    };
    // Starts at id 4 and carries on from case to case. In the third, 0.5 sideways outweighs -0.1
    // and steps back to 3; in the fourth, -0.2 outweighs 0.1 and steps forward to 4. No movement
    // on either axis leaves the selection alone.
    const WheelCase wheels[] = { { 0.0f, 0.5f, 3 }, { 0.0f, -0.5f, 4 }, { 0.5f, -0.1f, 3 }, { -0.2f, 0.1f, 4 }, { 0.0f, 0.0f, 4 } };
    for (const auto& w : wheels)
    {
        mouse.wheel (button, { 20.0f, 10.0f }, w.deltaX, w.deltaY);
        EXPECT_EQ (presetSelector().getSelectedId(), w.expectedId) << w.deltaX << ", " << w.deltaY;
    }
    auto& elsewhere = *surface().getButton ("<edit>", "preset");
    place (elsewhere, { 420, 100, 60, 22 });
    mouse.wheel (elsewhere, { 10.0f, 10.0f }, 0.0f, 0.5f);
    EXPECT_EQ (presetSelector().getSelectedId(), 4) << "a wheel elsewhere steps nothing";
}

// The same preset is chosen twice from a theme it does not ask for, first with preset visuals off
// and then on, so the setting alone explains the different result.
TEST_F (PresetSelectorsFixture, ThePresetsThemeHintLoadsOnlyWithPresetVisualsOn)
{
    openPages();
    const int id = 2; // carries a theme hint
    const auto hint = LoudnessPresetRecord::getThemeNameHint (presets()[id - 1]);
    ASSERT_TRUE (hint.isNotEmpty());
    const auto themes = LoudnessPresetListEdits::copyLibraryList (1);
    // The search returns an index, and adding one gives the id used by the selector and
    // findMatchingTheme().
    const int hinted = LoudnessPresetListEdits::findByName (themes, hint, 0) + 1;
    // A theme sure to differ from the hinted one; otherwise a hint that was ignored could not be
    // told from one that was applied.
    const int other = hinted == 1 ? 2 : 1;

    for (const bool visuals : { false, true })
    {
        // Restored in each round, so the result does not depend on the round before.
        engine().applyThemeParameters (themes[other - 1]);
        setLoadPresetVisuals (visuals);
        surface().selectPresetItem (id);
        EXPECT_EQ (engine().findMatchingTheme(), visuals ? hinted : other) << "visuals " << visuals;
        // The engine already has its theme at this point; the selector catches up once messages
        // have run.
        runLoop();
        EXPECT_EQ (surface().colourSchemeCombo->getSelectedId(), visuals ? hinted : other) << "the theme selector follows";
    }
}

// While the menu is open a refresh must leave the selection as it is, and the first refresh after
// closing brings it up to date.
TEST_F (PresetSelectorsFixture, AnOpenThemePopupKeepsItsSelection)
{
    openPages();
    auto& themeSelector = *surface().colourSchemeCombo;
    place (themeSelector, { 100, 100, 200, 22 });
    const auto themes = LoudnessPresetListEdits::copyLibraryList (1);
    // Index 2 is id 3, and index 4 further down is id 5.
    engine().applyThemeParameters (themes[2]);
    surface().refreshFromEngine();
    ASSERT_EQ (themeSelector.getSelectedId(), 3);

    focusWindow();
    themeSelector.showPopup();
    runLoop();
    // Without an open menu the next check would not test the case, so the test ends here.
    ASSERT_TRUE (themeSelector.isPopupActive());
    engine().applyThemeParameters (themes[4]);
    surface().refreshFromEngine();
    EXPECT_EQ (themeSelector.getSelectedId(), 3) << "not moved under the open menu";

    themeSelector.hidePopup();
    runLoop();
    // The theme applied while the menu was open is picked up here without being applied again.
    surface().refreshFromEngine();
    EXPECT_EQ (themeSelector.getSelectedId(), 5);
}

TEST_F (PresetSelectorsFixture, RangeSelectorsApplyTheirEntryAndStopLearning)
{
    openPages();
    // Index 0 is the source ranges, 1 the target ranges and 2 the visual ranges.
    auto& ranges = surface().rangeCombos;
    EXPECT_EQ (ranges[0]->getNumItems(), 0) << "the factory source list is empty";
    EXPECT_EQ (ranges[0]->getTooltip(), "Source ranges ..");
    auto& target = *ranges[1];
    // The second entry is chosen below, so at least two are needed.
    ASSERT_GT (target.getNumItems(), 1);
    EXPECT_EQ (target.getTooltip(), "Target range presets");
    EXPECT_EQ (ranges[2]->getTooltip(), "Visual range presets");

    // Switched on first, so that the check below proves the choice itself ended learning.
    engine().setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, true);
    // The synchronous notification runs the selector's handler before returning, so the results
    // can be checked without running messages.
    target.setSelectedId (target.getItemId (1), juce::sendNotificationSync);
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_LEARN_TARGET));
    EXPECT_EQ (engine().findRangePresetIndex (1), target.getItemId (1)) << "the entry is applied";
    EXPECT_FALSE (surface().rangeSelectionPending[1]);
}

// The panel wants 620 by 390, keeps 8 pixels from the surface's edges and 4 from the button, and
// prefers to open below it.
TEST_F (PresetSelectorsFixture, TheBrowserPanelStaysInsideTheSurfaceBesideItsButton)
{
    openPages();
    auto& pages = surface();
    auto& browser = *pages.presetBrowser;
    struct Case
    {
        int width, height;
        juce::Rectangle<int> button, panel;
    };
    // Below: 50 + 22 + 4 = 76. Moved left: 1000 - 8 - 620 = 372. Above: 600 - 4 - 390 = 206, since
    // opening below would end at 1016. The small surface leaves 500 - 16 = 484 by 300 - 16 = 284.
    // In the last case opening below would end at 416, past the limit of 398, so the panel goes to
    // the top margin.
    const Case cases[] = {
        { 1000, 700, { 100, 50, 200, 22 }, { 100, 76, 620, 390 } },   // below the button
        { 1000, 700, { 700, 50, 200, 22 }, { 372, 76, 620, 390 } },   // moved left to stay inside
        { 1000, 700, { 100, 600, 200, 22 }, { 100, 206, 620, 390 } }, // above the button
        { 500, 300, { 100, 50, 200, 22 }, { 8, 8, 484, 284 } },       // smaller than 636 x 406
        { 636, 406, { 0, 0, 200, 22 }, { 8, 8, 620, 390 } },         // neither below nor above fits
    };
    for (const auto& c : cases)
    {
        // The surface size and button position must be set before the layout, which works from
        // both.
        pages.setSize (c.width, c.height);
        place (presetButton(), c.button);
        pages.layoutPresetBrowser();
        // The browser itself covers the whole surface; the panel is just the part placed beside
        // the button.
        EXPECT_EQ (browser.getBounds(), pages.getLocalBounds());
        EXPECT_EQ (browser.getPanelBounds(), c.panel) << c.width << " x " << c.height << " " << c.button.toString();
        EXPECT_TRUE (pages.getLocalBounds().reduced (8).contains (browser.getPanelBounds()));
    }
}

// Where an index is taken for an id, the choices beyond the gap would load a neighbouring preset.
// Each route is therefore checked at ids after the nameless entry.
TEST_F (PresetSelectorsFixture, PastANamelessEntryEveryWayOfChoosingLoadsThePresetChosen)
{
    openPages();
    insertNamelessPreset (2, 10);
    auto& selector = presetSelector();
    // Selector, engine and button text must agree; checking the selector alone would miss a wrong
    // preset loaded under the right id.
    const auto expectLoaded = [&] (int id, const char* how)
    {
        EXPECT_EQ (selector.getSelectedId(), id) << how;
        EXPECT_EQ (matchingPreset(), id) << how << ": " << presetName (id);
        EXPECT_EQ (presetButton().getButtonText(), presetName (id)) << how;
    };

    // The selector itself, as the user picks from it.
    for (const int id : { 5, presets().size() })
    {
        selector.setSelectedId (id, juce::sendNotificationSync);
        expectLoaded (id, "selector");
    }

    // The host's program.
    for (const int id : { 4, 12 })
    {
        // Programs count from zero while ids count from one, so program 3 is id 4.
        processor.setCurrentProgram (id - 1);
        runLoop();
        // The change comes from the processor, so the surface is refreshed to take it over.
        surface().refreshFromEngine();
        expectLoaded (id, "host program");
    }

    // The browser: a click on an item, then previous and next.
    auto& pages = surface();
    pages.setSize (800, 420);
    place (presetButton(), { 20, 40, 200, 22 });
    pages.layoutPresetBrowser();
    pages.presetBrowser->showBrowser();
    runLoop();
    auto& browser = *pages.presetBrowser;
    auto& items = browser.getItemList();
    const auto& rows = browser.getFilteredRows();
    // Row numbers are used next, and they mean nothing if the browser lists other entries than the
    // selector.
    ASSERT_EQ ((int) rows.size(), selector.getNumItems()) << "the browser lists what the selector holds";
    // Rows count from zero over the listed entries, whose ids run 1, 2, 4, 5, 6, so row 4 is the
    // fifth of them.
    mouse.click (items, items.getRowPosition (4, true).getCentre().toFloat());
    runLoop();
    EXPECT_FALSE (browser.isVisible()) << "a click opens the item and closes the browser";
    expectLoaded (6, "browser item"); // row 4 is id 6: id 3 is nameless

    // The click closed the browser, so it is laid out and shown again before its buttons are used.
    pages.layoutPresetBrowser();
    browser.showBrowser();
    browser.previousButton.triggerClick();
    runLoop();
    expectLoaded (5, "previous");
    browser.previousButton.triggerClick();
    runLoop();
    expectLoaded (4, "previous");
    browser.previousButton.triggerClick();
    runLoop();
    expectLoaded (2, "previous past the nameless entry");
    browser.nextButton.triggerClick();
    runLoop();
    expectLoaded (4, "next past the nameless entry");
    EXPECT_TRUE (browser.isVisible()) << "stepping keeps the browser open";
    EXPECT_EQ (browser.getSelectedItemId(), "4");
    // The mark for the loaded preset must follow the steps while the browser stays open.
    EXPECT_EQ (browser.getSelectedItem()->current, true);
}

// The manager works on the same list but reaches the engine through the surface's selector, so
// loading and saving there must show in the selector and on the button.
TEST_F (PresetSelectorsFixture, TheManagerLoadsAndRefillsThroughTheSurfacesSelectors)
{
    openPages();
    auto& pages = surface();
    pages.getButton ("<edit>", "preset")->triggerClick();
    runLoop();
    auto* window = pages.presetManagers.get (0);
    ASSERT_NE (window, nullptr);
    auto& manager = window->getPage();

    // Loading a row selects it in the surface's selector, which loads it.
    manager.getList().selectRow (3);
    manager.loadSelected();
    // Converts a row to an id: firstListedIndex is the list index of row 0, and one is added
    // because ids start at 1.
    const int id = 3 + manager.firstListedIndex + 1;
    EXPECT_EQ (presetSelector().getSelectedId(), id);
    EXPECT_EQ (matchingPreset(), id);
    EXPECT_EQ (presetButton().getButtonText(), presetName (id));

    // A list change fills the selector again.
    leaveEveryPreset();
    manager.getList().deselectAllRows();
    manager.saveCurrentSettings();
    auto* dialog = manager.getOpenDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("text")->setText ("Mine");
    // Ends the dialog with result 1, as accepting it would. The result is delivered by a later
    // message, so the entry exists only after the loop has run.
    dialog->exitModalState (1);
    runLoop();
    // The new entry is added at the end, which makes its id equal to the list size.
    const int saved = presets().size();
    ASSERT_EQ (presetName (saved), "Mine");
    EXPECT_EQ (presetSelector().getItemText (presetSelector().indexOfItemId (saved)), "Mine");
    EXPECT_EQ (presetSelector().getSelectedId(), saved) << "the saved settings match the new entry";
    EXPECT_EQ (presetButton().getButtonText(), "Mine");
}
