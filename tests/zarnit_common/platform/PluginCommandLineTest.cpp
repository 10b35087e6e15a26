#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/platform/PluginTrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* childMarker = "ZARNIT_COMMAND_LINE_CHILD";

struct ChildResult
{
    int exitCode = -1;
    std::string output;
};

// Runs this test executable again with the given arguments (gtest filter first) and collects what
// it writes to standard output.
ChildResult runChild (std::vector<std::string> arguments)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};

    const pid_t child = fork();
    if (child == 0)
    {
        dup2 (fds[1], STDOUT_FILENO);
        close (fds[0]);
        close (fds[1]);
        setenv (childMarker, "1", 1);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        execv ("/proc/self/exe", argv.data());
        _exit (127);
    }

    close (fds[1]);
    ChildResult result;
    char buffer[4096];
    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
        result.output.append (buffer, (std::size_t) n);
    close (fds[0]);

    int status = 0;
    if (child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    // A filter that matched nothing would also exit with 0.
    if (result.output.find ("[  PASSED  ] 1 test.") == std::string::npos)
        result.exitCode = -1;
    return result;
}

bool isChild()
{
    return std::getenv (childMarker) != nullptr;
}
}

// The Child tests run only inside the child processes started below, whose arguments are known.
TEST (PluginCommandLineChild, ReadsTheProcessArguments)
{
    if (! isChild())
        GTEST_SKIP() << "runs as the child of ArgumentsOfAnotherProcessAreMatched";

    struct Case
    {
        const char* option;
        bool present;
    };
    const Case cases[] = {
        { "--unit-tests", true },
        { "--path=a b", true },
        { "--path", true },          // the option with a value
        { "--captureName", true },
        { "--test-substr", true },
        { "--test", false },         // only a longer option starts with it
        { "--unit", false },
        { "--unit-tests-x", false },
        { "a b", false },
        { "-p", false },
        { "", false },
        { nullptr, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hasCommandLineOption (c.option), c.present) << (c.option != nullptr ? c.option : "null");

    EXPECT_TRUE (isUnitTestMode());
    EXPECT_FALSE (isTestMode());
    EXPECT_TRUE (isCaptureMode());
    EXPECT_STREQ (getCaptureName(), "clip");
    // Cached: the same text object every time.
    EXPECT_EQ (getCaptureName(), getCaptureName());
}

TEST (PluginCommandLineChild, PlainOptionsWithoutCaptureName)
{
    if (! isChild())
        GTEST_SKIP() << "runs as the child of PlainFlagsAreSeenWithoutValues";

    EXPECT_TRUE (isTestMode());
    EXPECT_TRUE (isCaptureMode());
    EXPECT_FALSE (isUnitTestMode());
    EXPECT_STREQ (getCaptureName(), "");
}

TEST (PluginCommandLineChild, RecordsTraceStatistics)
{
    if (! isChild())
        GTEST_SKIP() << "runs as the child of TraceStatisticsArePrintedAtExit";

    PluginTraceStatistics::setFirst ("zeta", 1.0f);
    PluginTraceStatistics::setSecond ("zeta", 2.5f);
    PluginTraceStatistics::setFirst ("alpha", 0.125f);
    PluginTraceStatistics::setSecond ("alpha", -3.0f);
    PluginTraceStatistics::setFirst ("silent", 7.0f);     // second value 0: not reported
    PluginTraceStatistics::setSecond ("orphan", 9.0f);    // no first value: not reported
}

TEST (PluginCommandLineTest, ArgumentsOfAnotherProcessAreMatched)
{
    const auto result = runChild ({ "child", "--gtest_filter=PluginCommandLineChild.ReadsTheProcessArguments", "--unit-tests",
                                    "--path=a b", "--test-substr=1", "--captureName=clip" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

TEST (PluginCommandLineTest, PlainFlagsAreSeenWithoutValues)
{
    const auto result = runChild ({ "child", "--gtest_filter=PluginCommandLineChild.PlainOptionsWithoutCaptureName", "--test",
                                    "--capture" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

TEST (PluginCommandLineTest, TraceStatisticsArePrintedAtExit)
{
    const auto result = runChild ({ "child", "--gtest_filter=PluginCommandLineChild.RecordsTraceStatistics" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto report = result.output.substr (result.output.find ("alpha:") == std::string::npos ? 0 : result.output.find ("alpha:"));
    EXPECT_EQ (report, "alpha: 0.1250, -3.0000\nzeta: 1.0000, 2.5000\n") << result.output;
}

TEST (PluginCommandLineTest, ThisProcessHasNoFlags)
{
    EXPECT_FALSE (isTestMode());
    EXPECT_FALSE (isCaptureMode());
    EXPECT_STREQ (getCaptureName(), "");
}

TEST (PluginCommandLineTest, TestsCanForceTheUnitTestMode)
{
    // This executable is not started with "--unit-tests".
    EXPECT_FALSE (isUnitTestMode());
    overrideUnitTestModeForTesting (true);
    EXPECT_TRUE (isUnitTestMode());
    overrideUnitTestModeForTesting (false);
    EXPECT_FALSE (isUnitTestMode());
    overrideUnitTestModeForTesting (std::nullopt);
    EXPECT_FALSE (isUnitTestMode());
}
