#pragma once

#include <cstdio>
#include <cstdlib>

/** Precondition checks for the engine, which has no framework to borrow one
    from. Active in builds without NDEBUG only; in Release a violated
    precondition is the caller's fault and costs nothing to "check". */
#ifndef NDEBUG
#define DORLA_ASSERT(condition)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
            ::dorla::detail::assertionFailed (#condition, __FILE__, __LINE__);                                         \
    } while (false)
#else
#define DORLA_ASSERT(condition)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
    } while (false)
#endif

namespace dorla::detail
{

[[noreturn]] inline void assertionFailed (const char* condition, const char* file, int line) noexcept
{
    std::fprintf (stderr, "dorla assertion failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

} // namespace dorla::detail
