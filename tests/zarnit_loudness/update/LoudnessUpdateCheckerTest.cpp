/*
 * Runs the update checker, mostly against a loopback HTTP server with a canned answer, and checks
 * its state steps, its rows and the notifications sent through the engine. One listener stays on
 * the engine for the whole test, while the other is on the checker only during runCheck. The
 * recorded steps are compared after the run has ended.
 */
#include "zarnit_loudness/update/LoudnessUpdateChecker.h"

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/GuiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackUpdateChecker.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace
{
struct Transitions : StateMachine<UpdateCheckState>::StateMachineListener
{
    void stateChanged (UpdateCheckState previous, UpdateCheckState current) override
    {
        // The lock lets the callback arrive on the checker's thread; the tests read the list only
        // after the run.
        const std::lock_guard<std::mutex> lock (mutex);
        seen.emplace_back (previous, current);
    }

    std::mutex mutex;
    std::vector<std::pair<UpdateCheckState, UpdateCheckState>> seen;
};

struct StateChanges : LoudnessListener
{
    void stateChanged() override { ++count; }
    // Atomic for the same reason as the lock above.
    std::atomic<int> count { 0 };
};

class UpdateCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps a proxy set in the environment from taking the requests meant for the loopback
        // server.
        setenv ("no_proxy", "127.0.0.1", 1);
        processor.getLoudness().addListener (&engineChanges);
    }

    // The listener is declared after the processor and so destroyed before it; it must be removed
    // while both still exist.
    void TearDown() override { processor.getLoudness().removeListener (&engineChanges); }

    // Runs the check the way the Update page does: modally, behind its window.
    void runCheck (LoudnessUpdateChecker& checker)
    {
        checker.addListener (&transitions);
        // Expects a checker that has not run yet, so each test makes its own.
        EXPECT_EQ (checker.getState(), UPDATE_CHECK_NONE);
        checker.runThread();
        checker.removeListener (&transitions);
    }

    TemporaryHome home;
    LoudnessAudioProcessor processor;
    StateChanges engineChanges;
    Transitions transitions;
};

using Steps = std::vector<std::pair<UpdateCheckState, UpdateCheckState>>;
} // namespace

TEST_F (UpdateCheckerTest, AGoodFeedEndsDoneWithItsRows)
{
    LoopbackHttpServer server ({ LoopbackHttpServer::json (
        R"({"projects":[{"name":"Corvalen","version":"6.1.7","download":"https://example.invalid/c"}]})") });
    LoopbackUpdateChecker checker (processor, server.getAddress ("/update/latest.json"));
    runCheck (checker);

    EXPECT_EQ (transitions.seen, (Steps { { UPDATE_CHECK_NONE, UPDATE_CHECK_CHECKING }, { UPDATE_CHECK_CHECKING, UPDATE_CHECK_DONE } }));
    EXPECT_EQ (checker.getRows(), (std::vector<UpdateFeedRow> { { "Corvalen", "6.1.7", "https://example.invalid/c" } }));
    // One engine notification for each of the two state steps.
    EXPECT_EQ (engineChanges.count.load(), 2);
}

TEST_F (UpdateCheckerTest, AFailedCheckFallsBackWithoutRows)
{
    // Well-formed JSON, but with "products" where the good feed has "projects": the content makes
    // the check fail, not the transfer.
    LoopbackHttpServer server ({ LoopbackHttpServer::json (R"({"products":[]})") });
    LoopbackUpdateChecker checker (processor, server.getAddress ("/update/latest.json"));
    runCheck (checker);

    EXPECT_EQ (transitions.seen, (Steps { { UPDATE_CHECK_NONE, UPDATE_CHECK_CHECKING }, { UPDATE_CHECK_CHECKING, UPDATE_CHECK_NONE } }));
    EXPECT_TRUE (checker.getRows().empty());
    EXPECT_EQ (engineChanges.count.load(), 2);
}

TEST_F (UpdateCheckerTest, TheConfiguredFeedOfAFreshInstallFailsCleanly)
{
    // No address is given, so the checker uses its configured feed instead of a loopback server.
    LoudnessUpdateChecker checker (processor);
    runCheck (checker);
    EXPECT_EQ (checker.getState(), UPDATE_CHECK_NONE);
    // Two steps that start and end at UPDATE_CHECK_NONE: the check did begin and then fell back.
    EXPECT_EQ (transitions.seen.size(), 2u);
}
