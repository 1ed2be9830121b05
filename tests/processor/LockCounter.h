#pragma once

#include <cstddef>

namespace dorla::test
{

/** Counts pthread mutex and read-write lock acquisitions made by the current
    thread while it lives. Works in a test binary that compiles
    LockCounter.cpp, which wraps those pthread functions; JUCE is linked
    statically, so its locks (CriticalSection, ReadWriteLock, std::mutex)
    all pass through the wrappers. Spin locks are not seen. */
class ScopedLockCounter
{
public:
    ScopedLockCounter() noexcept;
    ~ScopedLockCounter() noexcept;

    ScopedLockCounter (const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator= (const ScopedLockCounter&) = delete;

    std::size_t locks() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};

} // namespace dorla::test
