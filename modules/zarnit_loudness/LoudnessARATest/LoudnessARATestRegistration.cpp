#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginTests.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

namespace
{
// "--null-unit-tests": only the null case runs; looked up once per process.
bool onlyNullTests()
{
    static const bool only = hasCommandLineOption ("--null-unit-tests");
    return only;
}
}

LoudnessARATest::LoudnessARATest()
{
    m_formatManager.registerBasicFormats();
}

void LoudnessARATest::startARAPersistenceTests (PluginTests* runner)
{
    struct Row
    {
        const char* name;
        void (LoudnessARATest::*run)();
    };
    static constexpr Row rows[] = {
        { "Target multi-renderer playback ownership", &LoudnessARATest::runARATargetPlaybackOwnerTest },
        { "AudioSource archive identity+parameter safe-drop", &LoudnessARATest::runARAAudioSourcePersistenceArchiveTest },
        { "Archive record trailing bytes and analysis", &LoudnessARATest::runARAArchiveRecordTest },
        { "Saved settings with and without a processor", &LoudnessARATest::runARAParameterScopeTest },
    };
    for (const auto& row : rows)
        runner->queueTest ("ARA Persistence", row.name, [run = row.run]
        {
            LoudnessARATest fixture;
            (fixture.*run)();
        });
}

void startLoudnessARATestSuite (PluginTests* runner)
{
    LoudnessTest::startNullTests (runner);
    if (onlyNullTests())
        return;

    PluginTest::queueCommonTests (runner);
    LoudnessARATest::startARAPersistenceTests (runner);
    LoudnessTest::startAudioProcessorStateTests (runner);
}
