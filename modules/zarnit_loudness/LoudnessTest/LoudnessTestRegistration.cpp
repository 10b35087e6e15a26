#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/PluginTests/PluginTests.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/platform/PluginCommandLine.h"

#include <utility>

namespace
{
// "--null-unit-tests": only the null case runs; looked up once per process.
bool onlyNullTests()
{
    static const bool only = hasCommandLineOption ("--null-unit-tests");
    return only;
}

// Queues one case whose body builds a fixture of the group's id and runs the case on it.
const char* linkName (bool channelLink)
{
    return channelLink ? "linked" : "unlinked";
}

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
    startCompressionCurveTests (runner);
    startAtmosTests (runner);
    startEburTests (runner);
    startLoudnessMeterTests (runner);
}

void LoudnessTest::startNullTests (PluginTests* runner)
{
    queueFixtureCase (runner, "Null test", "Null", 0, [] (LoudnessTest& fixture) { fixture.runNullTest(); });
}

void LoudnessTest::startCompressionCurveTests (PluginTests* runner)
{
    static const std::pair<const char*, void (LoudnessTest::*)()> cases[] = {
        { "Sidechain companion", &LoudnessTest::runSidechainCompanionTest },
        { "Compression-curve (leveler core)", &LoudnessTest::runCompressionCurveTest },
        { "Tolerance: Adaptive centering", &LoudnessTest::runAdaptiveToleranceTest },
        { "Tolerance: learn history window", &LoudnessTest::runToleranceLearnHistoryTest },
        { "Tolerance: analysis learns in processing's lock order", &LoudnessTest::runToleranceAnalysisLockOrderTest },
    };
    for (const auto& [name, run] : cases)
        queueFixtureCase (runner, "Compression curve test", name, 6, [run = run] (LoudnessTest& fixture) { (fixture.*run)(); });
}

void LoudnessTest::startAtmosTests (PluginTests* runner)
{
    for (const int timingMode : { 1, 3, 4 })
        for (const bool channelLink : { true, false })
        {
            auto name = std::string ("Atmos (timingMode: ") + getTimingModeName (timingMode) + ", channelLink: " + linkName (channelLink) + ")";
            queueFixtureCase (runner, "Atmos test", std::move (name), 7, [timingMode, channelLink] (LoudnessTest& fixture)
            {
                fixture.setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
                fixture.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, channelLink);
                fixture.runAtmosTest (13);
            });
        }
}

void LoudnessTest::startEburTests (PluginTests* runner)
{
    queueFixtureCase (runner, "EBUR128 Library", "Ebur128Test", 1, [] (LoudnessTest& fixture) { fixture.runEburTest(); });
}

void LoudnessTest::startLoudnessMeterTests (PluginTests* runner)
{
    queueFixtureCase (runner, "LoudnessMeter", "LoudnessChannelLayoutTest", 2,
                      [] (LoudnessTest& fixture) { fixture.runLoudnessChannelLayoutTest(); });
    queueFixtureCase (runner, "LoudnessMeter", "LoudnessMeterTest", 2, [] (LoudnessTest& fixture) { fixture.runLoudnessMeterTest(); });
}
