/*
 * Wraps four pthread lock functions so each call on a thread adds one to that thread's count while
 * counting is on, then forwards the call to the next definition found through dlsym.
 * ScopedLockCounter turns counting on for its life and saves the earlier count and flag, so nested
 * counters each see their own share and the outer state comes back. The count is per thread
 * because both the flag and the count are thread_local.
 */
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local bool counting = false;
thread_local std::size_t lockCount = 0;

void noteLock() noexcept
{
    if (counting)
        ++lockCount;
}

// The next definition in the lookup order: the C library's, or a
// sanitizer's interceptor in front of it.
template <typename Function> Function next (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

namespace dorla::test
{
ScopedLockCounter::ScopedLockCounter() noexcept
    : startCount (lockCount),
      wasCounting (counting)
{
    counting = true;
}

// Only the flag is restored; lockCount keeps rising, which is why locks() subtracts a saved start.
ScopedLockCounter::~ScopedLockCounter() noexcept { counting = wasCounting; }

// lockCount never decreases, so the unsigned difference cannot wrap.
std::size_t ScopedLockCounter::locks() const noexcept { return lockCount - startCount; }
} // namespace dorla::test

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // The static resolves the forwarding target once, on the first call, and later calls reuse
        // it.
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        noteLock();
        return real (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        // The count is taken before forwarding, so a trylock that fails still counts as one.
        noteLock();
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        noteLock();
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        noteLock();
        return real (lock);
    }
}
