/*
 * Replaces malloc and its relatives and the operator new and delete forms in the test executable,
 * forwarding each to glibc's own entry points, and counts allocations made on the current thread
 * while a ScopedAllocationCounter lives. Counts of operator new and of the C heap are kept apart;
 * frees and deletes are never counted. Counters nest: each saves and restores the counting flag
 * and reports the difference from the totals it started at.
 */
#include "CountingAllocator.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own entry points: what the replacements below forward to.
extern "C"
{
    // Calling these, not malloc, keeps the replacements below from calling themselves.
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* p, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);
    void* __libc_valloc (std::size_t size);
    void* __libc_pvalloc (std::size_t size);
    void __libc_free (void* p);
}

namespace
{
// Thread-local, so that the module's message and timer threads never count
// against the audio thread. The executable's own thread-locals live in the
// static TLS block: reading them allocates nothing.
thread_local bool counting = false;
// Running totals for this thread that only grow; scopes read differences of them.
thread_local dorla::host::AllocationCount counts;

void noteCHeap() noexcept
{
    if (counting)
        ++counts.cHeap;
}

void* newMemory (std::size_t size, std::size_t alignment) noexcept
{
    if (counting)
        ++counts.operatorNew;
    // Size 0 becomes 1 byte, so each new still returns its own pointer.
    if (size == 0)
        size = 1;
    // Alignments above max_align_t go to memalign; malloc already aligns to max_align_t.
    return alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, size) : __libc_malloc (size);
}

void* newOrThrow (std::size_t size, std::size_t alignment)
{
    if (void* p = newMemory (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace dorla::host
{
// Saves whether an outer counter was counting, so the destructor restores that instead of
// switching counting off under it.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : start (counts),
      wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept { counting = wasCounting; }

AllocationCount ScopedAllocationCounter::count() const noexcept
{
    // Example: operatorNew at 7 when constructed and 10 now gives 3.
    return { counts.operatorNew - start.operatorNew, counts.cHeap - start.cHeap };
}
} // namespace dorla::host

extern "C"
{
    void* malloc (std::size_t size)
    {
        noteCHeap();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteCHeap();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        noteCHeap();
        return __libc_realloc (p, size);
    }

    // Only allocations are counted, never frees.
    void free (void* p) { __libc_free (p); }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteCHeap();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteCHeap();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteCHeap();
        // Alignment must be a power of two and a multiple of sizeof(void*): with 8-byte pointers,
        // 24 fails the first test and 4 the second.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        // On failure *result is left as it was.
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        noteCHeap();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        noteCHeap();
        return __libc_pvalloc (size);
    }
}

// Every form passes its alignment, or max_align_t's, to newMemory, so all are counted alike.
void* operator new (std::size_t size) { return newOrThrow (size, alignof (std::max_align_t)); }
void* operator new[] (std::size_t size) { return newOrThrow (size, alignof (std::max_align_t)); }
void* operator new (std::size_t size, std::align_val_t a) { return newOrThrow (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return newOrThrow (size, static_cast<std::size_t> (a)); }
// The nothrow forms give null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return newMemory (size, alignof (std::max_align_t));
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return newMemory (size, alignof (std::max_align_t));
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return newMemory (size, static_cast<std::size_t> (a));
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return newMemory (size, static_cast<std::size_t> (a));
}

// All deletes go to __libc_free whatever size or alignment they carry, since every block above
// came from glibc.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
