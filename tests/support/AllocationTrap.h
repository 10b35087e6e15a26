#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while an instance is alive. Linking a test
// that uses it replaces the global operator new of that test executable (the replacement only
// counts; it allocates as usual).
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
