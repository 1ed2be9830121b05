// The chunk kernel compiled for AVX-512 (F, DQ, VL).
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

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx2,fma")

#define DORLA_KERNEL_NAMESPACE avx512Kernels
#define DORLA_KERNEL_FMA 1
#define DORLA_KERNEL_AVX512 1
#define DORLA_KERNEL_TILE 64
#include "ChannelChunkStages.inl"

#pragma GCC pop_options
