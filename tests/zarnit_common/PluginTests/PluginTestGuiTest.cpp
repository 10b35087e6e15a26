#include "RunnerTestSupport.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/PluginTests/PluginTestGui.h"

#include "support/JuceMessageThread.h"
#include "support/TestChildProcess.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
void dispatchMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Lets a case wait until the test opens it.
class Gate
{
public:
    void open()
    {
        const std::scoped_lock lock (mutex);
        isOpen = true;
        condition.notify_all();
    }

    void wait()
    {
        std::unique_lock lock (mutex);
        condition.wait (lock, [this] { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool isOpen = false;
};

void waitUntilFinished (PluginTests& runner)
{
    while (! runner.hasFinished())
        dispatchMessages (5);
    dispatchMessages();
}

juce::Colour statusPixel (PluginTestGuiStandard& view, int displayRow)
{
    auto& table = view.getTable();
    const auto cell = table.getCellPosition (3, displayRow, true);
    const auto image = table.createComponentSnapshot (table.getLocalBounds());
    // Scan the cell's text for its most saturated pixel: the status colour.
    juce::Colour strongest;
    for (int x = cell.getX() + 2; x < cell.getRight() - 2; ++x)
        for (int y = cell.getY(); y < cell.getBottom(); ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getSaturation() * pixel.getBrightness() > strongest.getSaturation() * strongest.getBrightness())
                strongest = pixel;
        }
    return strongest;
}
}

TEST (PluginTestGuiTest, RowsEndGreenOnSuccessAndRedOnFailure)
{
    ScratchFolder folder;
    PluginTestGui gui (runnerOptions ({ "--test-junit-path=" + folder.path ("r.xml") }));
    auto& view = gui.getRunner();

    view.queueTest ("G", "passes", [] {});
    view.queueTest ("G", "fails", [] { throw std::runtime_error ("no"); });
    view.setTestsQueued();
    waitUntilFinished (view);

    ASSERT_EQ (view.getNumRows(), 2);
    EXPECT_EQ (view.getDisplayedRow (0).status, "Success");
    EXPECT_EQ (view.getDisplayedRow (1).status, "Failure");
    EXPECT_FALSE (view.isRefreshPending());

    const auto green = statusPixel (view, 0);
    const auto red = statusPixel (view, 1);
    EXPECT_GT (green.getGreen(), 200) << green.toDisplayString (true);
    EXPECT_LT (green.getRed(), 80) << green.toDisplayString (true);
    EXPECT_GT (red.getRed(), 200) << red.toDisplayString (true);
    EXPECT_LT (red.getGreen(), 80) << red.toDisplayString (true);
}

TEST (PluginTestGuiTest, SortingMidRunKeepsEachStatusWithItsCase)
{
    ScratchFolder folder;
    PluginTestGui gui (runnerOptions ({ "--test-junit-path=" + folder.path ("r.xml"), "--test-thread-count=2" }));
    auto& view = gui.getRunner();

    Gate gate;
    view.queueTest ("G", "b runs long and fails", [&gate] { gate.wait(); throw std::runtime_error ("late"); });
    view.queueTest ("G", "a also waits", [&gate] { gate.wait(); });
    view.queueTest ("G", "c queued behind", [] {});
    dispatchMessages();

    // By name: "a" first, then "b", then "c", while the first two still run.
    view.sortOrderChanged (2, true);
    EXPECT_EQ (view.getDisplayedRow (0).name, "a also waits");
    EXPECT_EQ (view.getDisplayedRow (1).name, "b runs long and fails");

    gate.open();
    view.setTestsQueued();
    waitUntilFinished (view);

    EXPECT_EQ (view.getDisplayedRow (0).status, "Success");
    EXPECT_EQ (view.getDisplayedRow (1).status, "Failure");
    EXPECT_EQ (view.getDisplayedRow (2).name, "c queued behind");
    EXPECT_EQ (view.getDisplayedRow (2).status, "Success");

    // Column 0 is "no sort column" and changes nothing.
    view.sortOrderChanged (0, true);
    EXPECT_EQ (view.getDisplayedRow (0).name, "a also waits");
}

TEST (PluginTestGuiTest, EmptyTableAutoSizesToTheMinimum)
{
    PluginTestGuiStandard view (runnerOptions ({}));
    for (int column : { 1, 2, 3, 7 })
        EXPECT_EQ (view.getColumnAutoSizeWidth (column), 58);
}

// Runs in a child process: the auto-close run stops the message loop for good.
TEST (PluginTestGuiChild, ClosingDuringARunReturns)
{
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as the child of ClosingTheWindowDuringARunReturns";

    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");
    struct Case
    {
        // How long the message thread stays away from its loop before it closes the table.
        int busyMs;
        int caseMs;
    };
    // The case still runs when the window closes; or it ended while the message thread was
    // busy, and its completion step already waits for the message thread.
    for (const Case c : { Case { 50, 400 }, Case { 300, 20 } })
    {
        auto gui = std::make_unique<PluginTestGui> (runnerOptions ({ "--test-junit-path=" + junit, "--test-auto-close" }));
        gui->getRunner().queueTest ("G", "long", [c] { std::this_thread::sleep_for (std::chrono::milliseconds (c.caseMs)); });
        gui->getRunner().setTestsQueued();
        std::this_thread::sleep_for (std::chrono::milliseconds (c.busyMs));
        gui.reset();

        const auto lines = readLines (junit + ".log");
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.back().rfind ("TEST SUMMARY tests=1 failures=0", 0), 0u) << c.busyMs;
    }
}

// A case that waits for the message thread while that thread closes the table, the processor
// state case's synchronisation for one, still gets its call run; the cases behind it run too.
TEST (PluginTestGuiTest, ClosingWhileACaseWaitsForTheMessageThreadReturns)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");
    std::atomic<bool> calling { false };
    std::atomic<bool> ranOnMessageThread { false };
    {
        PluginTestGui gui (runnerOptions ({ "--test-junit-path=" + junit, "--test-thread-count=1" }));
        auto& runner = gui.getRunner();
        runner.queueTest ("G", "waits for the message thread", [&]
        {
            calling = true;
            runOnMessageThreadAndWait ([&] { ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
        });
        runner.queueTest ("G", "queued behind", [] {});
        runner.setTestsQueued();
        while (! calling)
            std::this_thread::yield();
        // The call is posted by now or about to be; the loop that would run it does not turn.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    EXPECT_TRUE (ranOnMessageThread);
    const auto lines = readLines (junit + ".log");
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines.back().rfind ("TEST SUMMARY tests=2 failures=0", 0), 0u) << lines.back();
}

TEST (PluginTestGuiTest, ClosingTheWindowDuringARunReturns)
{
    const auto result = runTestChild ({ "child", "--gtest_filter=PluginTestGuiChild.ClosingDuringARunReturns" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
}
