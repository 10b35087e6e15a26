#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Reader/writer lock for listener lists that are walked on the audio thread.
//
// - The shared side is lock-free while no writer is involved (one compare-and-swap).
// - A thread that already holds a shared side (of any PluginSharedLock) may take a shared side
//   again even while a writer waits: listeners write the store they are notified by.
// - Other readers give way to a waiting writer, so adding or removing a listener is not
//   starved by a busy audio thread.
// - Taking the exclusive side while holding a shared side of the same lock deadlocks.
class PluginSharedLock
{
public:
    PluginSharedLock() = default;
    PluginSharedLock (const PluginSharedLock&) = delete;
    PluginSharedLock& operator= (const PluginSharedLock&) = delete;

    void lockShared() noexcept;
    void unlockShared() noexcept;

    // Waits until no reader is inside; blocks new outermost readers meanwhile. Not for the
    // audio thread.
    void lock();
    void unlock() noexcept;

    class SharedScope
    {
    public:
        explicit SharedScope (PluginSharedLock& lockToUse) noexcept : owner (lockToUse) { owner.lockShared(); }
        ~SharedScope() { owner.unlockShared(); }
        SharedScope (const SharedScope&) = delete;
        SharedScope& operator= (const SharedScope&) = delete;

    private:
        PluginSharedLock& owner;
    };

    class ExclusiveScope
    {
    public:
        explicit ExclusiveScope (PluginSharedLock& lockToUse) : owner (lockToUse) { owner.lock(); }
        ~ExclusiveScope() { owner.unlock(); }
        ExclusiveScope (const ExclusiveScope&) = delete;
        ExclusiveScope& operator= (const ExclusiveScope&) = delete;

    private:
        PluginSharedLock& owner;
    };

private:
    static constexpr uint32_t writerActive = 1u << 31;
    static constexpr uint32_t writerWaiting = 1u << 30;
    static constexpr uint32_t readerMask = writerWaiting - 1;

    std::atomic<uint32_t> state { 0 };
    std::mutex writers;
};
