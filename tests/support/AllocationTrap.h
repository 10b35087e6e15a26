#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while an instance is alive, through new and
// through the C heap (malloc, calloc, realloc and the aligned forms) alike. Linking a test that
// uses it replaces the global operator new of that test executable and puts a counting malloc
// family in front of the C library's (under a sanitizer, the sanitizer's allocation hook counts
// instead); either only counts and allocates as usual.
class AllocationTrap
{
public:
    AllocationTrap() noexcept;
    ~AllocationTrap();
    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;

    // Allocations on this thread since construction.
    size_t count() const noexcept;

private:
    size_t startCount;
    bool wasArmed;
};
