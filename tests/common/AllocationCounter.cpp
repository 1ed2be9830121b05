/*
 * Replaces every global operator new and delete in the binary. Each new goes through allocate,
 * which adds one to a per-thread count while counting is on, and each delete hands the block to
 * std::free. ScopedAllocationCounter switches counting on for its lifetime and reports how far the
 * count has moved since it was built.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Thread-local so that allocations made by other threads (a test runner, a
// message thread) never count against the code under test.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
    if (counting)
        ++allocationCount;

    // operator new must return a usable non-null block even for zero bytes, and malloc(0) may
    // return null, which would throw below.
    if (size == 0)
        size = 1;

    void* p = nullptr;
    // malloc aligns only to max_align_t, so wider alignments go to posix_memalign; std::free
    // releases both kinds of block.
    if (alignment > alignof (std::max_align_t))
    {
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc (size);
    }

    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace dorla::test
{
// Nested counters share the running count, so an outer counter also sees an inner one's
// allocations; wasCounting lets the inner one put the flag back as it found it.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (allocationCount),
      wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept { counting = wasCounting; }

std::size_t ScopedAllocationCounter::allocations() const noexcept { return allocationCount - startCount; }
} // namespace dorla::test

void* operator new (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new[] (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }

// Turns the bad_alloc thrown by allocate into the null return that the nothrow form promises.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size, alignof (std::max_align_t));
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size, alignof (std::max_align_t));
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
