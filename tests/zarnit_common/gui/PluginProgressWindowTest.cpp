/*
 * Checks where a long job runs and how progress, status and cancelling travel between the job and
 * its window or sink. With a sink, or in a process started with "--test", there is no window and
 * the job stays on the calling thread. With a window, a timer presses Cancel while run() is busy,
 * and the job learns of it from the result of setProgress. In each of these cases run() returns
 * what the job returned.
 */
#include "zarnit_common/gui/PluginProgressWindow.h"

#include "support/CapturedLog.h"
#include "support/GuiTestEnvironment.h"
#include "support/TestChildProcess.h"

#include <gtest/gtest.h>

#include <thread>

// With a sink the job runs on the calling thread and reports to the sink only.
TEST (PluginProgressWindowTest, SinkRunsTheJobInPlace)
{
    std::vector<double> fractions;
    juce::StringArray statuses;
    bool cancelled = false;
    // The three callbacks are, in order, the question whether to stop, the progress and the status
    // text. They hold references to the locals above, which therefore must outlive the sink.
    PluginProgressSink sink { [&] { return cancelled; }, [&] (double f) { fractions.push_back (f); },
                              [&] (const juce::String& s) { statuses.add (s); } };
    PluginProgressWindow progress ("saving audio file ...", &sink);
    EXPECT_FALSE (progress.hasWindow());

    const auto caller = std::this_thread::get_id();
    EXPECT_TRUE (progress.run ([&] {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        progress.setStatusMessage ("writing ...");
        // The second report is made only if the first returned true, so two stored fractions also
        // prove that both calls allowed the job to go on.
        return progress.setProgress (0.25) && progress.setProgress (0.5);
    }));
    EXPECT_EQ (fractions, (std::vector<double> { 0.25, 0.5 }));
    EXPECT_EQ (statuses, juce::StringArray ("writing ..."));

    // A cancelled sink stops the job: nothing more is stored and the job's false is the result.
    cancelled = true;
    EXPECT_FALSE (progress.run ([&] { return progress.setProgress (0.75); }));
    EXPECT_EQ (fractions.size(), 2u);
    // The callback form takes a float and gives the same answer to stop.
    EXPECT_FALSE (progress.progressCallback() (0.9f));
}

TEST (PluginProgressWindowTest, EmptySinkCallbackThrows)
{
    // A default sink holds empty std::function objects. Calling one throws, and the exception has
    // to reach the caller rather than be swallowed.
    PluginProgressSink sink;
    PluginProgressWindow progress ("loading audio source ...", &sink);
    EXPECT_THROW (progress.setProgress (0.5), std::bad_function_call);
    EXPECT_THROW (progress.setStatusMessage ("x"), std::bad_function_call);
}

// Run as a child with "--test": no window; the job runs on the calling thread.
TEST (PluginProgressWindowTest, TestFlagChild)
{
    // In an ordinary run the flag is missing and a window would open, so the body makes sense only
    // in the child.
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as the child of TestFlagRunsTheJobOnTheCallingThread";
    PluginProgressWindow progress ("loading audio source ...");
    EXPECT_FALSE (progress.hasWindow());
    EXPECT_EQ (progress.getAlertWindow(), nullptr);
    const auto caller = std::this_thread::get_id();
    EXPECT_TRUE (progress.run ([&] {
        progress.setStatusMessage ("reading ...");
        return std::this_thread::get_id() == caller && progress.setProgress (0.5);
    }));
}

TEST (PluginProgressWindowTest, TestFlagRunsTheJobOnTheCallingThread)
{
    if (isTestChildProcess())
        GTEST_SKIP();
    // The filter names just the one test, so the child does not start further children. A failed
    // expectation there shows up here as an exit code other than 0, with the child's output as the
    // message.
    const auto child = runTestChild ({ "test_common_gui", "--test", "--gtest_filter=PluginProgressWindowTest.TestFlagChild" });
    EXPECT_EQ (child.exitCode, 0) << child.output;
}

// Looks only at direct children of the alert and compares the visible text. Returns null if no
// such button exists.
juce::Button* findCancelButton (juce::AlertWindow& alert)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Cancel")
            return button;
    return nullptr;
}

// Presses Cancel once the window is up.
void pressCancelSoon (PluginProgressWindow& progress)
{
    // Must be called before run(), which blocks the test until the job ends. The callback fires on
    // the message thread and holds a reference to the window object, so the job has to last longer
    // than the 200 ms.
    juce::Timer::callAfterDelay (200, [&progress] {
        if (auto* alert = progress.getAlertWindow())
            if (auto* cancel = findCancelButton (*alert))
                cancel->triggerClick();
    });
}

TEST (PluginProgressWindowTest, CancelStopsAJobThatAsksAndWaitsForOneThatDoesNot)
{
    if (isTestChildProcess())
        GTEST_SKIP();
    {
        PluginProgressWindow progress ("optimizing audio file ...");
        ASSERT_TRUE (progress.hasWindow());
        ASSERT_NE (findCancelButton (*progress.getAlertWindow()), nullptr);
        std::atomic<bool> stopSeen { false };
        pressCancelSoon (progress);
        EXPECT_FALSE (progress.run ([&] {
            // Without a cancel the job would take at least 2000 x 5 ms = 10 seconds and return
            // true, which fails the test instead of hanging it.
            for (int i = 0; i < 2000; ++i)
                if (! progress.setProgress (0.001 * i))
                {
                    stopSeen = true;
                    return false;
                }
                else
                    juce::Thread::sleep (5);
            return true;
        }));
        EXPECT_TRUE (stopSeen.load());
    }

    // A job that goes on for longer than the cancel wait is waited for, never killed.
    PluginProgressWindow::setCancelWaitForTests (50);
    {
        CapturedLog log;
        PluginProgressWindow progress ("saving audio file ...");
        std::atomic<bool> finished { false };
        bool showingAfterCancel = false;
        pressCancelSoon (progress);
        // The job's own true is the result, even though Cancel was pressed on the way.
        EXPECT_TRUE (progress.run ([&] {
            while (progress.setProgress (0.5))
                juce::Thread::sleep (5);
            // The job ignores the cancel for 400 ms, eight times the wait of 50 ms set above, so
            // the message about a job that has not stopped must be logged.
            juce::Thread::sleep (400);
            // The job is not on the message thread, so it needs this lock before it may touch a
            // component.
            const juce::MessageManagerLock lock;
            showingAfterCancel = progress.getAlertWindow()->isVisible();
            finished = true;
            return true;
        }));
        EXPECT_TRUE (finished.load());
        EXPECT_TRUE (showingAfterCancel) << "the window stays up while the job stops";
        EXPECT_TRUE (log.contains ("has not stopped yet"));
    }
    // The wait is a static setting and would otherwise stay at 50 ms for later tests in the same
    // process.
    PluginProgressWindow::setCancelWaitForTests (10000);
}
