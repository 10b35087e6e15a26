#include "RunnerTestSupport.h"

#include "zarnit_common/PluginTests/PluginTestsCrash.h"
#include "zarnit_common/PluginTests/PluginTestsReport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The child process of a death test runs the statement and must die in it; a child that
// survives ends with status 0 so that the expectation fails.
[[noreturn]] void waitForTheCrash()
{
    std::this_thread::sleep_for (std::chrono::seconds (30));
    _exit (0);
}

// The signal ends the process. Under AddressSanitizer the handler passes the signal on to the
// sanitizer's own, which reports it and exits with a failure status instead.
struct DiesOf
{
    int signalNumber;

    bool operator() (int status) const
    {
        if (WIFSIGNALED (status))
            return WTERMSIG (status) == signalNumber;
#if defined(__SANITIZE_ADDRESS__)
        return WIFEXITED (status) && WEXITSTATUS (status) != 0;
#else
        return false;
#endif
    }
};
}

TEST (PluginTestsCrashTest, PathsThatDoNotFitAreLeftEmpty)
{
    char buffer[PluginTestsCrashState::pathCapacity];
    copyCrashPath (buffer, std::string (4095, 'a'));
    EXPECT_EQ (std::string (buffer).size(), 4095u);
    copyCrashPath (buffer, std::string (4096, 'a'));
    EXPECT_STREQ (buffer, "");
}

TEST (PluginTestsCrashTest, ThreadRecordIsCutToItsCapacityAndCleared)
{
    prepareThreadCrashInfo (std::string (2000, 'x'), std::string (9000, 'y'));
    const auto& info = getThreadCrashInfo();
    EXPECT_TRUE (info.active);
    EXPECT_EQ (info.crashLineLength, 1023u);
    EXPECT_EQ (info.crashReportLength, 8191u);
    EXPECT_EQ (info.crashLine[1023], 0);

    clearThreadCrashInfo();
    EXPECT_FALSE (info.active);
    EXPECT_EQ (info.crashLineLength, 0u);
    EXPECT_EQ (info.crashReportLength, 0u);
}

TEST (PluginTestsCrashDeathTest, CrashInACaseIsReportedForThatCase)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");

    EXPECT_EXIT (
        {
            CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit, "--test-thread-count=2" }));
            runner.queueTest ("Crash group", "passes first", [] {});
            runner.queueTest ("Crash group", "Segfault case", []
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                std::raise (SIGSEGV);
            });
            runner.setTestsQueued();
            waitForTheCrash();
        },
        DiesOf { SIGSEGV }, "");

    const auto lines = readLines (junit + ".log");
    ASSERT_FALSE (lines.empty());
    const auto& last = lines.back();
    EXPECT_EQ (last.rfind ("TEST CRASH   [thread=0x", 0), 0u) << last;
    EXPECT_EQ (last.substr (last.find (']')), "] Crash group :: Segfault case");
    // The crash line names the thread that started the case.
    const auto tag = last.substr (13, last.find (']') - 12);
    EXPECT_NE (std::find (lines.begin(), lines.end(), "TEST START   " + tag + " Crash group :: Segfault case"), lines.end());

    EXPECT_EQ (readWholeFile (junit), buildCrashReport ("Zarnit Corvalen v6.1.6", "Crash group", "Segfault case"));
}

TEST (PluginTestsCrashDeathTest, CrashOutsideACaseIsUnattributed)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");

    EXPECT_EXIT (
        {
            CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit }));
            runner.queueTest ("G", "passes", [] {});
            runner.runToEnd();
            // The pool thread's record was cleared when its case ended; this thread never had one.
            std::raise (SIGABRT);
            waitForTheCrash();
        },
        DiesOf { SIGABRT }, "");

    const auto lines = readLines (junit + ".log");
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines.back(), "TEST CRASH   [unattributed]");
    // The report of the finished run stays as it was written.
    EXPECT_NE (readWholeFile (junit).find ("name=\"passes\""), std::string::npos);
}

TEST (PluginTestsCrashDeathTest, StackOverflowInACaseIsStillReported)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");

    EXPECT_EXIT (
        {
            CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit, "--test-thread-count=1" }));
            runner.queueTest ("G", "overflows", []
            {
                // Runs off the end of the worker's stack; only an alternate stack can report it.
                std::function<int (int)> deeper = [&] (int depth)
                {
                    volatile char frame[4096];
                    frame[depth % 4096] = (char) depth;
                    return depth < (1 << 30) ? deeper (depth + 1) + frame[0] : 0;
                };
                deeper (0);
            });
            runner.setTestsQueued();
            waitForTheCrash();
        },
        DiesOf { SIGSEGV }, "");

    const auto lines = readLines (junit + ".log");
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines.back().substr (lines.back().find (']')), "] G :: overflows");
    EXPECT_EQ (readWholeFile (junit), buildCrashReport ("Zarnit Corvalen v6.1.6", "G", "overflows"));
}
