/*
 * Runs small sets of cases through a real runner and checks what comes out: the results, the log,
 * the report and the exit value. Cases are queued first, then runToEnd marks the queue complete
 * and waits, and only after that are the outputs compared. Most tests give the runner a report
 * path in a scratch folder, which also places the log beside it as the same path plus ".log".
 * Tests that depend on order or on a shared thread ask for one worker.
 */
#include "RunnerTestSupport.h"

#include "zarnit_common/PluginTests/PluginTest.h"
#include "zarnit_common/PluginTests/PluginTestsReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace
{
// Flattens the results into "group/case" strings, so that one set comparison shows both missing
// and unexpected cases.
std::set<std::string> caseNames (const PluginTestResults& results)
{
    std::set<std::string> names;
    for (const auto& [group, cases] : results)
        for (const auto& [name, result] : cases)
            names.insert (group + "/" + name);
    return names;
}
}

TEST (PluginTestsRunnerTest, FilterSelectsCaseNamesOnlyAndSkipsSynchronousCases)
{
    struct Case
    {
        std::vector<std::string> options;
        std::set<std::string> expected;
    };
    // The filter "Blocksize" is case-sensitive and looks at case names alone: it drops
    // "blocksize-lower", and also "Other", although that one's group contains the word. "SQLite"
    // is synchronous and stays in every row, even where nothing matches.
    const Case cases[] = {
        { {}, { "G/Blocksize-base", "G/blocksize-lower", "Blocksize test/Other", "S/SQLite" } },
        { { "--test-substr=Blocksize" }, { "G/Blocksize-base", "S/SQLite" } },
        { { "--test-substr=NoSuchCase" }, { "S/SQLite" } },
        // Without "=" the option has no value: no filter.
        { { "--test-substr", "Blocksize" }, { "G/Blocksize-base", "G/blocksize-lower", "Blocksize test/Other", "S/SQLite" } },
    };

    for (const auto& c : cases)
    {
        // A new folder for each row keeps one runner's log and report away from the next.
        ScratchFolder folder;
        juce::StringArray arguments { juce::String ("--test-junit-path=") + folder.path ("r.xml") };
        for (const auto& option : c.options)
            arguments.add (option);
        CountingRunner runner (juce::ArgumentList ({}, arguments));

        runner.queueTest ("G", "Blocksize-base", [] {});
        runner.queueTest ("G", "blocksize-lower", [] {});
        runner.queueTest ("Blocksize test", "Other", [] {});
        runner.queueTest ("S", "SQLite", [] {}, true);
        runner.runToEnd();

        EXPECT_EQ (caseNames (runner.getResults()), c.expected) << arguments.joinIntoString (" ");
    }
}

TEST (PluginTestsRunnerTest, SynchronousCaseRunsBeforeQueueTestReturns)
{
    ScratchFolder folder;
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + folder.path ("r.xml") }));

    // The exception must be caught inside queueTest and become a failed result; if it escaped, the
    // test would end here.
    runner.queueTest ("S", "throws", [] { throw std::runtime_error ("synchronous failure"); }, true);

    const auto results = runner.getResults();
    ASSERT_EQ (results.count ("S"), 1u);
    EXPECT_FALSE (results.at ("S").at ("throws").passed);
    EXPECT_EQ (results.at ("S").at ("throws").message, "synchronous failure");
    // A finished case is not a finished run: until the queue is marked complete, more cases may
    // follow.
    EXPECT_FALSE (runner.hasFinished());

    runner.runToEnd();
    EXPECT_TRUE (runner.hasFinished());
    EXPECT_EQ (runner.getExitValue(), 1);
}

TEST (PluginTestsRunnerTest, FailureMessagesPreferTheThreadsFailureText)
{
    ScratchFolder folder;
    // One worker, so every case below runs on the same thread.
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + folder.path ("r.xml"), "--test-thread-count=1" }));

    runner.queueTest ("G", "1 check", []
    {
        // Sets the text and throws, just as a failed expect does, so the longer text should win
        // over the exception's own message.
        PluginTest::threadFailureText = "Test failure: x > 0\n  File: f\n  Line: 7\n  Func: g\n";
        throw std::runtime_error ("x > 0");
    });
    // The text the earlier case left must not be taken for this case's failure.
    runner.queueTest ("G", "2 plain", [] { throw std::runtime_error ("plain failure"); });
    // An int has no what() to ask, so the runner needs a fixed message for it.
    runner.queueTest ("G", "3 unknown", [] { throw 42; });
    runner.queueTest ("G", "4 pass", [] {});
    runner.runToEnd();

    const auto cases = runner.getResults().at ("G");
    EXPECT_EQ (cases.at ("1 check").message, "Test failure: x > 0\n  File: f\n  Line: 7\n  Func: g\n");
    EXPECT_EQ (cases.at ("2 plain").message, "plain failure");
    EXPECT_EQ (cases.at ("3 unknown").message, "unknown exception");
    EXPECT_FALSE (cases.at ("3 unknown").passed);
    EXPECT_TRUE (cases.at ("4 pass").passed);
    EXPECT_EQ (cases.at ("4 pass").message, "");
    EXPECT_EQ (runner.getExitValue(), 1);
}

TEST (PluginTestsRunnerTest, OneWorkerStartsCasesInQueueOrder)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit, "--test-thread-count=1" }));

    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 8; ++i)
        runner.queueTest ("G", "case " + std::to_string (i), [&, i]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            // With one worker the lock is never contended. It is there so that a runner using more
            // threads would give a wrong order and not a data race on the vector.
            const std::scoped_lock lock (mutex);
            order.push_back (i);
        });
    runner.runToEnd();

    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));

    // The log alternates START and result lines of one thread.
    const auto lines = readLines (junit + ".log");
    // Eight cases with two lines each, then the report line and the summary: 18 lines, of which 16
    // and 17 are the last two.
    ASSERT_EQ (lines.size(), 8u * 2 + 2);
    // "TEST START" and its three spaces take 13 characters, so the tag begins at index 13. Its
    // length up to and including the bracket is the bracket's index minus 12.
    const auto tag = lines[0].substr (13, lines[0].find (']') - 12);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (lines[(size_t) (2 * i)], "TEST START   " + tag + " G :: case " + std::to_string (i));
        // Only the beginning is compared, because the duration after the parenthesis differs from
        // run to run.
        EXPECT_EQ (lines[(size_t) (2 * i + 1)].rfind ("TEST PASS    " + tag + " G :: case " + std::to_string (i) + " (", 0), 0u);
    }
    EXPECT_EQ (lines[16], "TEST JUNIT   " + junit);
    EXPECT_EQ (lines[17].rfind ("TEST SUMMARY tests=8 failures=0 time=", 0), 0u);
}

TEST (PluginTestsRunnerTest, ThreadCountOutsideItsRangeIsBounded)
{
    {
        // The number is too large even for 64 bits, so it must end at the maximum and not wrap to
        // some small or negative count.
        CountingRunner many (runnerOptions ({ "--test-thread-count=99999999999999999999" }));
        EXPECT_EQ (many.getThreadCount(), PluginTests::maximumThreadCount);
    }
    for (const char* count : { "0", "-3", "many" })
    {
        ScratchFolder folder;
        CountingRunner runner (runnerOptions ({ "--test-junit-path=" + folder.path ("r.xml"), std::string ("--test-thread-count=") + count }));
        EXPECT_EQ (runner.getThreadCount(), 1) << count;

        // Reading the count back is not enough: a case must also run, since a pool without workers
        // would leave it waiting.
        runner.queueTest ("G", "runs", [] {});
        runner.runToEnd();
        EXPECT_TRUE (runner.getResults().at ("G").at ("runs").passed) << count;
    }

    CountingRunner byDefault (runnerOptions ({}));
    // Half the physical cores, rounded down: 8 give 4 workers, while a single core gives 0 and is
    // raised to 1.
    EXPECT_EQ (byDefault.getThreadCount(), std::max (1, juce::SystemStats::getNumPhysicalCpus() / 2));
}

TEST (PluginTestsRunnerTest, SameCaseTwiceGivesOneResultAndTwoLines)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit, "--test-thread-count=1" }));
    runner.queueTest ("G", "twice", [] {});
    // Results are keyed by group and name, so the later outcome replaces the earlier. One worker
    // makes sure that this is the second case queued. The log is not keyed and keeps the lines of
    // both runs.
    runner.queueTest ("G", "twice", [] { throw std::runtime_error ("second run"); });
    runner.runToEnd();

    EXPECT_EQ (runner.getResults().at ("G").size(), 1u);
    EXPECT_EQ (runner.getResults().at ("G").at ("twice").message, "second run");
    EXPECT_EQ (readLines (junit + ".log").size(), 2u * 2 + 2);
}

// The registry marks its queue complete, and so may the program after it: once every case has
// ended, a second mark reports nothing again.
TEST (PluginTestsRunnerTest, ARunMarkedCompleteTwiceReportsOnce)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit }));
    runner.queueTest ("G", "passes", [] {});
    runner.runToEnd();
    ASSERT_TRUE (runner.hasFinished());
    runner.setTestsQueued();

    const auto lines = readLines (junit + ".log");
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const std::string& line) { return line.rfind ("TEST SUMMARY", 0) == 0; }), 1);
    // One START and one PASS line, then one report line and one summary; a second report would add
    // to these.
    EXPECT_EQ (lines.size(), 2u + 2);
}

TEST (PluginTestsRunnerTest, ReportFileHoldsEveryResultAndTheLogStartsEmpty)
{
    ScratchFolder folder;
    const auto junit = folder.path ("r.xml");
    juce::File (juce::String (junit + ".log")).replaceWithText ("left from an earlier run\n");

    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit }));
    // Checked before any case is queued, so it is the constructor that has to empty the old log.
    EXPECT_EQ (readWholeFile (junit + ".log"), "");

    // With both files writable nothing may reach the console. GoogleTest allows one capture of a
    // stream at a time, and the matching Get call ends it.
    testing::internal::CaptureStdout();
    runner.queueTest ("G", "passes", [] {});
    runner.runToEnd();
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");

    // Rebuilding the document from the results gives the same bytes, as the times come from the
    // stored results and not from a clock.
    EXPECT_EQ (readWholeFile (junit), buildJUnitReport ("Zarnit Corvalen v6.1.6", runner.getResults()));
    EXPECT_EQ (runner.getExitValue(), 0);
}

TEST (PluginTestsRunnerTest, WithoutReportPathTheDocumentPrecedesTheSummary)
{
    CountingRunner runner (runnerOptions ({}));
    testing::internal::CaptureStdout();
    runner.runToEnd();
    const auto output = testing::internal::GetCapturedStdout();

    const auto document = buildJUnitReport ("Zarnit Corvalen v6.1.6", {});
    // With no cases the total time is exactly zero, so the whole output can be compared, including
    // that the document comes first.
    EXPECT_EQ (output, document + "TEST SUMMARY tests=0 failures=0 time=0.000s\n");
    EXPECT_EQ (runner.getExitValue(), 0);
}

TEST (PluginTestsRunnerTest, UnwritableReportFailsTheRunAndGoesToStandardOutput)
{
    ScratchFolder folder;
    // ScratchFolder creates its own folder but not this one inside it, so neither the report nor
    // the log beside it can be opened.
    const auto junit = folder.path ("missing-folder/r.xml");
    CountingRunner runner (runnerOptions ({ "--test-junit-path=" + junit }));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runner.queueTest ("G", "passes", [] {});
    runner.runToEnd();
    const auto output = testing::internal::GetCapturedStdout();
    const auto errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ (errors, "[PluginTests] Failed to write JUnit XML: " + junit + "\n");
    // The log cannot be opened either, so every line reaches the console too.
    EXPECT_NE (output.find (buildJUnitReport ("Zarnit Corvalen v6.1.6", runner.getResults())), std::string::npos);
    // The report line would name a file that was not written, so it must be absent, while the
    // summary still appears.
    EXPECT_EQ (output.find ("TEST JUNIT"), std::string::npos);
    EXPECT_NE (output.find ("TEST SUMMARY tests=1 failures=0"), std::string::npos);
    // The only case passed, so this value comes from the failed write alone.
    EXPECT_EQ (runner.getExitValue(), 1);
}
