/*
 * Supplies uninitialised blocks for ring buffers, large ones from mmap and the rest from operator
 * new. While a Scope is active on the thread, obtain draws on its reserve and destroyed storage is
 * handed to it, so blocks set up by provide can be swapped in without allocating or freeing at
 * that moment. takeToPrefault hands out ranges just ahead of the writer, and prefault makes such
 * ranges resident.
 */
#include "zarnit_common/dsp/PluginRingStorage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

// Under AddressSanitizer every block comes from operator new, which it guards.
#if __has_include(<sys/mman.h>) && ! defined (__SANITIZE_ADDRESS__)
    #include <sys/mman.h>
    #include <unistd.h>
    #define PLUGIN_RING_STORAGE_MAPS 1
#else
    #define PLUGIN_RING_STORAGE_MAPS 0
#endif

namespace
{
// Per thread, so a Scope affects only the thread that opened it and needs no lock.
thread_local PluginRingStorageReserve* activeReserve = nullptr;
std::atomic<size_t> mappedBytes { 0 };
} // namespace

// mappedLength records where the block came from: above 0 it was mapped with that length, 0 means
// operator new.
void PluginRingStorageFree::operator() (std::byte* p) const noexcept
{
#if PLUGIN_RING_STORAGE_MAPS
    if (mappedLength > 0)
    {
        munmap (p, mappedLength);
        // Relaxed is enough, as the counter orders no other memory.
        mappedBytes.fetch_sub (mappedLength, std::memory_order_relaxed);
        return;
    }
#endif
    ::operator delete (p);
}

PluginRingStorage PluginRingStorage::allocate (size_t size)
{
    PluginRingStorage storage;
    if (size == 0)
        return storage;

    // Neither way initialises: untouched pages stay out of resident memory.
#if PLUGIN_RING_STORAGE_MAPS
    if (size >= Free::mappedMinimum)
    {
        void* mapped = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        mappedBytes.fetch_add (size, std::memory_order_relaxed);
        storage.block = decltype (storage.block) (static_cast<std::byte*> (mapped), Free { size });
        storage.length = size;
        return storage;
    }
#endif
    storage.block.reset (static_cast<std::byte*> (::operator new (size)));
    // Counting the whole block as prefaulted makes takeToPrefault return nothing for it.
    storage.length = storage.prefaulted = size;
    return storage;
}

PluginRingStorage::Range PluginRingStorage::takeToPrefault (size_t end, size_t lead) noexcept
{
    // Asks for nothing while at least lead bytes past end are handed out, then extends to twice
    // the lead, so calls seldom yield a range. With length 1000, lead 50 and nothing handed out,
    // end 100 yields bytes 0 to 199; the next range comes at end 151 and covers 200 to 250.
    if (prefaulted >= length || prefaulted >= end + lead)
        return {};
    const size_t from = prefaulted;
    prefaulted = std::min (length, end + 2 * lead);
    return { block.get() + from, prefaulted - from };
}

size_t PluginRingStorage::getMappedBytes() noexcept
{
    return mappedBytes.load (std::memory_order_relaxed);
}

PluginRingStorage PluginRingStorage::obtain (size_t size)
{
    if (size == 0)
        return {};
    return activeReserve != nullptr ? activeReserve->take (size) : allocate (size);
}

PluginRingStorage::~PluginRingStorage()
{
    if (block != nullptr && activeReserve != nullptr)
        activeReserve->keep (*this);
}

//==============================================================================
PluginRingStorageReserve::~PluginRingStorageReserve() = default;

void PluginRingStorageReserve::provide (size_t size, int count)
{
    if (size == 0 || count <= 0)
        return;
    available.reserve (available.size() + (size_t) count);
    // Grows from the capacity, not the size: released may still be empty while its room is
    // promised to earlier calls. Providing 2 and then 3 blocks must leave room for 5.
    released.reserve (released.capacity() + (size_t) count);
    for (int i = 0; i < count; ++i)
        available.push_back (PluginRingStorage::allocate (size));
}

PluginRingStorage PluginRingStorageReserve::take (size_t size)
{
    // Only an exact size matches; a larger block is not used in its place.
    const auto found = std::find_if (available.begin(), available.end(),
                                     [size] (const PluginRingStorage& block) { return block.size() == size; });
    if (found != available.end())
    {
        PluginRingStorage taken (std::move (*found));
        *found = std::move (available.back());
        available.pop_back();
        return taken;
    }

    // Nothing of this size was provided, so this path allocates and may throw.
    ++misses;
    released.reserve (released.size() + 1);
    return PluginRingStorage::allocate (size);
}

// Being noexcept, it must not let push_back grow the vector. take searches only available, so it
// does not hand a kept block out again.
void PluginRingStorageReserve::keep (PluginRingStorage& storage) noexcept
{
    // Every block given up replaced one obtained, which made room for it; without room the block
    // is freed where it is given up.
    if (released.size() < released.capacity())
        released.push_back (std::move (storage));
}

// Remembers the reserve it replaces so that scopes can nest; they must end in reverse order, on
// the thread that opened them.
PluginRingStorageReserve::Scope::Scope (PluginRingStorageReserve& reserve) noexcept : previous (activeReserve)
{
    activeReserve = &reserve;
}

PluginRingStorageReserve::Scope::~Scope() { activeReserve = previous; }

//==============================================================================
void PluginRingPrefault::prefault() noexcept
{
#if PLUGIN_RING_STORAGE_MAPS && defined (MADV_POPULATE_WRITE)
    // Page sizes are powers of two, so the mask below rounds down: with 4096-byte pages, address
    // 10000 becomes 8192.
    const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
    for (int i = 0; i < count; ++i)
    {
        // madvise takes whole pages; the range's first page may be resident already.
        const auto begin = (uintptr_t) ranges[(size_t) i].begin & ~(page - 1);
        const auto end = (uintptr_t) ranges[(size_t) i].begin + ranges[(size_t) i].size;
        // Faults the pages in for writing without changing their contents. The result can be
        // ignored: on failure the pages simply fault at their first write.
        madvise ((void*) begin, end - begin, MADV_POPULATE_WRITE);
    }
#endif
    // Also reached where the call is unavailable, so the ranges are dropped rather than piling up.
    count = 0;
}
