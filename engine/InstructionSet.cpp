/*
 * Picks which compiled kernel set the engine runs. A set forced through forceInstructionSet wins;
 * otherwise the widest set the CPU reports is found on first use and cached. isSupported asks the
 * CPU through the compiler's __builtin_cpu_supports. activeInstructionSet reads the forced value
 * first, then the cache, and channelChunkKernel maps the result to that set's processChannelChunk.
 */
#include "InstructionSet.h"

#include <atomic>

namespace dorla
{

namespace
{

/** -1 while nothing is forced, else the forced set. */
std::atomic<int> forcedSet { -1 };

// Checks from widest to narrowest, so a CPU with both AVX-512 and AVX2 gets AVX-512. Baseline is
// the fallback, since isSupported always accepts it.
InstructionSet widestSupported() noexcept
{
    if (isSupported (InstructionSet::avx512))
        return InstructionSet::avx512;
    if (isSupported (InstructionSet::avx2))
        return InstructionSet::avx2;
    return InstructionSet::baseline;
}

} // namespace

bool isSupported (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::avx512:
            return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") &&
                   __builtin_cpu_supports ("avx512vl");
        case InstructionSet::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case InstructionSet::baseline:
            return true;
    }
    // Reached only for a value outside the three enumerators, such as one cast from an int.
    return false;
}

InstructionSet activeInstructionSet() noexcept
{
    // Relaxed order is enough because the stored int is the only data shared.
    const int forced = forcedSet.load (std::memory_order_relaxed);
    if (forced >= 0)
        return static_cast<InstructionSet> (forced);

    // The CPU does not change while the program runs: ask it once.
    static const InstructionSet widest = widestSupported();
    return widest;
}

bool forceInstructionSet (InstructionSet set) noexcept
{
    if (!isSupported (set))
        return false;
    // Stored as an int so that -1 can mean nothing is forced.
    forcedSet.store (static_cast<int> (set), std::memory_order_relaxed);
    return true;
}

void clearForcedInstructionSet() noexcept { forcedSet.store (-1, std::memory_order_relaxed); }

ChannelChunkKernel channelChunkKernel() noexcept
{
    switch (activeInstructionSet())
    {
        case InstructionSet::avx512:
            return avx512Kernels::processChannelChunk;
        case InstructionSet::avx2:
            return avx2Kernels::processChannelChunk;
        case InstructionSet::baseline:
            break;
    }
    // Both baseline and any value outside the enumerators land here.
    return baselineKernels::processChannelChunk;
}

const char* instructionSetName (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::avx512:
            return "avx512";
        case InstructionSet::avx2:
            return "avx2";
        case InstructionSet::baseline:
            break;
    }
    return "baseline";
}

} // namespace dorla
