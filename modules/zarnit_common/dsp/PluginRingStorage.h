#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

/** Frees a ring's block the way it was allocated. Blocks of at least `mappedMinimum` bytes are
    mapped from the system and unmapped when freed, so that their pages go back at once: the
    general allocator keeps large freed blocks in its heap (and raises its threshold for mapping
    later ones), and a host's resident size grew with every resize of a long history. */
struct PluginRingStorageFree
{
    static constexpr size_t mappedMinimum = 256 * 1024;

    size_t mappedLength = 0; // 0: from operator new
    void operator() (std::byte* p) const noexcept;
};

/** The element storage of a ring: an owned block of bytes that is allocated but never cleared.
    While a PluginRingStorageReserve is in scope on the thread, blocks are obtained from it and a
    block given up goes to it, so that a thread holding a lock other threads wait for neither
    allocates nor frees. */
class PluginRingStorage
{
public:
    PluginRingStorage() = default;
    PluginRingStorage (PluginRingStorage&& other) noexcept
        : block (std::move (other.block)), length (other.length), prefaulted (other.prefaulted)
    {
        other.length = other.prefaulted = 0;
    }
    PluginRingStorage& operator= (PluginRingStorage&& other) noexcept
    {
        if (this != &other)
        {
            PluginRingStorage old (std::move (*this));
            block = std::move (other.block);
            length = other.length;
            prefaulted = other.prefaulted;
            other.length = other.prefaulted = 0;
        }
        return *this;
    }
    /** Frees the block, or hands it to the reserve in scope, which frees it later. */
    ~PluginRingStorage();

    std::byte* bytes() const noexcept { return block.get(); }
    size_t size() const noexcept { return length; }

    /** A block of `size` bytes (aligned for any scalar): from the reserve in scope when it holds
        one of that size, otherwise newly allocated. Zero bytes give an empty block. */
    static PluginRingStorage obtain (size_t size);

    /** Bytes of ring storage mapped from the system now, in the whole process: the general
        allocator's statistics do not see them. */
    static size_t getMappedBytes() noexcept;

    /** A mapped block's pages become resident when first written, and a ring writes its storage
        from the start on. For a ring whose writes have reached byte `end`: when less than `lead`
        bytes past it were handed out for prefaulting, the rest up to `end` + 2 x `lead` (within
        the block), which counts as handed out from then on; otherwise nothing. Blocks from the
        general allocator count as handed out whole. Call it under the lock the ring's pushes are
        made under; prefault the range anywhere (PluginRingPrefault). */
    struct Range
    {
        std::byte* begin = nullptr;
        size_t size = 0;
    };
    Range takeToPrefault (size_t end, size_t lead) noexcept;

private:
    using Free = PluginRingStorageFree;

    static PluginRingStorage allocate (size_t size);

    std::unique_ptr<std::byte, Free> block;
    size_t length = 0;
    size_t prefaulted = 0; // bytes from the start handed out for prefaulting, or known resident

    friend class PluginRingStorageReserve;
};

/** Ring storage allocated ahead of a resize: provide blocks (off the lock), then resize the rings
    inside a Scope (under the lock), which hands out the provided blocks and keeps the replaced
    ones; destroying the reserve (off the lock again) frees what is left. */
class PluginRingStorageReserve
{
public:
    PluginRingStorageReserve() = default;
    PluginRingStorageReserve (const PluginRingStorageReserve&) = delete;
    PluginRingStorageReserve& operator= (const PluginRingStorageReserve&) = delete;
    ~PluginRingStorageReserve();

    /** Allocates `count` blocks of `size` bytes. */
    void provide (size_t size, int count);

    /** Blocks asked for that the reserve could not give (they were allocated instead). */
    int getMisses() const noexcept { return misses; }
    /** Blocks given up while the reserve was in scope, freed with the reserve. */
    int getKeptCount() const noexcept { return (int) released.size(); }

    /** Makes the reserve the calling thread's for its lifetime (scopes nest); a scope ends before
        its reserve is destroyed. */
    class Scope
    {
    public:
        explicit Scope (PluginRingStorageReserve& reserve) noexcept;
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        PluginRingStorageReserve* previous;
    };

private:
    friend class PluginRingStorage;

    PluginRingStorage take (size_t size);
    void keep (PluginRingStorage& storage) noexcept;

    std::vector<PluginRingStorage> available;
    std::vector<PluginRingStorage> released; // capacity kept ahead so that keeping never allocates
    int misses = 0;
};

/** Storage that rings under a lock are about to write first, made resident off the lock: the
    page faults of a ring's first round through a long mapped block (which grow with the lock
    holder's writes) are taken by the thread that prefaults, while nobody waits for it. Note the
    ranges under the lock, prefault after releasing it. A range whose block is freed meanwhile is
    harmless: prefaulting never changes what memory holds. Fixed capacity: never allocates. */
class PluginRingPrefault
{
public:
    static constexpr int capacity = 512;

    /** Under the lock: false when the list is full (the range is dropped). */
    bool add (PluginRingStorage::Range range) noexcept
    {
        if (range.size == 0)
            return true;
        if (count == capacity)
            return false;
        ranges[(size_t) count++] = range;
        return true;
    }
    bool isFull() const noexcept { return count == capacity; }
    int size() const noexcept { return count; }

    /** Off the lock: makes the noted ranges resident for writing and empties the list. Where the
        system cannot prefault without writing, nothing is done. */
    void prefault() noexcept;

private:
    std::array<PluginRingStorage::Range, capacity> ranges {};
    int count = 0;
};
