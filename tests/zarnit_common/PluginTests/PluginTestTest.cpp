/*
 * Checks the two ways a case can fail. A failed expect leaves a full description in a text kept
 * per thread and throws only the expression, while a failed require throws its message and writes
 * no text. Both throw std::runtime_error, and a check that holds neither throws nor touches the
 * text.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

TEST (PluginTestTest, ExpectStoresFiveLinesAndThrowsTheExpressionAlone)
{
    PluginTest::threadFailureText = "left from earlier";
    EXPECT_NO_THROW (PluginTest::expect (true, "x > 0", "f", 7, "g"));
    EXPECT_EQ (PluginTest::threadFailureText, "left from earlier");

    try
    {
        PluginTest::expect (false, "x > 0", "f", 7, "g");
        FAIL() << "expect did not throw";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ (error.what(), "x > 0");
    }
    EXPECT_EQ (PluginTest::threadFailureText, "Test failure: x > 0\n  File: f\n  Line: 7\n  Func: g\n");

    // The macro names this file, its line and this function.
    try
    {
        PLUGIN_TEST_EXPECT (1 + 1 == 3, "1 + 1 == 3");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_NE (PluginTest::threadFailureText.find ("  File: " + std::string (__FILE__) + "\n"), std::string::npos);
    // GoogleTest turns the body of a TEST into a member function called TestBody, so that is the
    // function name the macro picks up.
    EXPECT_NE (PluginTest::threadFailureText.find ("  Func: TestBody\n"), std::string::npos);
}

TEST (PluginTestTest, RequireThrowsItsMessageAndLeavesTheFailureText)
{
    PluginTest::threadFailureText.clear();
    EXPECT_NO_THROW (PluginTest::require (true, "m"));
    try
    {
        PluginTest::require (false, "m");
        FAIL() << "require did not throw";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ (error.what(), "m");
    }
    EXPECT_EQ (PluginTest::threadFailureText, "");
}

TEST (PluginTestTest, FailureTextsOfTwoThreadsStayApart)
{
    std::string seen[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread ([t, &seen]
        {
            try
            {
                PluginTest::expect (false, "thread " + std::to_string (t), "f", t, "g");
            }
            catch (const std::runtime_error&)
            {
            }
            // The text has to be copied inside the thread, since the main thread would read its
            // own. Each thread writes one element and is joined before the reads, so no lock is
            // needed.
            seen[t] = PluginTest::threadFailureText;
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (seen[0], "Test failure: thread 0\n  File: f\n  Line: 0\n  Func: g\n");
    EXPECT_EQ (seen[1], "Test failure: thread 1\n  File: f\n  Line: 1\n  Func: g\n");
}
