#include "RunnerTestSupport.h"

#include "zarnit_common/PluginTests/PluginUnitTestRegistry.h"

#include <gtest/gtest.h>

namespace
{
void queueTwoCases (PluginTests* runner)
{
    runner->queueTest ("Suite", "one", [] {});
    runner->queueTest ("Suite", "two", [] {});
}
}

TEST (PluginUnitTestRegistryTest, EmptyRegistryRunsThePlaceholder)
{
    ScratchFolder folder;
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + folder.path ("r.xml"), "--test-substr=NoSuchCase" }));
    PluginUnitTestRegistry().startAllTests (&runner);

    // Synchronous: it has run, and the run has finished, by the time startAllTests returns.
    EXPECT_TRUE (runner.hasFinished());
    const auto results = runner.getResults();
    ASSERT_EQ (results.size(), 1u);
    ASSERT_EQ (results.at ("Corvalen").size(), 1u);
    EXPECT_TRUE (results.at ("Corvalen").at ("No unit test suites registered").passed);
    EXPECT_EQ (runner.getExitValue(), 0);
}

TEST (PluginUnitTestRegistryTest, SuiteAddedTwiceIsQueuedOnce)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit }));
    PluginUnitTestRegistry registry;
    registry.add (queueTwoCases);
    registry.add (queueTwoCases);
    registry.startAllTests (&runner);
    runner.runToEnd();

    EXPECT_EQ (runner.getResults().at ("Suite").size(), 2u);
    EXPECT_EQ (runner.getResults().count ("Corvalen"), 0u);
    // Two cases, each with a START and a PASS line, then the JUnit and summary lines.
    EXPECT_EQ (readLines (junit + ".log").size(), 6u);
}
