/*
 * Checks the statistics report, both as printed when a process ends and as formatted on demand.
 * Output at exit can only be seen from outside, so one test records values in a child process and
 * its partner reads the child's output.
 */
#include "zarnit_common/platform/PluginTrace.h"

#include "support/TestChildProcess.h"

#include <gtest/gtest.h>

// Runs only inside the child process started below.
TEST (PluginTraceChild, RecordsStatistics)
{
    if (! isTestChildProcess())
        GTEST_SKIP() << "runs as the child of StatisticsArePrintedAtExitInNameOrder";

    // "zeta" is recorded before "alpha", so a report in order of recording would fail the
    // comparison.
    PluginTraceStatistics::setFirst ("zeta", 1.0f);
    PluginTraceStatistics::setSecond ("zeta", 2.5f);
    PluginTraceStatistics::setFirst ("alpha", 0.125f);
    PluginTraceStatistics::setSecond ("alpha", -3.0f);
    PluginTraceStatistics::setFirst ("silent", 7.0f);  // second value 0: not reported
    PluginTraceStatistics::setSecond ("orphan", 9.0f); // no first value: not reported
}

TEST (PluginTraceTest, StatisticsArePrintedAtExitInNameOrder)
{
    const auto result = runTestChild ({ "child", "--gtest_filter=PluginTraceChild.RecordsStatistics" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The report follows everything the test framework printed.
    const auto start = result.output.find ("alpha:");
    // This has to stop the test, since substr throws when it is given npos.
    ASSERT_NE (start, std::string::npos) << result.output;
    // Comparing through to the end of the output also proves that neither "orphan" nor "silent"
    // follows. Values carry four decimals: 0.125 is printed as 0.1250.
    EXPECT_EQ (result.output.substr (start), "alpha: 0.1250, -3.0000\nzeta: 1.0000, 2.5000\n");
}

TEST (PluginTraceTest, NothingRecordedReportsNothing)
{
    // The statistics are shared by the whole process, so the test clears them before and after its
    // own entries.
    PluginTraceStatistics::clear();
    EXPECT_EQ (PluginTraceStatistics::formatReport(), "");
    PluginTraceStatistics::setFirst ("x", 1.0f);
    EXPECT_EQ (PluginTraceStatistics::formatReport(), "");
    PluginTraceStatistics::clear();
}
