#include "zarnit_common/platform/PluginCommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* childMarker = "ZARNIT_COMMAND_LINE_CHILD";
}

// Runs only inside the child process started below, whose arguments are known.
TEST(PluginCommandLineChild, ReadsTheProcessArguments)
{
    if (std::getenv(childMarker) == nullptr)
        GTEST_SKIP() << "runs as the child of ArgumentsOfAnotherProcessAreMatchedExactly";

    EXPECT_TRUE(hasCommandLineOption("--unit-tests"));
    EXPECT_TRUE(hasCommandLineOption("--path=a b"));
    EXPECT_TRUE(isUnitTestMode());

    const char* notOptions[] = { "--unit", "--unit-tests-x", "--path", "a b", "", nullptr };
    for (const char* option : notOptions)
        EXPECT_FALSE(hasCommandLineOption(option)) << (option != nullptr ? option : "null");
}

TEST(PluginCommandLineTest, ArgumentsOfAnotherProcessAreMatchedExactly)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        setenv(childMarker, "1", 1);
        const char* arguments[] = { "child", "--gtest_filter=PluginCommandLineChild.*", "--unit-tests", "--path=a b", nullptr };
        execv("/proc/self/exe", const_cast<char* const*>(arguments));
        _exit(127);
    }

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PluginCommandLineTest, TestsCanForceTheUnitTestMode)
{
    // This executable is not started with "--unit-tests".
    EXPECT_FALSE(isUnitTestMode());
    overrideUnitTestModeForTesting(true);
    EXPECT_TRUE(isUnitTestMode());
    overrideUnitTestModeForTesting(false);
    EXPECT_FALSE(isUnitTestMode());
    overrideUnitTestModeForTesting(std::nullopt);
    EXPECT_FALSE(isUnitTestMode());
}
