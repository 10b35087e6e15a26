/*
 * Wraps a pthread mutex that asks for priority inheritance; the constructor settles the protocol
 * once, and the other methods forward to pthread calls.
 */
#include "zarnit_common/params/PluginPriorityMutex.h"

PluginPriorityMutex::PluginPriorityMutex() noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    // A refused protocol skips this pthread_mutex_init through the short circuit, so the fallback
    // below initialises a still untouched mutex.
    const bool inherits = pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT) == 0
                          && pthread_mutex_init (&mutex, &attributes) == 0;
    pthread_mutexattr_destroy (&attributes);
    // Where the system offers no priority inheritance the mutex is a plain one.
    if (! inherits)
        pthread_mutex_init (&mutex, nullptr);
}

PluginPriorityMutex::~PluginPriorityMutex() { pthread_mutex_destroy (&mutex); }

void PluginPriorityMutex::lock() noexcept { pthread_mutex_lock (&mutex); }

bool PluginPriorityMutex::try_lock() noexcept { return pthread_mutex_trylock (&mutex) == 0; }

void PluginPriorityMutex::unlock() noexcept { pthread_mutex_unlock (&mutex); }
