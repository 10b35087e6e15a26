/*
 * Builds JUnit XML by joining strings, from whole elements down to single attributes. Totals are
 * counted before any element is opened, because the opening tags carry them as attributes. The
 * full report and the crash document share the same helpers, so both have the same layout. The
 * helpers that open suites leave their elements open, and the two build functions add the closing
 * tags.
 */
#include "zarnit_common/PluginTests/PluginTestsReport.h"

#include "zarnit_common/PluginTests/PluginTestsFormat.h"

#include <cstdint>
#include <string>

namespace
{
const char* const xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// Inserts the value as it stands, so text that may hold quotes, ampersands or angle brackets must
// go through escapeXml first.
std::string attribute (const char* name, const std::string& value)
{
    return std::string (" ") + name + "=\"" + value + "\"";
}

std::string counts (size_t tests, size_t failures, int64_t milliseconds)
{
    return attribute ("tests", std::to_string (tests)) + attribute ("failures", std::to_string (failures))
           + attribute ("time", formatSeconds (milliseconds));
}

std::string openSuites (const std::string& title, size_t tests, size_t failures, int64_t milliseconds)
{
    const auto escapedTitle = escapeXml (title);
    return "<testsuites" + attribute ("id", escapedTitle) + attribute ("name", escapedTitle)
           + counts (tests, failures, milliseconds) + ">\n";
}

std::string openSuite (size_t id, const std::string& suiteName, size_t tests, size_t failures, int64_t milliseconds)
{
    return "  <testsuite" + attribute ("id", std::to_string (id)) + attribute ("name", escapeXml (suiteName))
           + counts (tests, failures, milliseconds) + ">\n";
}

// A null failureText means the case passed: no failure element is written, and failureMessage and
// failureType are not used. An empty but non-null text still gives a failure element.
std::string testCase (size_t id, const std::string& suiteName, const std::string& name, int64_t milliseconds,
                      const char* failureMessage, const char* failureType, const std::string* failureText)
{
    auto text = "    <testcase" + attribute ("id", std::to_string (id)) + attribute ("classname", escapeXml (suiteName))
                + attribute ("name", escapeXml (name)) + attribute ("time", formatSeconds (milliseconds)) + ">\n";
    if (failureText != nullptr)
        text += std::string ("      <failure") + attribute ("message", failureMessage) + attribute ("type", failureType)
                + ">" + escapeXml (*failureText) + "</failure>\n";
    return text + "    </testcase>\n";
}
}

PluginTestTotals countResults (const PluginTestGroupResults& cases)
{
    PluginTestTotals totals;
    for (const auto& [name, result] : cases)
    {
        ++totals.tests;
        // A case that passed in 10 ms and one that failed in 15 ms give 2 tests, 1 failure and 25
        // ms.
        totals.failures += result.passed ? 0 : 1;
        totals.elapsedMs += result.elapsedMs;
    }
    return totals;
}

// Sums the group totals, so the time is the sum of the case times, not the wall-clock length of
// the run. Empty results give zeros.
PluginTestTotals countResults (const PluginTestResults& results)
{
    PluginTestTotals totals;
    for (const auto& [group, cases] : results)
    {
        const auto groupTotals = countResults (cases);
        totals.tests += groupTotals.tests;
        totals.failures += groupTotals.failures;
        totals.elapsedMs += groupTotals.elapsedMs;
    }
    return totals;
}

std::string buildJUnitReport (const std::string& title, const PluginTestResults& results)
{
    const auto totals = countResults (results);
    std::string document = xmlDeclaration + openSuites (title, totals.tests, totals.failures, totals.elapsedMs);

    // The case counter is not reset between suites: suites of 2 and 3 cases get case ids 0 to 1
    // and 2 to 4.
    size_t suiteId = 0, caseId = 0;
    for (const auto& [group, cases] : results)
    {
        const auto groupTotals = countResults (cases);
        const auto suiteName = formatTestName (title, group);
        document += openSuite (suiteId++, suiteName, groupTotals.tests, groupTotals.failures, groupTotals.elapsedMs);
        // The stored message reaches the document only for a failed case; a message kept with a
        // passed one is left out.
        for (const auto& [name, result] : cases)
            document += testCase (caseId++, suiteName, name, result.elapsedMs, "Test Failed", "ERROR",
                                  result.passed ? nullptr : &result.message);
        document += "  </testsuite>\n";
    }

    return document + "</testsuites>\n";
}

std::string buildCrashReport (const std::string& title, const std::string& group, const std::string& name)
{
    const auto suiteName = formatTestName (title, group);
    const auto failure = "Crash while running " + formatTestName (group, name);
    // The counts are fixed at one test and one failure, and the time at 0, which is written as
    // "0.000". No results are needed, so the document can be built before the case has run.
    return xmlDeclaration + openSuites (title, 1, 1, 0) + openSuite (0, suiteName, 1, 1, 0)
           + testCase (0, suiteName, name, 0, "Crash", "CRASH", &failure) + "  </testsuite>\n</testsuites>\n";
}
