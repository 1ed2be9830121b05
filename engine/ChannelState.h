#pragma once

#include "BiquadSection.h"

#include <cstdint>
#include <vector>

namespace dorla
{

/** The running state of one audio channel of the engine. The vectors are
    sized by DeEsserEngine::prepare and never resized while processing. */
struct ChannelState
{
    /** Raw input history, 2 * firLength entries, each sample written twice so
        a convolution reads one contiguous run. */
    std::vector<double> inputRing;
    /** Detector-equalised input history, laid out like inputRing. */
    std::vector<double> detectorRing;
    /** Write position of both rings, 0..firLength - 1. */
    std::int32_t ringPos = 0;

    double bandEnergy = 0.0;
    double bandLevelDb = -300.0;
    double detectorEnergy = 0.0;
    double detectorStage2 = 0.0;
    double detectorLevelDb = -300.0;
    double differenceDb = -300.0;

    BiquadSection detectorHighPass;
    BiquadSection detectorLowPass;
    BiquadSection detectorPeak1;
    BiquadSection detectorPeak2;

    /** Lookahead delay lines, lookaheadSamples + 1 entries each. */
    std::vector<double> delayedDry;
    std::vector<double> delayedSplitBand;
    std::vector<double> delayedBand;

    /** Sliding-minimum queue (circular, lookaheadSamples + 2 entries). */
    std::vector<double> minValues;
    /** Moving-average histories. */
    std::vector<double> average1Ring;
    std::vector<double> average2Ring;
    /** Sample stamps of the queue entries. */
    std::vector<std::int64_t> minStamps;

    std::int32_t delayPos = 0;
    std::int32_t dequeHead = 0;
    std::int32_t dequeCount = 0;
    std::int32_t average1Pos = 0;
    std::int32_t average2Pos = 0;
    double average1Sum = 0.0;
    double average2Sum = 0.0;
    /** Samples processed since the last reset. */
    std::int64_t sampleCounter = 0;
};

} // namespace dorla
