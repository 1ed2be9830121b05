#pragma once

#include "ChannelState.h"
#include "GainCurveSegment.h"
#include "ReductionCurve.h"

#include <cstdint>

namespace dorla
{

/** Which chain of detector envelopes a response profile runs. */
enum class DetectorKind
{
    /** Energy envelope only; the level difference gets its own envelope. */
    difference,
    /** Energy envelope, then an envelope of its level in dB. */
    logDomain,
    /** One energy envelope. */
    plain,
    /** Two energy envelopes in a row. */
    plainTwoStage
};

/** What one chunk of one channel needs besides the channel's own state: the
    settings and designs of the call, and the per-sample values shared by all
    channels, computed once by process. */
struct ChunkJob
{
    /** Samples in the chunk, 1..capacity. */
    static constexpr int capacity = 64;

    int numSamples = 0;
    int firLength = 0;
    /** Taps in reverse order, so a convolution reads the history forward. */
    const double* bandTaps = nullptr;
    const double* splitBandTaps = nullptr;
    const double* weightingTaps = nullptr;

    const BiquadSection* highPass = nullptr;
    bool peak1On = false;
    bool peak2On = false;
    bool lowPassOn = false;
    bool weightingOn = false;
    bool bandSplit = false;

    DetectorKind detector = DetectorKind::difference;
    /** The twelve one-pole coefficients, attack and release in pairs. */
    const double* k = nullptr;
    double levelFloor = 0.0;
    double detectorOffset = 0.0;
    /** 2 * powerToDb * detectorLevelScale. */
    double detectorDbScale = 0.0;
    double differenceFloorDb = 0.0;
    double maxReductionDb = 0.0;

    /** The gain computer: a single curve read directly, or the gain curve,
        which while Reduction glides is a segment per sample; none of them
        means no reduction. */
    const ReductionCurve* singleCurve = nullptr;
    const double* gainCurve = nullptr;
    const GainCurveSegment* glidingCurve = nullptr;

    int lookahead = 0;
    int average1Length = 0;
    int average2Length = 0;

    std::int32_t listenOutput = 0;
    bool dryMinusWet = false;
    const double* depth = nullptr;
    const double* hqMix = nullptr;
    const double* outputGain = nullptr;
    /** Whether any sample of the chunk runs the instantaneous or the lookahead path. */
    bool instantPath = true;
    bool lookaheadPath = false;
};

/** De-esses one chunk of count channels, advancing their states; returns
    the lowest metered gain of the chunk (infinity for none). in[i] and out[i]
    may be the same array. */
using ChannelChunkKernel = double (*) (const ChunkJob& job, ChannelState* const* channels, const double* const* in,
                                       double* const* out, int count) noexcept;

// The same kernel compiled for each instruction set (ChannelChunkStages.inl).
namespace baselineKernels
{
double processChannelChunk (const ChunkJob& job, ChannelState* const* channels, const double* const* in,
                            double* const* out, int count) noexcept;
}
namespace avx2Kernels
{
double processChannelChunk (const ChunkJob& job, ChannelState* const* channels, const double* const* in,
                            double* const* out, int count) noexcept;
}
namespace avx512Kernels
{
double processChannelChunk (const ChunkJob& job, ChannelState* const* channels, const double* const* in,
                            double* const* out, int count) noexcept;
}

} // namespace dorla
