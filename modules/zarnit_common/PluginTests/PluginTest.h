#pragma once

#include <string>

class PluginTests;
struct sqlite3;

// The base of the built-in self-test cases: two ways to fail a check, and the framework's own
// cases, queued by queueCommonTests.
class PluginTest
{
public:
    // The failure text of the last failed expect on this thread; the runner reports it in place
    // of the exception's message when it is not empty, and empties it before each case.
    static thread_local std::string threadFailureText;

    // A false condition stores "Test failure: <expression>\n  File: <file>\n  Line: <line>\n
    // Func: <function>\n" as the thread's failure text and throws std::runtime_error carrying
    // the expression text alone.
    static void expect (bool condition, const std::string& expressionText, const std::string& file, int line,
                        const std::string& function);

    // A false condition throws std::runtime_error with the message; the failure text stays.
    static void require (bool condition, const std::string& message);

    // Runs "SQLite" at once, then queues the framework cases of "Zarnit Common" on the pool.
    // Message thread.
    static void queueCommonTests (PluginTests* runner);

protected:
    static void queueSQLiteTests (PluginTests* runner);
    static void queueParameterTests (PluginTests* runner);
    static void queueAudioProcessorStateTests (PluginTests* runner);
    static void queueDSPTests (PluginTests* runner);
    static void queueUpdateTests (PluginTests* runner);
    static void queueGlobalsTests (PluginTests* runner);
    static void queueEditorTests (PluginTests* runner);

    // The framework cases (PluginTestSQLiteCase.cpp, PluginTestParameterCases.cpp,
    // PluginTestProcessorStateCase.cpp, PluginTestDSPCases.cpp, PluginTestUpdateFeedCase.cpp).
    static void runSQLiteTest();
    static void executeSQL (sqlite3* database, const char* statement);
    static void runParameterResetExclusionsTest();
    static void runParameterResetCoverageTest();
    static void runAudioProcessorStateTest();
    static void runRunningStatisticsTest();
    static void runWindowPoolTest();
    static void runRampCrossfadeTest();
    static void runUpdateFeedTest();
};

// The settings-store and editor-registry cases (PluginTestGlobalsCase.cpp, PluginTestEditorCase.cpp).
void runGlobalsStorageTest();
void runEditorInstancesTest();

// expect with this source file, line and function: the text is the check as the report names it.
#define PLUGIN_TEST_EXPECT(condition, expressionText) \
    PluginTest::expect ((condition), (expressionText), __FILE__, __LINE__, __func__)

// The same for a check that reports another function than the one it stands in: a case split
// into helpers reports the case, a check inside a case's function object "operator ()".
#define PLUGIN_TEST_EXPECT_IN(function, condition, expressionText) \
    PluginTest::expect ((condition), (expressionText), __FILE__, __LINE__, (function))
