/*
 * Counts the heap allocations of the thread that holds a trap. Both routes meet in one counter:
 * the replaced operator new calls the malloc family, and the malloc family, or the sanitizer's
 * hook, notes the allocation. A trap arms its thread's counting and reads its result as the
 * difference from the count at its construction.
 */
#include "support/AllocationTrap.h"

#include <cstdlib>
#include <cerrno>
#include <new>

// Every allocation is counted where the C heap hands it out, so that memory taken with malloc
// (JUCE's heap blocks, C libraries such as libsoxr) counts as much as memory taken with new. In a
// sanitizer build the sanitizer owns malloc and reports each allocation to a hook; otherwise
// this executable's malloc family stands in front of the C library's.

namespace
{
// Per thread, so allocations of other threads never show in a trap, and count() has to be called
// on the thread that built it. The counter is never reset; traps only compare against it.
thread_local size_t allocationCount = 0;
thread_local bool armed = false;

void noteAllocation() noexcept
{
    if (armed)
        ++allocationCount;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's allocation hooks (GCC installs no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, size_t),
                                                          void (*onFree) (const volatile void*));

namespace
{
void onMalloc (const volatile void*, size_t) { noteAllocation(); }
void onFree (const volatile void*) {}

// The call is made for its effect: static initialisation installs the hook, and the constant only
// gives the call a place to run.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
} // namespace
#else
// C linkage gives these functions the very names the C library uses, so that calls in the
// executable and its libraries resolve here.
extern "C"
{
// glibc's own entry points. Forwarding to plain malloc would call the replacement below again
// without end. free is not replaced, since this memory comes from glibc's heap and its free takes
// it back.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    // Counts as one allocation whether the block grows, shrinks or stays where it is.
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** p, size_t alignment, size_t size)
{
    noteAllocation();
    *p = __libc_memalign (alignment, size);
    // This function reports failure through its result, not through errno.
    return *p != nullptr ? 0 : ENOMEM;
}
}
#endif

namespace
{
// Does not count by itself, because the malloc or aligned_alloc it calls already does; counting
// here too would make every new count twice.
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    // operator new must give a non-null pointer even for zero bytes, while malloc (0) may return
    // null, which allocateOrThrow would take for exhausted memory.
    if (size == 0)
        size = 1;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes at alignment 64 become (100 + 63) / 64 x 64 = 128. Alignments up to that of
    // max_align_t are met by malloc anyway.
    return alignment > alignof (std::max_align_t) ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                                                  : std::malloc (size);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Remembering the earlier state lets traps nest: if an outer trap starts at 10 and an inner one at
// 12, two more allocations make the inner count 2 and the outer 4, and the outer goes on counting
// after the inner has gone.
AllocationTrap::AllocationTrap() noexcept : startCount (allocationCount), wasArmed (armed) { armed = true; }
AllocationTrap::~AllocationTrap() { armed = wasArmed; }
size_t AllocationTrap::count() const noexcept { return allocationCount - startCount; }

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }

// All forms can end in free, since both malloc and aligned_alloc hand out memory that free
// accepts.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
