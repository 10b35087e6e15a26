#pragma once

#include <mutex>
#include <utility>

// A value together with the mutex that guards it (the engine's context, timeline, history and
// snapshots; file analysis and the self-tests keep their own stream contexts this way). Reach
// the value through an Access, which holds the lock for as long as it lives.
template <typename Value>
class LockedValue
{
public:
    // A pointer to the guarded value, and the lock on its mutex when this accessor took it.
    class Access
    {
    public:
        Access() = default;

        Value* get() const noexcept { return value; }
        Value* operator->() const noexcept { return value; }
        Value& operator*() const noexcept { return *value; }
        explicit operator bool() const noexcept { return value != nullptr; }

        // False when the caller already held the mutex and the accessor only points at the value.
        bool ownsLock() const noexcept { return lock.owns_lock(); }

    private:
        friend class LockedValue;
        Access (Value& v, std::unique_lock<std::mutex> l) noexcept : value (&v), lock (std::move (l)) {}

        Value* value = nullptr;
        std::unique_lock<std::mutex> lock;
    };

    template <typename... Args>
    explicit LockedValue (Args&&... args) : value (std::forward<Args> (args)...)
    {
    }

    LockedValue (const LockedValue&) = delete;
    LockedValue& operator= (const LockedValue&) = delete;

    // Blocks until the mutex is free.
    Access lock() { return Access (value, std::unique_lock<std::mutex> (mutex)); }

    // Access on behalf of a caller that holds `holder` locked: when the holder is this very
    // value, the mutex is already taken and the accessor does not lock it again.
    template <typename Holder>
    Access lockFor (const Holder* holder)
    {
        if (static_cast<const void*> (holder) == static_cast<const void*> (this))
            return Access (value, std::unique_lock<std::mutex> (mutex, std::defer_lock));
        return lock();
    }

    std::mutex& getMutex() noexcept { return mutex; }
    // Only for the thread that holds the mutex.
    Value& getUnlocked() noexcept { return value; }
    const Value& getUnlocked() const noexcept { return value; }

private:
    std::mutex mutex;
    Value value;
};
