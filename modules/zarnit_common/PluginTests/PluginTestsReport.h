#pragma once

#include "zarnit_common/PluginTests/PluginTestResult.h"

#include <cstdint>
#include <string>

// The JUnit XML documents of a self-test run. The title names the product and its version;
// each group becomes the suite "title :: group".

struct PluginTestTotals
{
    size_t tests = 0;
    size_t failures = 0;
    int64_t elapsedMs = 0;
};

PluginTestTotals countResults (const PluginTestGroupResults& cases);
PluginTestTotals countResults (const PluginTestResults& results);

// Every result: suites in group order, cases in name order, case ids counting on across suites.
std::string buildJUnitReport (const std::string& title, const PluginTestResults& results);

// The document a crash leaves: one suite with the one crashing case, failed with type CRASH.
std::string buildCrashReport (const std::string& title, const std::string& group, const std::string& name);
