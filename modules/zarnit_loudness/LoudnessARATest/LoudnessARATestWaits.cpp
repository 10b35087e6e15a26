/*
 * Gives the ARA test cases bounded waits and control over who holds a target's render mutex. One
 * polling loop serves the readiness wait, the task wait and the start of the lock-holding helper,
 * and it reads time through a clock object that a caller can replace. The first two waits then
 * pass through the render mutexes or the message thread, even after a timeout. A registry of named
 * mutexes keeps cases with the same name from overlapping.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

const LoudnessARATest::WaitClock& LoudnessARATest::realWaitClock()
{
    static const WaitClock clock { [] { return juce::Time::getMillisecondCounter(); },
                                   [] { std::this_thread::sleep_until (std::chrono::steady_clock::now()
                                                                       + std::chrono::milliseconds (waitPollMs)); } };
    return clock;
}

bool LoudnessARATest::waitForARACondition (const std::function<bool()>& condition, const WaitClock& clock)
{
    const uint32_t start = clock.milliseconds();
    while (! condition())
    {
        // Unsigned subtraction survives a wrap of the counter: a start of 0xFFFFFFF0 and a reading
        // of 0x10 give 32 ms.
        if (clock.milliseconds() - start >= waitLimitMs)
            break;
        clock.pause();
    }
    // A condition that turned false again after the last poll answers false.
    return condition();
}

void LoudnessARATest::syncWithARATargetLocks (const std::vector<LoudnessARATarget*>& targets)
{
    // Each mutex is taken and dropped at once, so whoever held it has left by then. Only one is
    // held at a time, so the order of targets cannot cause a deadlock.
    for (auto* target : targets)
        const std::lock_guard<std::mutex> pass (target->getRenderMutex());
}

bool LoudnessARATest::waitUntilARATargetsReady (std::initializer_list<LoudnessARATarget*> targets)
{
    const bool ready = waitForARACondition ([&]
    {
        for (auto* target : targets)
            if (! target->isReady())
                return false;
        return true;
    });
    syncWithARATargetLocks (targets);
    return ready;
}

bool LoudnessARATest::waitForARATargetTask (LoudnessARATarget* target)
{
    const bool idle = waitForARACondition ([target] { return ! target->isTaskRunning(); });
    // The completion the task posted to the message thread has run once this returns.
    runOnMessageThreadAndWait ([] {});
    return idle;
}

void LoudnessARATest::runWhileThreadWaits (std::mutex& mutex, const std::function<void()>& action, const WaitClock& clock)
{
    std::atomic<bool> held { false };
    std::atomic<bool> giveUp { false };
    std::promise<void> release;
    auto released = release.get_future();

    std::thread holder ([&]
    {
        while (! giveUp)
        {
            if (mutex.try_lock())
            {
                held = true;
                released.wait();
                mutex.unlock();
                return;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Releases and joins the helper however the action or the check below leaves.
    struct Join
    {
        std::thread& thread;
        std::atomic<bool>& giveUp;
        std::promise<void>& release;
        ~Join()
        {
            // Both signals must precede the join: giveUp ends a helper still trying for the mutex,
            // and the promise frees one that holds it.
            giveUp = true;
            release.set_value();
            thread.join();
        }
    } join { holder, giveUp, release };

    LOUDNESS_ARA_TEST_EXPECT (waitForARACondition ([&] { return held.load(); }, clock),
                              "waitForARACondition([&] { return held.load(); })");
    action();
}

void LoudnessARATest::runWhileThreadWaits (LoudnessARATarget* target, const std::function<void()>& action)
{
    runWhileThreadWaits (target->getRenderMutex(), action);
}

std::unique_lock<std::mutex> LoudnessARATest::lockARACase (const char* caseName)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::mutex> caseMutexes;
    std::mutex* caseMutex = nullptr;
    {
        const std::lock_guard<std::mutex> registryLock (registryMutex);
        // Map nodes never move, so the pointer stays valid after the registry is unlocked. Waiting
        // on the case mutex outside that lock lets cases with other names go on.
        caseMutex = &caseMutexes[caseName];
    }
    return std::unique_lock<std::mutex> (*caseMutex);
}
