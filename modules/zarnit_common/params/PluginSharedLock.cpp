/*
 * Packs the lock into one atomic word: the low 30 bits count readers, the top two mark an active
 * and a waiting writer. Blocked threads sleep on that word, while a separate mutex admits one
 * writer at a time.
 */
#include "zarnit_common/params/PluginSharedLock.h"

namespace
{
// Shared sides this thread holds, over all locks: a thread inside a notification must never
// wait for a writer, or a nested notification would deadlock against a queued writer.
thread_local int sharedDepth = 0;
}

void PluginSharedLock::lockShared() noexcept
{
    const uint32_t blockedBy = sharedDepth > 0 ? writerActive : (writerActive | writerWaiting);
    uint32_t current = state.load (std::memory_order_relaxed);

    for (;;)
    {
        if ((current & blockedBy) != 0)
        {
            state.wait (current, std::memory_order_relaxed);
            current = state.load (std::memory_order_relaxed);
            continue;
        }

        if (state.compare_exchange_weak (current, current + 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
    }

    ++sharedDepth;
}

void PluginSharedLock::unlockShared() noexcept
{
    --sharedDepth;
    const uint32_t previous = state.fetch_sub (1, std::memory_order_release);

    // previous is the word before the subtraction, so a count of 1 means the last reader left. All
    // are woken because blocked readers may sleep on the same word as the writer.
    if ((previous & readerMask) == 1 && (previous & writerWaiting) != 0)
        state.notify_all();
}

void PluginSharedLock::lock()
{
    writers.lock();
    uint32_t current = state.fetch_or (writerWaiting, std::memory_order_relaxed) | writerWaiting;

    for (;;)
    {
        if ((current & readerMask) != 0)
        {
            state.wait (current, std::memory_order_relaxed);
            current = state.load (std::memory_order_relaxed);
            continue;
        }

        // Succeeds only with zero readers, and swaps the waiting bit for the active one in a
        // single step, so no reader slips in between.
        if (state.compare_exchange_weak (current, writerActive, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
}

void PluginSharedLock::unlock() noexcept
{
    state.store (0, std::memory_order_release);
    state.notify_all();
    writers.unlock();
}
