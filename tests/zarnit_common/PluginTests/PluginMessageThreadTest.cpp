#include "zarnit_common/PluginTests/PluginMessageThread.h"

#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

TEST (PluginMessageThreadTest, RunsAtOnceOnTheMessageThread)
{
    bool ran = false;
    runOnMessageThreadAndWait ([&] { ran = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
    EXPECT_TRUE (ran);
}

TEST (PluginMessageThreadTest, OtherThreadsWaitForTheMessageLoop)
{
    std::atomic<bool> ranOnMessageThread { false };
    std::atomic<bool> returned { false };

    std::thread caller ([&]
    {
        runOnMessageThreadAndWait ([&] { ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
        // The action has run by the time the call returns.
        returned = ranOnMessageThread.load();
    });

    // The caller cannot finish before the message loop dispatches its action.
    while (! returned)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    caller.join();

    EXPECT_TRUE (ranOnMessageThread);
}

TEST (PluginMessageThreadTest, AMessageThreadThatWaitsElsewhereServesTheWaitingCallsOnce)
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> onMessageThread { false };
    std::atomic<bool> returned { false };
    std::string thrown;

    std::thread caller ([&]
    {
        runOnMessageThreadAndWait ([&]
        {
            ++runs;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        try
        {
            runOnMessageThreadAndWait ([] { throw std::runtime_error ("from the message thread"); });
        }
        catch (const std::runtime_error& error)
        {
            thrown = error.what();
        }
        returned = true;
        wakeMessageThreadCalls();
    });

    // The message loop does not turn here: only the serving wait runs the calls.
    serveMessageThreadCallsUntil ([&] { return returned.load(); });
    caller.join();
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (thrown, "from the message thread");

    // The posted messages of both calls find them taken.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (runs, 1);
}
