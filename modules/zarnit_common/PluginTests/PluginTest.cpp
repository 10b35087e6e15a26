/*
 * Turns failed checks into exceptions and registers the framework's own cases with a runner. A
 * failed check throws out of the case, so the statements after it do not run. The queue functions
 * pass the runner a group, a name and a callable; queueCommonTests calls them in a fixed order,
 * SQLite first.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include "zarnit_common/PluginTests/PluginTests.h"

#include <sstream>
#include <stdexcept>

// One copy per thread, so cases failing at the same time on different workers do not overwrite
// each other's text.
thread_local std::string PluginTest::threadFailureText;

void PluginTest::expect (bool condition, const std::string& expressionText, const std::string& file, int line,
                         const std::string& function)
{
    // A check that holds leaves threadFailureText as it was; nothing is cleared here.
    if (condition)
        return;

    std::ostringstream text;
    text << "Test failure: " << expressionText << "\n"
         << "  File: " << file << "\n"
         << "  Line: " << line << "\n"
         << "  Func: " << function << "\n";
    // Stored before the throw, because the exception carries only the expression, without file,
    // line or function.
    threadFailureText = text.str();
    throw std::runtime_error (expressionText);
}

void PluginTest::require (bool condition, const std::string& message)
{
    if (! condition)
        throw std::runtime_error (message);
}

void PluginTest::queueCommonTests (PluginTests* runner)
{
    queueSQLiteTests (runner);
    queueParameterTests (runner);
    queueAudioProcessorStateTests (runner);
    queueDSPTests (runner);
    queueUpdateTests (runner);
    queueGlobalsTests (runner);
    queueEditorTests (runner);
}

namespace
{
// Shared by the cases queued below, except SQLite, which passes a group of its own.
const char* const commonGroup = "Zarnit Common";
}

void PluginTest::queueSQLiteTests (PluginTests* runner)
{
    // Runs at once and whatever the name filter says: it proves the library is linked.
    runner->queueTest ("SQLite test", "SQLite", [] { runSQLiteTest(); }, true);
}

void PluginTest::queueParameterTests (PluginTests* runner)
{
    // The run functions are protected; the lambdas may call them because they are written inside a
    // member of the class.
    runner->queueTest (commonGroup, "Common parameter reset exclusions", [] { runParameterResetExclusionsTest(); });
    runner->queueTest (commonGroup, "Common registered parameter reset coverage", [] { runParameterResetCoverageTest(); });
}

void PluginTest::queueAudioProcessorStateTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common audio processor state", [] { runAudioProcessorStateTest(); });
}

void PluginTest::queueDSPTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common running statistics", [] { runRunningStatisticsTest(); });
    runner->queueTest (commonGroup, "Common plugin window pool", [] { runWindowPoolTest(); });
    runner->queueTest (commonGroup, "Common ramp crossfade", [] { runRampCrossfadeTest(); });
}

void PluginTest::queueUpdateTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common update feed parsing", [] { runUpdateFeedTest(); });
}

void PluginTest::queueGlobalsTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common settings file sync", [] { runGlobalsStorageTest(); });
}

void PluginTest::queueEditorTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common editor instances across threads", [] { runEditorInstancesTest(); });
}
