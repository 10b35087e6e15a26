#include "zarnit_common/PluginTests/PluginMessageThread.h"

#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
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
