/*
 * Drives the editor's update page end to end: it opens the page, points the table's checker
 * factory at a loopback server, clicks the check button and reads the rows that arrive. The
 * factory is a static hook of the table class, so it has to be set before the click and cleared
 * after each test. One test then relays out, sorts and switches pages, comparing the table's
 * address to prove that the page keeps a single table object throughout.
 */
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/update/LoudnessUpdateTable.h"
#include "zarnit_loudness/update/LoudnessUpdateChecker.h"

#include "support/LoopbackHttpServer.h"
#include "support/LoopbackUpdateChecker.h"
#include "support/display/TestScreenGrab.h"
#include "zarnit_loudness/pages/PagesFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct UpdatePageTest : PagesFixture
{
    // Keeps HTTP clients that honour no_proxy from sending loopback requests through a proxy set
    // in the environment; the last argument 1 overwrites an existing value.
    void SetUp() override { setenv ("no_proxy", "127.0.0.1", 1); }

    void TearDown() override
    {
        // The hook is static and would otherwise carry this test's server address into the next
        // test.
        LoudnessUpdateTable::checkerFactoryForTests = nullptr;
        PagesFixture::TearDown();
    }

    void showUpdatePage()
    {
        openPages();
        surface().mainTabIndex = LoudnessGuiStandard::tabUpdate;
        surface().updateLayout();
        runLoop();
    }

    // The server is a local, so it answers only until this method returns; the loop at the end has
    // to run long enough for the whole check.
    void check (const std::string& body)
    {
        LoopbackHttpServer server ({ LoopbackHttpServer::json (body) });
        const auto address = server.getAddress ("/update/latest.json");
        LoudnessUpdateTable::checkerFactoryForTests = [address] (LoudnessInterfaceManager& hub)
        { return std::make_unique<LoopbackUpdateChecker> (hub, address); };
        auto* button = surface().getButton ("Check for updates ..", "");
        ASSERT_TRUE (button->isShowing());
        // triggerClick only posts the click, so nothing happens until the message loop runs.
        button->triggerClick();
        runLoop (300);
    }
};

// Compared as text, 6.1.10 sorts before 6.1.9 because '1' is less than '9'; compared by number it
// comes last, at row 1 of the ascending sort.
const char* const feed = R"({"projects":[{"name":"Corvalen","version":"6.1.10","download":"https://example.invalid/c"},
                                       {"name":"Other","version":"6.1.9","download":"https://example.invalid/o"}]})";
} // namespace

TEST_F (UpdatePageTest, OneTableKeepsItsRowsAndSortThroughRelayoutsAndChecks)
{
    showUpdatePage();
    EXPECT_EQ (surface().currentPageId, (int) LoudnessGuiTab::pageUpdate);
    auto* table = surface().updateTable.get();
    ASSERT_NE (table, nullptr);
    EXPECT_TRUE (table->isShowing());
    EXPECT_TRUE (table->getRows().empty()) << "empty before any check";

    check (feed);
    ASSERT_EQ (table->getRows().size(), 2u);
    table->getHeader().setSortColumnId (LoudnessUpdateTable::latestVersionColumn, true);
    runLoop();
    EXPECT_EQ (table->getRows()[1].version, "6.1.10");

    for (int pass = 0; pass < 3; ++pass)
    {
        surface().updateLayout();
        surface().handleCommandMessage (0);
        runLoop();
    }
    EXPECT_EQ (surface().updateTable.get(), table) << "one table";
    EXPECT_EQ (table->getRows().size(), 2u);
    EXPECT_EQ (table->getHeader().getSortColumnId(), (int) LoudnessUpdateTable::latestVersionColumn);
    EXPECT_TRUE (table->isShowing());

    // The page's picture with a filled table.
    const juce::File output (ZARNIT_TEST_OUTPUT_DIR);
    output.createDirectory();
    EXPECT_TRUE (writePng (grabScreen(), output.getChildFile ("update-page.png")));

    // Another page hides the table; coming back shows the same one.
    surface().mainTabIndex = LoudnessGuiStandard::tabLeveling;
    surface().updateLayout();
    runLoop();
    // Either way of hiding passes: the table is invisible, or it lies wholly outside the surface.
    EXPECT_FALSE (table->isShowing() && surface().getLocalBounds().intersects (table->getBounds()));
    surface().mainTabIndex = LoudnessGuiStandard::tabUpdate;
    surface().updateLayout();
    EXPECT_EQ (surface().updateTable.get(), table);
    EXPECT_TRUE (surface().getLocalBounds().contains (table->getBounds()));
}
