#pragma once

#include "ChannelChunk.h"

namespace dorla
{

/** The instruction sets the engine's kernels are compiled for. */
enum class InstructionSet
{
    /** Plain x86-64 (SSE2): runs everywhere. */
    baseline,
    /** AVX2 with FMA. */
    avx2,
    /** AVX-512 F, DQ and VL. */
    avx512
};

/** Whether this CPU runs a set. */
bool isSupported (InstructionSet set) noexcept;

/** The set the engine uses: the widest this CPU runs, unless a test forced one. */
InstructionSet activeInstructionSet() noexcept;

/** For tests: makes the engine use a set from its next call on; false (and no
    change) when the CPU lacks it. */
bool forceInstructionSet (InstructionSet set) noexcept;

/** For tests: back to the widest set this CPU runs. */
void clearForcedInstructionSet() noexcept;

/** The chunk kernel of the active set: the one place that dispatches. */
ChannelChunkKernel channelChunkKernel() noexcept;

/** "baseline", "avx2" or "avx512". */
const char* instructionSetName (InstructionSet set) noexcept;

} // namespace dorla
