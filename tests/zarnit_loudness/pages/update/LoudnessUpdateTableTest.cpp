/*
 * Tests the update table on its own, placed in a real editor window but filled by calling its
 * check directly instead of through the page's button. Each check sets the static checker factory
 * to a loopback address, runs, and leaves rows that the tests read straight afterwards. Cell
 * components and header clicks need the message loop as well, hence the settle calls before links
 * are looked up or sort results are read. Link tests put a recording stub in place of xdg-open, so
 * a click can be compared with the exact argument that was launched.
 */
#include "zarnit_loudness/pages/update/LoudnessUpdateTable.h"

#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/update/LoudnessUpdateChecker.h"

#include "support/GuiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackUpdateChecker.h"
#include "support/RecordingProgramStub.h"
#include "support/TemporaryHome.h"
#include "support/display/TestMouse.h"
#include "support/display/TestScreenGrab.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Builds the reply body from the same row type the table returns, so a test can compare its input
// with getRows() directly. The raw DynamicObject pointers are reference counted: the juce::var
// made from each one takes over its lifetime.
std::string feedOf (const std::vector<UpdateFeedRow>& rows)
{
    juce::Array<juce::var> projects;
    for (const auto& row : rows)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", row.name);
        object->setProperty ("version", row.version);
        object->setProperty ("download", row.download);
        projects.add (juce::var (object));
    }
    auto* feed = new juce::DynamicObject();
    feed->setProperty ("projects", projects);
    return juce::JSON::toString (juce::var (feed)).toStdString();
}

// The versions are in neither ascending order: the feed gives 6.1.10, 6.1.9, 2.0, a text sort
// would give 2.0, 6.1.10, 6.1.9, and a numeric sort gives 2.0, 6.1.9, 6.1.10. A sorted table can
// therefore be told from an unsorted or a textually sorted one.
const std::vector<UpdateFeedRow> feedRows {
    { "Corvalen", "6.1.10", "https://example.invalid/corvalen" },
    { "Other Tool", "6.1.9", "https://example.invalid/other" },
    { "Third", "2.0", "https://example.invalid/third" },
};

class UpdateTableTest : public ::testing::Test
{
protected:
    // The table takes its look-and-feel manager from the editor, so the editor has to exist first.
    // The editor then goes on the desktop, because components count as showing, and can be
    // clicked, only within a window.
    void SetUp() override
    {
        setenv ("no_proxy", "127.0.0.1", 1);
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        table.setLookAndFeelManager (editor->getLookAndFeelManager());
        table.setBounds (0, 0, 980, 200);
        editor->addAndMakeVisible (table);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // addAndMakeVisible does not take ownership: the table is a member of the fixture and is
    // detached here while both it and the editor are still alive.
    void TearDown() override
    {
        LoudnessUpdateTable::checkerFactoryForTests = nullptr;
        editor->removeChildComponent (&table);
    }

    // One check against a server that gives these replies.
    void check (std::vector<LoopbackHttpServer::Reply> replies, int totalTimeMs = 5000)
    {
        // Being a local, the server lives exactly as long as the check that uses it.
        LoopbackHttpServer server (std::move (replies));
        checkAt (server.getAddress ("/update/latest.json"), totalTimeMs);
    }

    // Split from check() so that a test can name an address where no server listens. The lambda
    // copies both values, since it stays installed after this call returns.
    void checkAt (const std::string& address, int totalTimeMs = 5000)
    {
        LoudnessUpdateTable::checkerFactoryForTests = [address, totalTimeMs] (LoudnessInterfaceManager& hub)
        { return std::make_unique<LoopbackUpdateChecker> (hub, address, totalTimeMs); };
        table.runUpdateCheck (*editor);
    }

    // The texts come in the order shown on screen, so they change with the header's sort.
    std::vector<juce::String> column (int columnId) const
    {
        std::vector<juce::String> texts;
        for (int row = 0; row < (int) table.getRows().size(); ++row)
            texts.push_back (table.getCellText (row, columnId));
        return texts;
    }

    // The download cell's link button; null when the cell shows plain text.
    juce::HyperlinkButton* linkAt (int row) const
    {
        // The cast also yields null for a cell that has no component at all.
        return dynamic_cast<juce::HyperlinkButton*> (table.getCellComponent (LoudnessUpdateTable::downloadColumn, row));
    }

    // Gives queued messages, such as asynchronous clicks and table updates, 50 ms to be handled.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the processor starts and goes away last.
    TemporaryHome home;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessUpdateTable table;
};
} // namespace

TEST_F (UpdateTableTest, ChecksFillTheTableOrShowTheOneFailureRow)
{
    EXPECT_TRUE (table.getRows().empty());

    // A failed check is shown as an ordinary row whose download is the home page from the
    // settings, so it can be compared like a feed row.
    const auto homePage = LoudnessGlobalSettings::getInstance().get().makerHomePage;
    const std::vector<UpdateFeedRow> failureRow { { "update check failed", "-", homePage } };

    check ({ LoopbackHttpServer::json (feedOf (feedRows)) });
    EXPECT_EQ (table.getRows(), feedRows) << "feed order";
    // Only the first product has a known current version; the others show a dash.
    EXPECT_EQ (column (LoudnessUpdateTable::currentVersionColumn), (std::vector<juce::String> { "6.1.6", "-", "-" }));

    // An empty list is a valid answer and must not be taken for a failure: no row appears, not
    // even the failure row.
    check ({ LoopbackHttpServer::json (R"({"projects":[]})") });
    EXPECT_TRUE (table.getRows().empty()) << "an empty product list empties the table";

    // All of these replies arrive properly over HTTP; what fails is the content, at successively
    // deeper points: the JSON itself, the missing "projects" key, and the type of its value.
    const struct
    {
        const char* what;
        std::vector<LoopbackHttpServer::Reply> replies;
    } failures[] = {
        { "invalid data", { LoopbackHttpServer::json ("<html>busy</html>") } },
        { "no product list", { LoopbackHttpServer::json (R"({"products":[]})") } },
        { "projects not an array", { LoopbackHttpServer::json (R"({"projects":"none"})") } },
    };
    for (const auto& failure : failures)
    {
        check (failure.replies);
        EXPECT_EQ (table.getRows(), failureRow) << failure.what;
    }

    // No server is started here, so this covers a connection that fails before there is any reply.
    checkAt ("http://127.0.0.1:" + std::to_string (LoopbackHttpServer::findClosedPort()) + "/update/latest.json");
    EXPECT_EQ (table.getRows(), failureRow) << "closed port";
    // The rows are there at once, but the cell's link component is looked up only after the
    // message loop has run.
    settle();
    EXPECT_NE (linkAt (0), nullptr) << "the home page is a link";
}

TEST_F (UpdateTableTest, AServerThatTricklesEndsTheCheckAtItsBoundWithTheFailureRow)
{
    // Padded so that the whole body would take two minutes: a check that ends in well under half
    // of that stopped at its bound, however slowly an instrumented build runs.
    auto reply = LoopbackHttpServer::json (feedOf (feedRows) + std::string (2400, ' '));
    // The padding alone takes 2400 x 50 = 120000 ms, so the limit below is over 60 s against a
    // bound of 1500 ms. Trailing spaces are valid JSON, which leaves the time bound as the reason
    // for the failure row.
    reply.trickleIntervalMs = 50;
    const auto wholeBodyMs = (uint32_t) (reply.body.size() * (size_t) reply.trickleIntervalMs);
    const auto start = juce::Time::getMillisecondCounter();
    check ({ reply }, 1500);
    // Both times are unsigned, so the difference stays right even if the counter wraps in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, wholeBodyMs / 2);
    ASSERT_EQ (table.getRows().size(), 1u);
    EXPECT_EQ (table.getRows()[0].name, "update check failed");
}

TEST_F (UpdateTableTest, SortingByHeaderIsNaturalBothWaysAndLinksFollowTheirRows)
{
    // Has to be in place before the first click, so that links launch the stub and not the
    // desktop's browser.
    RecordingProgramStub opener ("xdg-open");
    check ({ LoopbackHttpServer::json (feedOf (feedRows)) });
    settle();

    TestMouse mouse;
    auto& header = table.getHeader();
    // getColumnPosition wants an index, not an id; the true counts visible columns only, as the
    // header lays them out.
    const auto latestHeader = header.getColumnPosition (header.getIndexOfColumnId (LoudnessUpdateTable::latestVersionColumn, true));
    mouse.click (header, latestHeader.getCentre().toFloat());
    settle();
    ASSERT_EQ (header.getSortColumnId(), (int) LoudnessUpdateTable::latestVersionColumn);
    EXPECT_TRUE (header.isSortedForwards());
    EXPECT_EQ (column (LoudnessUpdateTable::latestVersionColumn), (std::vector<juce::String> { "2.0", "6.1.9", "6.1.10" }));

    mouse.pause();
    // A second click on the column that is already sorted reverses its direction.
    mouse.click (header, latestHeader.getCentre().toFloat());
    settle();
    EXPECT_FALSE (header.isSortedForwards());
    EXPECT_EQ (column (LoudnessUpdateTable::latestVersionColumn), (std::vector<juce::String> { "6.1.10", "6.1.9", "2.0" }));

    // Each link, clicked where it is drawn, opens its own row's address.
    for (int row = 0; row < 3; ++row)
    {
        auto* link = linkAt (row);
        ASSERT_NE (link, nullptr) << row;
        mouse.pause();
        mouse.click (*link, link->getLocalBounds().getCentre().toFloat());
        settle();
    }
    // Launched programs run on their own, so the test waits for their records to arrive.
    const auto calls = opener.waitForCalls (3, 10000);
    ASSERT_EQ (calls.size(), 3u);
    // getRows() follows the current sort, so with the descending order call 0 must carry the
    // address of 6.1.10. A link still bound to its row in another order would show up here.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (calls[(size_t) row], juce::StringArray (table.getRows()[(size_t) row].download)) << row;

    // A new check keeps the header's sort.
    check ({ LoopbackHttpServer::json (feedOf (feedRows)) });
    EXPECT_EQ (header.getSortColumnId(), (int) LoudnessUpdateTable::latestVersionColumn);
    EXPECT_EQ (column (LoudnessUpdateTable::latestVersionColumn), (std::vector<juce::String> { "6.1.10", "6.1.9", "2.0" }));
}

TEST_F (UpdateTableTest, OnlyWellFormedHttpsDownloadsBecomeLinks)
{
    RecordingProgramStub opener ("xdg-open");
    // The first three rows differ from an accepted download by scheme alone. The fourth is https
    // but full of shell syntax, so it has to become a link and reach the opener as one unchanged
    // argument.
    const std::vector<UpdateFeedRow> rows {
        { "Plain path", "1", "/usr/bin/xterm" },
        { "File", "1", "file:///etc/passwd" },
        { "Plain http", "1", "http://example.invalid/x" },
        { "Shell text", "1", "https://example.invalid/a;b=$(touch${IFS}pwned)" },
    };
    check ({ LoopbackHttpServer::json (feedOf (rows)) });
    settle();

    TestMouse mouse;
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ (linkAt (row), nullptr) << rows[(size_t) row].download;
        EXPECT_EQ (table.getCellText (row, LoudnessUpdateTable::downloadColumn), rows[(size_t) row].download);
        // A click on the unlinked text does nothing but select the row.
        const auto cell = table.getCellPosition (LoudnessUpdateTable::downloadColumn, row, true);
        mouse.pause();
        mouse.click (table, cell.getCentre().toFloat());
        settle();
    }

    auto* link = linkAt (3);
    ASSERT_NE (link, nullptr);
    mouse.pause();
    mouse.click (*link, link->getLocalBounds().getCentre().toFloat());
    // The clicks on the first three rows came earlier, so a launch from any of them would be
    // recorded too and raise the count above one.
    const auto calls = opener.waitForCalls (1, 10000);
    ASSERT_EQ (calls.size(), 1u) << "only the https row launches";
    EXPECT_EQ (calls[0], juce::StringArray (rows[3].download));
    // A shell would expand ${IFS} to a separator and run "touch pwned", leaving this file in the
    // working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (UpdateTableTest, RowsTintOddRowsAndPictureOfAFilledTable)
{
    check ({ LoopbackHttpServer::json (feedOf (feedRows)) });
    settle();
    // The snapshot has the table's own coordinates, so row 0 starts below the header and not at y
    // = 0.
    const auto image = table.createComponentSnapshot (table.getLocalBounds());
    const juce::File output (ZARNIT_TEST_OUTPUT_DIR);
    output.createDirectory();
    EXPECT_TRUE (writePng (image, output.getChildFile ("update-table.png")));

    const int rowHeight = table.getRowHeight();
    const int headerHeight = table.getHeader().getHeight();
    const auto* manager = editor->getLookAndFeelManager();
    ASSERT_NE (manager, nullptr);
    // The expected tint is the normal colour moved 10 % of the way towards the output colour.
    const auto tint = manager->getEffectiveColour (THEME_COLOUR_NORMAL).interpolatedWith (manager->getEffectiveColour (THEME_COLOUR_OUTPUT), 0.1f);
    // A pixel in the product column right of its text.
    const auto pixelOfRow = [&] (int row) { return image.getPixelAt (230, headerHeight + row * rowHeight + rowHeight / 2); };
    // Rows count from 0, so row 1 is the odd one of the three. Comparing strings makes a mismatch
    // print both colours.
    EXPECT_EQ (pixelOfRow (1).toString(), tint.toString());
    EXPECT_NE (pixelOfRow (0).toString(), tint.toString());
    EXPECT_NE (pixelOfRow (2).toString(), tint.toString());
}
