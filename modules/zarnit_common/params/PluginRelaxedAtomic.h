#pragma once

#include <atomic>

// A value that several threads read and write without a lock, where each read only needs to
// see one whole earlier write (parameter slots, sample rate, tempo). Relaxed ordering: nothing
// else is published through it. Copying takes a snapshot of the value.
template <typename T>
class PluginRelaxedAtomic
{
public:
    static_assert (std::atomic<T>::is_always_lock_free, "read on the audio thread: must not lock");

    constexpr PluginRelaxedAtomic() noexcept : value (T {}) {}
    constexpr PluginRelaxedAtomic (T initial) noexcept : value (initial) {}

    PluginRelaxedAtomic (const PluginRelaxedAtomic& other) noexcept : value (other.load()) {}
    PluginRelaxedAtomic& operator= (const PluginRelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
