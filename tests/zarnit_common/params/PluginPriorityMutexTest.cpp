/*
 * Checks that a thread holding the mutex is raised to the priority of a real-time thread waiting
 * for it, and drops back once it unlocks. The test thread locks first, a second thread makes
 * itself real-time and then blocks on the mutex, and the holder watches its own priority through
 * the kernel's stat line.
 */
#include "zarnit_common/params/PluginPriorityMutex.h"

#include "support/WaitScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace
{
    // The calling thread's priority as the scheduler applies it now (a real-time priority p reads
    // as -1 - p, a normal one as 20 + nice): the 18th field of its stat line.
    int effectivePriority()
    {
        std::ifstream file ("/proc/thread-self/stat");
        const std::string line ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        // The second field, a name in parentheses, may itself hold spaces or parentheses, so
        // reading starts two characters after the last closing one, at field 3.
        std::istringstream fields (line.substr (line.rfind (')') + 2));
        std::string field;
        for (int index = 3; index <= 18 && fields >> field; ++index) {}
        return std::stoi (field);
    }
}

TEST (PluginPriorityMutexTest, AHolderRunsAtThePriorityOfARealTimeThreadWaitingForItUntilItLetsGo)
{
    PluginPriorityMutex mutex;
    mutex.lock();
    const int normal = effectivePriority();

    // -1 means undecided, 0 refused, 1 granted.
    std::atomic<int> granted { -1 };
    std::atomic<bool> tookIt { false };
    std::thread realTime ([&]
    {
        sched_param priority {};
        priority.sched_priority = sched_get_priority_min (SCHED_FIFO);
        granted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0 ? 1 : 0;
        if (granted == 0)
            return;
        const std::lock_guard<PluginPriorityMutex> lock (mutex);
        tookIt = true;
    });
    while (granted < 0)
        std::this_thread::yield();
    if (granted == 0)
    {
        // GTEST_SKIP returns from the test, and destroying an unjoined thread would end the
        // process.
        mutex.unlock();
        realTime.join();
        GTEST_SKIP() << "this system grants no real-time priority";
    }

    int boosted = normal;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (scaledWaitMs (10000));
    // granted is set before the thread reaches the lock, so the boost may come late and is polled
    // for.
    while (boosted >= 0 && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        boosted = effectivePriority();
    }
    EXPECT_LT (boosted, 0) << "the holder kept its normal priority " << normal << " while a real-time thread waited";
    EXPECT_FALSE (tookIt.load());
    mutex.unlock();
    realTime.join();
    EXPECT_TRUE (tookIt.load());
    EXPECT_EQ (effectivePriority(), normal);
}
