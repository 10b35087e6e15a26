/*
 * Drives a PluginCatalogBrowser through a fixture that gives it a 1000 x 700 window, hands it
 * items and callbacks, and then acts on it by row selection, typed queries, key presses and mouse
 * clicks. What the browser does comes back through its getters and through the fixture's list of
 * opened ids and count of closes, which keep adding up when one test shows the browser several
 * times. Text changes and triggered clicks arrive as messages, so the message loop has to run
 * between such an action and its check. A last test stands apart from the fixture: it paints the
 * browser into an image in the light and the dark theme and inspects pixels and typefaces.
 */
#include "zarnit_common/gui/PluginCatalogBrowser.h"
#include "zarnit_common/gui/PluginFonts.h"

#include "WidgetTestKit.h"

#include "support/GuiTestEnvironment.h"
#include "support/display/TestMouse.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using Item = PluginCatalogBrowser::Item;
using Action = PluginCatalogBrowser::Action;

// The defaults give an item without group, tags or description at order 0, so a test spells out
// just the fields it is about.
Item makeItem (const char* id, const char* name, const char* category, const char* group = "", int order = 0,
               const char* tags = "", const char* description = "")
{
    Item item;
    item.id = id;
    item.name = name;
    item.category = category;
    item.group = group;
    item.order = order;
    item.tags = tags;
    item.description = description;
    return item;
}

// Names come in the row order of the category list, so index 0 here is row 0 there.
std::vector<juce::String> categoryNames (const PluginCatalogBrowser& browser)
{
    std::vector<juce::String> names;
    for (const auto& category : browser.getCategories())
        names.push_back (category.name);
    return names;
}

// Filtered rows are indices into the item list, not ids. The vector passed here must therefore be
// the one the browser currently holds; after a refill with other items the indices would point at
// the wrong entries.
std::vector<juce::String> shownIds (const PluginCatalogBrowser& browser, const std::vector<Item>& items)
{
    std::vector<juce::String> ids;
    for (const int row : browser.getFilteredRows())
        ids.push_back (items[(size_t) row].id);
    return ids;
}

// Queued messages are delivered while this runs, so it belongs between an asynchronous action and
// the check of its result.
void runLoop (int milliseconds = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// A browser as an editor shows it: 1000 x 700 in a window of its own.
struct BrowserFixture : ::testing::Test
{
    PluginCatalogBrowser browser;
    std::vector<juce::String> opened;
    int closedCount = 0;

    BrowserFixture()
    {
        browser.setBounds (0, 0, 1000, 700);
        browser.addToDesktop (0);
    }

    // Shows the browser with callbacks that record into the fixture. The defaults leave out both
    // action callbacks, so tests that need the footer action or the manage button pass their own.
    void show (const std::vector<Item>& items, const juce::String& selection = {},
               PluginCatalogBrowser::Texts texts = {}, PluginCatalogBrowser::ActionsCallback getActions = nullptr,
               PluginCatalogBrowser::ActionCallback onAction = nullptr)
    {
        browser.showCatalog (texts, items, selection, [this] (const juce::String& id) { opened.push_back (id); },
                             std::move (getActions), std::move (onAction), [this] { ++closedCount; });
    }

    // The field reports text changes asynchronously, as typing does.
    void type (const juce::String& query)
    {
        // The second argument asks the field to announce the change. The filtered rows may be read
        // only after the loop has run, because the announcement is what triggers the filtering.
        browser.getSearchField().setText (query, true);
        runLoop();
    }
};

TEST_F (BrowserFixture, CategoriesStartWithAllThenFollowTheSmallestOrderAndNamesWithoutCase)
{
    const std::vector<Item> items {
        makeItem ("1", "Pop master", "Music", "", 5),
        makeItem ("2", "Talk", "Speech", "", 1),
        makeItem ("3", "Mine", "Factory", " User ", -1000),
        makeItem ("4", "News", "broadcast", "", 1),
        makeItem ("5", "Vinyl", "Archive", "", 1),
        makeItem ("6", "Club", "Music", "", 2),
        makeItem ("7", "Loose", "  ", " "),
    };
    show (items);
    // "Music" takes the smaller order of its items; the group wins over the category and is
    // trimmed; nothing at all gives "Uncategorized" (order 0).
    const std::vector<juce::String> expected { "All", "User", "Uncategorized", "Archive", "broadcast", "Speech", "Music" };
    // Archive, broadcast and Speech tie at order 1 and fall back to their names. A comparison that
    // minds case would put "broadcast" after "Speech", since lower-case letters sort behind
    // capitals.
    EXPECT_EQ (categoryNames (browser), expected);
    EXPECT_EQ (PluginCatalogBrowser::getItemCategory (items[6]), "Uncategorized");

    // A category row filters by the category-list entry; "All" shows everything again.
    browser.getCategoryList().selectRow (1);
    // Row 1 is "User", the group that item 3 carries, although its category says "Factory".
    EXPECT_EQ (shownIds (browser, items), std::vector<juce::String> { "3" });
    // Row 6 is "Music". Items 1 and 6 appear in the order they were given, although item 6 has the
    // smaller order (2 against 5): here the order value places the category, not the item within
    // it.
    browser.getCategoryList().selectRow (6);
    EXPECT_EQ (shownIds (browser, items), (std::vector<juce::String> { "1", "6" }));

    // Refilling an open browser keeps the category by name although its row moved.
    auto more = items;
    // "Ads" at order -5 sorts between "User" (-1000) and "Uncategorized" (0), which pushes "Music"
    // from row 6 to row 7. Had the browser kept the row number, it would now stand on "Speech".
    more.push_back (makeItem ("8", "Jingle", "Ads", "", -5));
    browser.setItems (more, "6");
    EXPECT_EQ (browser.getCategories()[(size_t) browser.getCategoryList().getSelectedRow()].name, "Music");
    EXPECT_EQ (browser.getSelectedItemId(), "6");

    browser.getCategoryList().selectRow (0);
    // "All" counts the added item too, so eight rows are expected, not the seven of the first
    // list.
    EXPECT_EQ (browser.getFilteredRows().size(), more.size());
}

TEST_F (BrowserFixture, QueriesIgnoreCaseAndBlanksAndNeverSearchTheId)
{
    // The texts are chosen so that an id match would show up: "p7" is the id of the first item but
    // part of the second one's name, and "p9" stands in the third one's description. The second
    // item also has a group that replaces its category in the list, yet the query "speech" must
    // still find it by that category.
    const std::vector<Item> items {
        makeItem ("p7", "Broadcast", "Speech", "", 0, "Dense, LOUD", "For news"),
        makeItem ("p8", "Quiet p7 room", "Speech", "User"),
        makeItem ("p9", "Podcast", "Speech", "", 0, "", "Dialogue for p9 listeners"),
    };
    show (items);

    struct Case
    {
        const char* query;
        std::vector<juce::String> shown;
    };
    const Case cases[] {
        { "  loud ", { "p7" } },      // tags, other case, surrounding blanks
        { "BROAD", { "p7" } },        // name
        { "user", { "p8" } },         // group
        { "speech", { "p7", "p8", "p9" } },
        { "dialogue", { "p9" } },     // description
        { "p7", { "p8" } },           // only where the text also holds it, not by the id
        { "p9", { "p9" } },
        { "zzz", {} },
    };
    // The queries run one after another on the same open browser, so each result must depend on
    // the new text alone and not on the rows the previous query left.
    for (const auto& c : cases)
    {
        type (c.query);
        EXPECT_EQ (shownIds (browser, items), c.shown) << "query \"" << c.query << "\"";
    }
}

TEST_F (BrowserFixture, SelectionFallsBackToTheFirstRowAndNoResultsLeaveNothingToOpen)
{
    // The three names share the letter "a", while "gam" fits just the last, so a query can either
    // keep or drop the selected "b".
    const std::vector<Item> items { makeItem ("a", "Alpha", "X"), makeItem ("b", "Beta", "X"), makeItem ("c", "Gamma", "X") };
    show (items, "b");
    EXPECT_EQ (browser.getSelectedItemId(), "b");
    EXPECT_TRUE (browser.getOpenButton().isEnabled());

    // The selection survives filtering as long as its item is still shown, even though "a" is the
    // first row.
    type ("a"); // Alpha, Beta and Gamma all hold an "a"
    EXPECT_EQ (browser.getSelectedItemId(), "b");
    // "b" is filtered out here, so the selection moves to the first remaining row, which is "c".
    type ("gam");
    EXPECT_EQ (browser.getSelectedItemId(), "c");

    type ("nothing like it");
    EXPECT_EQ (browser.getSelectedItem(), nullptr);
    EXPECT_FALSE (browser.getOpenButton().isEnabled());
    // With nothing selected the call must do nothing at all: no id is reported, and the request to
    // close (true) is not carried out either.
    browser.openSelectedItem (true);
    EXPECT_TRUE (opened.empty());
    EXPECT_TRUE (browser.isVisible());
}

TEST_F (BrowserFixture, ArrowKeysMoveTheSelectionAndWrapOnlyWhenAsked)
{
    std::vector<Item> items;
    for (const auto* id : { "1", "2", "3", "4", "5" })
        items.push_back (makeItem (id, id, "X"));

    // Starting from "1" without wrapping, up stays at "1", down gives "2", and a move by 7 stops
    // at the last item, "5". With wrapping, up goes to "5", down returns to "1", and 7 steps from
    // index 0 end at 7 mod 5 = 2, which is "3".
    for (const bool wrap : { false, true })
    {
        PluginCatalogBrowser::Texts texts;
        texts.wrapSelection = wrap;
        show (items, "1", texts);
        auto& search = browser.getSearchField();
        // The arrow keys go to the search field, which passes them on to the list, so the user can
        // keep typing while moving. The key counts as handled even at the edge, where the
        // selection stays put.
        EXPECT_TRUE (search.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_EQ (browser.getSelectedItemId(), wrap ? "5" : "1") << "wrap " << wrap;
        EXPECT_TRUE (search.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
        EXPECT_EQ (browser.getSelectedItemId(), wrap ? "1" : "2") << "wrap " << wrap;
        browser.moveSelection (7);
        EXPECT_EQ (browser.getSelectedItemId(), wrap ? "3" : "5") << "wrap " << wrap;
    }
}

TEST_F (BrowserFixture, PanelLayout)
{
    const std::vector<Item> items { makeItem ("a", "Alpha", "X") };
    show (items);
    // The panel is centred: (1000 - 620) / 2 = 190 and (700 - 390) / 2 = 155.
    EXPECT_EQ (browser.getPanelBounds(), juce::Rectangle<int> (190, 155, 620, 390));
    // Content 8 px inside the panel: search field and close button on top, the button row at the
    // bottom, the footer above it and the two lists filling the rest.
    EXPECT_EQ (browser.getCloseButton().getBounds(), juce::Rectangle<int> (774, 163, 28, 26));
    // The content spans x from 198 to 802. The close button takes the last 28 px and a gap of 6 px
    // lies before it, so the field ends at 768.
    EXPECT_EQ (browser.getSearchField().getBounds(), juce::Rectangle<int> (198, 163, 570, 26));
    // Left edge and width are masked out of the comparison, which pins just the button's row; the
    // next check pins its right edge to the end of the content.
    EXPECT_EQ (browser.getOpenButton().getBounds().withX (0).withWidth (0), juce::Rectangle<int> (0, 511, 0, 26));
    EXPECT_EQ (browser.getOpenButton().getRight(), 802);
    // The lists start 8 px below the search row (163 + 26 + 8 = 197) and end at 443, which leaves
    // the space down to the button row at 511 for the footer. The category list ends at 352, and 8
    // px further on the item list takes the remaining width.
    EXPECT_EQ (browser.getCategoryList().getBounds(), juce::Rectangle<int> (198, 197, 154, 246));
    EXPECT_EQ (browser.getItemList().getBounds(), juce::Rectangle<int> (360, 197, 442, 246));

    // The preset browser's accessories: a header area left of the close button, a bottom strip.
    PluginCatalogBrowser::Texts texts;
    texts.headerAccessoryWidth = 92;
    texts.bottomAccessoryHeight = 26;
    texts.openOnSingleClick = true;
    show (items, {}, texts);
    // The accessory ends at 768, where the search field ended before. The field gives up its 92 px
    // and another gap of 6 px, so it shrinks from 570 to 472.
    EXPECT_EQ (browser.getHeaderAccessoryBounds(), juce::Rectangle<int> (676, 163, 92, 26));
    EXPECT_EQ (browser.getSearchField().getBounds(), juce::Rectangle<int> (198, 163, 472, 26));
    // The strip spans the full content width in the place of the button row. It has the same
    // height of 26 px, so the lists keep their size.
    EXPECT_EQ (browser.getBottomAccessoryBounds(), juce::Rectangle<int> (198, 511, 604, 26));
    EXPECT_EQ (browser.getItemList().getBounds(), juce::Rectangle<int> (360, 197, 442, 246));

    // An override places the panel; the content follows it.
    browser.setPanelOverrideBounds ({ 10, 20, 400, 300 });
    EXPECT_EQ (browser.getPanelBounds(), juce::Rectangle<int> (10, 20, 400, 300));
    // The 8 px margin also holds inside an override: 10 + 8 and 20 + 8.
    EXPECT_EQ (browser.getSearchField().getPosition(), juce::Point<int> (18, 28));
    // An empty rectangle withdraws the override, so the sizes below act on the panel the browser
    // places by itself.
    browser.setPanelOverrideBounds ({});

    // A width of 47 or a height of 40 is by itself too small for a panel, as is no size at all.
    // The panel bounds must then be empty, and laying out the children must still work.
    for (const auto size : { juce::Point<int> (47, 700), juce::Point<int> (1000, 40), juce::Point<int> (0, 0) })
    {
        browser.setSize (size.x, size.y);
        EXPECT_TRUE (browser.getPanelBounds().isEmpty()) << size.toString();
        for (auto* child : browser.getChildren())
            EXPECT_GE (child->getWidth() * child->getHeight(), 0);
    }
}

TEST_F (BrowserFixture, OpenButtonFollowsTheCallbackAndSingleClickOpening)
{
    const std::vector<Item> items { makeItem ("a", "Alpha", "X"), makeItem ("b", "Beta", "X") };
    show (items);
    EXPECT_TRUE (browser.getOpenButton().isVisible());

    PluginCatalogBrowser::Texts texts;
    texts.openOnSingleClick = true;
    show (items, {}, texts);
    // With single-click opening the button has no job, so it is hidden. It was visible after the
    // first show, which proves that showing again updates it.
    EXPECT_FALSE (browser.getOpenButton().isVisible());
    runLoop();

    // A click on the second row opens it and closes the browser.
    TestMouse mouse;
    auto& list = browser.getItemList();
    // Rows are 36 px high, so y = 54 is the middle of the second row, which covers 36 to 72.
    mouse.click (list, { 40.0f, 36.0f * 1.5f });
    EXPECT_EQ (opened, std::vector<juce::String> { "b" });
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (closedCount, 1);
}

TEST_F (BrowserFixture, KeysAndClicksThatClose)
{
    const std::vector<Item> items { makeItem ("a", "Alpha", "X") };
    show (items, "a");

    const juce::KeyPress shiftEscape (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
    // The browser itself reacts to plain escape; with Shift the key is reported as unhandled and
    // nothing closes.
    EXPECT_FALSE (browser.keyPressed (shiftEscape));
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (closedCount, 1);
    browser.close(); // already hidden: onClose is gone and not called again
    EXPECT_EQ (closedCount, 1);

    // In the search field the editor's own escape handling closes, also with Shift.
    show (items, "a");
    // JUCE's text editor posts its escape notification as a message, so the browser is still open
    // until the loop has run.
    browser.getSearchField().keyPressed (shiftEscape);
    runLoop();
    EXPECT_FALSE (browser.isVisible());

    show (items, "a");
    // Return opens the selected item and also closes the browser, which adds to the count checked
    // at the end.
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (opened, std::vector<juce::String> { "a" });

    // A click beside the panel closes; one inside it does not.
    show (items, "a");
    runLoop();
    TestMouse mouse;
    // The point lies within the panel (x 190 to 810, y 155 to 545) but below the lists, which end
    // at 443, so the click hits neither a row nor the backdrop.
    mouse.click (browser, { 400.0f, 470.0f });
    EXPECT_TRUE (browser.isVisible());
    mouse.pause();
    mouse.click (browser, { 20.0f, 20.0f });
    EXPECT_FALSE (browser.isVisible());
    // The four closes are plain escape, escape in the search field, return and the click beside
    // the panel. The extra close() on the hidden browser added none.
    EXPECT_EQ (closedCount, 4);
}

// Opening calls a copy of the callback after the browser dropped its own: a callback that
// shows the browser again gets a working browser with the new callbacks.
TEST_F (BrowserFixture, AnOpenCallbackMayShowTheBrowserAgain)
{
    const std::vector<Item> items { makeItem ("a", "Alpha", "X"), makeItem ("b", "Beta", "X") };
    int reopenedOpens = 0;
    browser.showCatalog ({}, items, "a",
                         [&] (const juce::String& id)
                         {
                             opened.push_back (id);
                             browser.showCatalog ({}, items, "b", [&] (const juce::String&) { ++reopenedOpens; }, nullptr,
                                                  nullptr, nullptr);
                         },
                         nullptr, nullptr, [this] { ++closedCount; });
    // The browser must hide itself before the callback runs. A close that came afterwards would
    // hide the browser the callback has just shown. The inner call passes no close callback, so
    // the count stays at the one from the first showing.
    browser.openSelectedItem (true);
    EXPECT_EQ (opened, std::vector<juce::String> { "a" });
    EXPECT_EQ (closedCount, 1);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getSelectedItemId(), "b");
    // False opens without closing. The second set of callbacks receives the call, and the browser
    // stays on screen.
    browser.openSelectedItem (false);
    EXPECT_EQ (reopenedOpens, 1);
    EXPECT_TRUE (browser.isVisible());
}

TEST_F (BrowserFixture, FooterActionAndManageButton)
{
    const std::vector<Item> items { makeItem ("a", "Alpha", "X"), makeItem ("b", "Beta", "X") };
    std::vector<juce::String> askedWith;
    // The lambda below reads this vector when it is called, so assigning new actions later changes
    // what the browser gets the next time it asks.
    std::vector<Action> actions { { "rename", "Rename", true, true, false, "" },
                                  { "export", "Export", true, true, false, "Export the preset" } };
    std::vector<std::pair<juce::String, juce::String>> ran;
    PluginCatalogBrowser::Texts texts;
    texts.footerActionId = "export";
    show (items, "b", texts,
          [&] (const juce::String& selected)
          {
              askedWith.push_back (selected);
              return actions;
          },
          [&] (const Action& action, const juce::String& selected) { ran.emplace_back (action.id, selected); });

    auto& footer = browser.getFooterActionButton();
    EXPECT_TRUE (footer.isVisible());
    EXPECT_EQ (footer.getButtonText(), "Export");
    EXPECT_EQ (footer.getTooltip(), "Export the preset");
    EXPECT_TRUE (footer.isEnabled());
    EXPECT_TRUE (browser.getManageButton().isVisible());
    EXPECT_EQ (askedWith.back(), "b");
    // The row holds open, footer action and "Manage..." from the right edge leftwards.
    EXPECT_LT (footer.getRight(), browser.getOpenButton().getX());
    EXPECT_LT (browser.getManageButton().getRight(), footer.getX());

    // Without a selection the actions that need one cannot run.
    type ("none");
    // The actions are asked for again when the selection goes away, so a caller can make them
    // depend on the selected id.
    EXPECT_EQ (askedWith.back(), "");
    EXPECT_FALSE (footer.isEnabled());
    EXPECT_FALSE (browser.getManageButton().isEnabled());
    // JUCE posts a triggered click as a message. Without the loop run, the empty list would prove
    // nothing about the disabled button.
    footer.triggerClick();
    runLoop();
    EXPECT_TRUE (ran.empty());

    // Clearing the query brings "b" back as the selection, not the first row "a". The browser
    // therefore remembers the chosen id while a query hides all rows.
    type ("");
    footer.triggerClick();
    runLoop();
    EXPECT_EQ (ran, (std::vector<std::pair<juce::String, juce::String>> { { "export", "b" } }));
    // Running an action closes the browser, just as opening an item with return does.
    EXPECT_FALSE (browser.isVisible());

    // Only the footer action left: no menu; an action list without it: no footer button.
    actions = { { "export", "Export", true, false, false, "" } };
    show (items, "a", texts, [&] (const juce::String&) { return actions; }, nullptr);
    EXPECT_FALSE (browser.getManageButton().isVisible());
    EXPECT_FALSE (footer.isEnabled()) << "no onAction to run it";
    actions = { { "rename", "Rename", true, false, false, "" } };
    // Asks for the actions again without another showing. "rename" is not the id named as footer
    // action, so it belongs to the manage menu and the footer button goes.
    browser.updateFooterActions();
    EXPECT_FALSE (footer.isVisible());
    EXPECT_TRUE (browser.getManageButton().isVisible());
}

TEST_F (BrowserFixture, HoverFollowsTheMouseOverTheItemListWhenTracked)
{
    const std::vector<Item> items { makeItem ("a", "Alpha", "X"), makeItem ("b", "Beta", "X"), makeItem ("c", "Gamma", "X") };
    // The same moves run with tracking on and off; off, the hovered row must stay at -1
    // throughout.
    for (const bool track : { true, false })
    {
        PluginCatalogBrowser::Texts texts;
        texts.trackHover = track;
        show (items, "a", texts);
        runLoop();
        TestMouse mouse;
        auto& list = browser.getItemList();
        // With rows of 36 px, y = 90 lies in row 2, while y = 126 further down is past the end of
        // three rows at 108.
        mouse.move (list, { 50.0f, 36.0f * 2.5f });
        EXPECT_EQ (browser.getHoveredRow(), track ? 2 : -1);
        mouse.move (list, { 50.0f, 36.0f * 3.5f }); // below the last row
        EXPECT_EQ (browser.getHoveredRow(), -1);
        mouse.move (list, { 50.0f, 10.0f });
        EXPECT_EQ (browser.getHoveredRow(), track ? 0 : -1);
        // The mouse comes straight from row 0, so this checks that leaving the list clears the
        // hovered row.
        mouse.move (browser, { 20.0f, 20.0f });
        EXPECT_EQ (browser.getHoveredRow(), -1);
    }
}

// The browser drawn in both themes, for review; the panel stands out from the dimmed backdrop,
// its rows carry text and every text is in an embedded face.
TEST (CatalogBrowserPicture, PanelRowsAndFooterDrawInBothThemes)
{
    for (const bool dark : { false, true })
    {
        GuiThemeFixture theme (dark);
        PluginCatalogBrowser browser;
        browser.setLookAndFeel (&theme.manager.getLookAndFeel (1));
        browser.setBounds (0, 0, 1000, 700);
        auto items = std::vector<Item> { makeItem ("1", "Broadcast R128", "Speech", "", 1, "news, -23 LUFS", "Levels speech for broadcast"),
                                         makeItem ("2", "Podcast", "Speech", "", 1, "voice"),
                                         makeItem ("3", "My mix", "Music", "User", -1000) };
        // The item marked as current differs from the selected "2", so both kinds of marking
        // appear in the same picture.
        items[0].current = true;
        PluginCatalogBrowser::Texts texts;
        texts.title = "Presets";
        browser.showCatalog (texts, items, "2", [] (const juce::String&) {}, nullptr, nullptr, nullptr);
        juce::Image image (juce::Image::ARGB, 1000, 700, true);
        // Draws into the image and also notes the typefaces used, which are checked below against
        // the embedded ones.
        FontRecordingRenderer renderer (image);
        {
            juce::Graphics g (renderer);
            browser.paintEntireComponent (g, true);
        }
        // Hint, rows and footer in the embedded UI face only (a face looked up on the machine
        // would be another family).
        const auto ui = familyOf (createMonospaceFont (13.0f)), icon = familyOf (createIconFont (13.0f));
        for (const auto& face : renderer.faces)
            EXPECT_TRUE (face.startsWith (ui) || face.startsWith (icon)) << face;
        writeTestPicture (image, "browser", dark ? "browser-dark.png" : "browser-light.png");

        // This pixel is far outside the panel, which starts at (190, 155), so it shows the
        // backdrop.
        const auto backdrop = image.getPixelAt (20, 20);
        const auto panel = browser.getPanelBounds();
        // 4 px from the edge is still within the 8 px margin around the content, so the pixel
        // shows the plain panel. The absolute difference lets the panel be lighter or darker than
        // the backdrop, as the theme requires.
        EXPECT_GT (std::abs (image.getPixelAt (panel.getX() + 4, panel.getCentreY()).getBrightness() - backdrop.getBrightness()), 0.05f);
        const auto rows = browser.getItemList().getBounds().withHeight (3 * 36);
        // Flat row fills yield a handful of colours, whereas the smoothed edges of text add many
        // shades. More than eight therefore means that text was drawn.
        std::set<juce::uint32> colours;
        for (int y = rows.getY(); y < rows.getBottom(); ++y)
            for (int x = rows.getX(); x < rows.getX() + 200; ++x)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 8u) << "text in the rows (dark " << dark << ")";
        // A JUCE component does not own its look and feel. This one belongs to the theme's
        // manager, so it is detached before both go out of scope.
        browser.setLookAndFeel (nullptr);
    }
}
}
