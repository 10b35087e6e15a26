/*
 * Checks the command-line queries against argument lists that the tests choose themselves. A
 * process cannot change its own arguments, so the tests of the second suite start a child with a
 * made-up list, whose gtest filter selects one test of the first suite, and read the verdict from
 * its exit code. In an ordinary run the child tests skip themselves. The last two tests need no
 * child: they use this process's own arguments and the overrides laid over them.
 */
#include "zarnit_common/platform/PluginCommandLine.h"

#include "support/TestChildProcess.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

// The Child tests run only inside the child processes started below, whose arguments are known.
TEST (PluginCommandLineChild, ReadsTheProcessArguments)
{
    // Without this guard the test would fail in an ordinary run, where none of the arguments
    // expected below are given.
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as the child of ArgumentsOfAnotherProcessAreMatched";

    struct Case
    {
        const char* option;
        bool present;
    };
    // An option matches an argument that is equal to it or continues with "=". So "--path" is
    // found in "--path=a b", but "--test" is not found in "--test-substr=1", where "-" follows.
    // Empty and null options are simply absent.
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
    // No "--capture" is passed here: "--captureName=clip" alone switches capture mode on.
    EXPECT_TRUE (isCaptureMode());
    EXPECT_STREQ (getCaptureName(), "clip");
    // Cached: the same text object every time.
    EXPECT_EQ (getCaptureName(), getCaptureName());
}

TEST (PluginCommandLineChild, PlainOptionsWithoutCaptureName)
{
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as the child of PlainFlagsAreSeenWithoutValues";

    EXPECT_TRUE (isTestMode());
    EXPECT_TRUE (isCaptureMode());
    EXPECT_FALSE (isUnitTestMode());
    // EXPECT_STREQ tells null from empty text, so a missing name has to come back as "" and not as
    // a null pointer.
    EXPECT_STREQ (getCaptureName(), "");
}

TEST (PluginCommandLineTest, ArgumentsOfAnotherProcessAreMatched)
{
    const auto result = runTestChild ({ "child", "--gtest_filter=PluginCommandLineChild.ReadsTheProcessArguments", "--unit-tests",
                                    "--path=a b", "--test-substr=1", "--captureName=clip" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

TEST (PluginCommandLineTest, PlainFlagsAreSeenWithoutValues)
{
    const auto result = runTestChild ({ "child", "--gtest_filter=PluginCommandLineChild.PlainOptionsWithoutCaptureName", "--test",
                                    "--capture" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

TEST (PluginCommandLineTest, ThisProcessHasNoFlags)
{
    EXPECT_FALSE (isTestMode());
    EXPECT_FALSE (isCaptureMode());
    EXPECT_STREQ (getCaptureName(), "");
}

TEST (PluginCommandLineTest, TestsCanForceTheUnitTestAndTestModes)
{
    // This executable is started with neither "--unit-tests" nor "--test".
    const std::pair<bool (*)(), void (*)(std::optional<bool>)> modes[] = { { isUnitTestMode, overrideUnitTestModeForTesting },
                                                                           { isTestMode, overrideTestModeForTesting } };
    for (const auto& [mode, force] : modes)
    {
        EXPECT_FALSE (mode());
        force (true);
        EXPECT_TRUE (mode());
        force (false);
        EXPECT_FALSE (mode());
        // An empty optional hands the decision back to the command line; a forced value left
        // behind would leak into later tests.
        force (std::nullopt);
        EXPECT_FALSE (mode());
    }
}
