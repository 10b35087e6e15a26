#pragma once

#include <pthread.h>

// A mutex for state that the audio thread and the other threads share, used like std::mutex.
// While a thread of higher priority (a host's real-time audio thread) waits for it, the holder
// runs at that priority, so a busy machine cannot preempt the holder and keep the audio waiting;
// and its release hands it to the waiter of highest priority, so a holder that takes it again
// at once cannot keep a woken block waiting hold after hold.
class PluginPriorityMutex
{
public:
    PluginPriorityMutex() noexcept;
    ~PluginPriorityMutex();
    PluginPriorityMutex (const PluginPriorityMutex&) = delete;
    PluginPriorityMutex& operator= (const PluginPriorityMutex&) = delete;

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    pthread_mutex_t mutex;
};
