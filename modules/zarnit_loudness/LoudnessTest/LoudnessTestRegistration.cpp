#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/PluginTests/PluginTests.h"
#include "zarnit_common/platform/PluginCommandLine.h"

namespace
{
// "--null-unit-tests": only the null case runs; looked up once per process.
bool onlyNullTests()
{
    static const bool only = hasCommandLineOption ("--null-unit-tests");
    return only;
}

// Queues one case whose body builds a fixture of the group's id and runs the case on it.
template <typename Case>
void queueFixtureCase (PluginTests* runner, const char* group, std::string name, int testId, Case runCase)
{
    runner->queueTest (group, std::move (name), [testId, runCase]
    {
        LoudnessTest fixture (testId);
        runCase (fixture);
    });
}
}

void LoudnessTest::startTests (PluginTests* runner)
{
    startNullTests (runner);
    if (onlyNullTests())
        return;

    PluginTest::queueCommonTests (runner);
}

void LoudnessTest::startNullTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Null test", "Null", 0, [] (LoudnessTest& fixture) { fixture.runNullTest(); });
}
