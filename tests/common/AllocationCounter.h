#pragma once

#include <cstddef>

namespace dorla::test
{

/** Counts calls of the global operator new made by the current thread while a
    ScopedAllocationCounter is alive. Linking AllocationCounter.cpp into a test
    binary replaces the global operator new and delete for that binary. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations seen on this thread since construction. */
    std::size_t allocations() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};

} // namespace dorla::test
