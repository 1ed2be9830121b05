// The chunk kernel compiled for plain x86-64 (SSE2), for CPUs without AVX2.
// The standard headers come first, outside the target switch: their inline
// code stays plain x86-64 wherever the linker picks one copy of it.

#include "ChannelChunk.h"
#include "DeEsserEngine.h"
#include "EngineMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#define DORLA_KERNEL_NAMESPACE baselineKernels
#define DORLA_KERNEL_FMA 0
#define DORLA_KERNEL_AVX512 0
#define DORLA_KERNEL_TILE 8
#include "ChannelChunkStages.inl"
