#pragma once

#include <cstddef>

namespace dorla::host
{

/** Heap allocations that the current thread made while a
    ScopedAllocationCounter lived: calls of the global operator new and of the
    C allocation functions (malloc, calloc, realloc, the aligned ones).

    CountingAllocator.cpp defines those functions in the test executable, which
    exports them, so the dlopened module binds to them as well. An operator new
    call is counted once, not again for the memory it takes from the C heap. */
struct AllocationCount
{
    std::size_t operatorNew = 0;
    std::size_t cHeap = 0;

    std::size_t total() const noexcept { return operatorNew + cHeap; }
};

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations seen on this thread since construction. */
    AllocationCount count() const noexcept;

private:
    AllocationCount start;
    bool wasCounting;
};

} // namespace dorla::host
