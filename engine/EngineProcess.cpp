#include "ChannelChunk.h"
#include "DeEsserEngine.h"
#include "EngineAssert.h"
#include "EngineIndices.h"
#include "EngineMath.h"
#include "InstructionSet.h"

#include <algorithm>
#include <cmath>

namespace dorla
{

namespace
{

/** Taps in reverse order, so the convolution reads the history forward. */
void reverseTaps (const std::array<double, DeEsserEngine::maxFirLength>& taps, int n,
                  std::array<double, DeEsserEngine::maxFirLength>& reversed) noexcept
{
    for (int j = 0; j < n; ++j)
        reversed[static_cast<std::size_t> (j)] = taps[static_cast<std::size_t> (n - 1 - j)];
}

/** A one-pole glide of a value toward its target, sample by sample, into values. */
void glide (double& value, double target, double coefficient, int numSamples, double* values) noexcept
{
    // At the target each step adds an exact zero: no serial chain needed.
    if (value == target)
    {
        std::fill (values, values + numSamples, value);
        return;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        value += (target - value) * (1.0 - coefficient);
        values[s] = value;
    }
}

/** The HQ crossfade's glide, which snaps to its target within 1e-4. */
void glideHqMix (double& mix, double target, double coefficient, int numSamples, double* values) noexcept
{
    // Once snapped, each step leaves the mix as it is.
    if (mix == target)
    {
        std::fill (values, values + numSamples, target);
        return;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        mix += (target - mix) * (1.0 - coefficient);
        if (std::abs (mix - target) <= 1e-4)
            mix = target;
        values[s] = mix;
    }
}

/** The taps of the three filters in reverse order for one call. */
struct TapsInReverse
{
    std::array<double, DeEsserEngine::maxFirLength> band;
    std::array<double, DeEsserEngine::maxFirLength> splitBand;
    std::array<double, DeEsserEngine::maxFirLength> weighting;
};

/** What every chunk of a call shares: the record, the profile and the
    designs in force, turned into the kernels' terms once per call. */
ChunkJob describeCall (const DeEsserEngine& engine, const TapsInReverse& taps) noexcept
{
    const auto& model = engine.model;
    const auto& parameters = engine.parameters;
    const std::size_t profileSlot = profileIndex (parameters.response);
    const ResponseProfile& profile = model.profiles[profileSlot];
    const auto& curves = model.curveFamilies[profileSlot];
    const bool stage2 = profile.detectorStage2AttackMs > 0.0 || profile.detectorStage2ReleaseMs > 0.0;

    ChunkJob job;
    job.firLength = engine.firLength;
    job.bandTaps = taps.band.data();
    job.splitBandTaps = taps.splitBand.data();
    job.weightingTaps = taps.weighting.data();
    job.peak1On = model.peak1Hz > 0.0;
    job.peak2On = model.peak2Hz > 0.0;
    job.lowPassOn = model.detectorLowPassHz > 0.0;
    job.weightingOn = !model.weightingAxisHz.empty();
    job.bandSplit = parameters.bandSplit;
    job.detector = profile.differenceMode ? DetectorKind::difference
                   : profile.logDetector  ? DetectorKind::logDomain
                   : stage2               ? DetectorKind::plainTwoStage
                                          : DetectorKind::plain;
    job.k = engine.onePoleCoefficients.data();
    job.levelFloor = std::pow (10.0, std::max (-300.0, profile.levelFloorDb) * 0.1);
    job.detectorOffset = std::pow (10.0, profile.detectorOffsetDb / 20.0);
    job.detectorDbScale = 2.0 * powerToDb * profile.detectorLevelScale;
    job.differenceFloorDb = profile.differenceFloorDb;
    job.maxReductionDb = model.maxReductionDb;
    job.singleCurve = curves.size() == 1 ? &curves.front() : nullptr;
    job.gainCurve = curves.size() > 1 ? engine.gainCurve.data() : nullptr;
    job.lookahead = engine.lookaheadSamples;
    job.average1Length = engine.average1Length;
    job.average2Length = engine.average2Length;
    job.listenOutput = parameters.listenOutput;
    job.dryMinusWet = parameters.dryMinusWetListen;
    return job;
}

} // namespace

void DeEsserEngine::process (const double* const* input, double* const* output, std::int32_t numSamples) noexcept
{
    const int n = firLength;

    // Before the first prepare the rings are empty: output silence rather than
    // read outside them.
    DORLA_ASSERT (channels[0].inputRing.size() == static_cast<std::size_t> (2 * n));
    if (channels[0].inputRing.size() != static_cast<std::size_t> (2 * n))
    {
        for (int i = 0; i < numChannels; ++i)
            std::fill (output[i], output[i] + std::max (0, numSamples), 0.0);
        return;
    }

    const double outputGainTarget = std::pow (10.0, parameters.outputGainDb / 20.0);
    const double wetFraction = std::min (1.0, std::max (0.0, parameters.dryWet / 10.0));
    const double dryFraction = 1.0 - wetFraction;
    const double depthTarget = std::pow (10.0, -(dryFraction * dryFraction * dryFraction));
    const double reductionTarget = parameters.reductionDb;
    const double hqTarget = parameters.highQuality ? 1.0 : 0.0;

    if (!smoothingStarted)
    {
        smoothedOutputGain = outputGainTarget;
        smoothedDepth = depthTarget;
        smoothedReductionDb = reductionTarget;
        smoothedHqMix = hqTarget;
        updateGainCurve (reductionTarget);
        smoothingStarted = true;
    }

    const double glide10 = std::exp (-1.0 / (sampleRate * 0.01));
    const double glide4 = std::exp (-1.0 / (sampleRate * 0.004));

    if (numSamples < 1)
        return;

    TapsInReverse taps;
    reverseTaps (bandFir, firLength, taps.band);
    if (parameters.bandSplit)
        reverseTaps (splitBandFir, firLength, taps.splitBand);
    if (!model.weightingAxisHz.empty())
        reverseTaps (weightingFir, firLength, taps.weighting);

    ChunkJob job = describeCall (*this, taps);
    constexpr int capacity = ChunkJob::capacity;

    // Gliding Reduction moves the gain curve; only a family of two curves or more reads it.
    const bool curveFollowsReduction = job.gainCurve != nullptr && gainCurveFollowsAmount();
    bool reductionGlided = false;

    std::array<double, capacity> outputGain;
    std::array<double, capacity> depth;
    std::array<double, capacity> hqMix;
    std::array<GainCurveSegment, capacity> curveSegments;
    job.outputGain = outputGain.data();
    job.depth = depth.data();
    job.hqMix = hqMix.data();

    const ChannelChunkKernel processChannelChunk = channelChunkKernel();

    for (int start = 0; start < numSamples; start += capacity)
    {
        const int count = std::min (capacity, numSamples - start);
        job.numSamples = count;

        // The values every channel shares, once per sample.
        glide (smoothedOutputGain, outputGainTarget, glide10, count, outputGain.data());
        glide (smoothedDepth, depthTarget, glide10, count, depth.data());

        bool glidingNow = false;
        for (int s = 0; s < count; ++s)
        {
            if (smoothedReductionDb != reductionTarget)
            {
                smoothedReductionDb += (reductionTarget - smoothedReductionDb) * (1.0 - glide10);
                if (std::abs (smoothedReductionDb - reductionTarget) <= 1e-5)
                    smoothedReductionDb = reductionTarget;
                glidingNow = true;
            }
            if (curveFollowsReduction && (glidingNow || reductionGlided))
                curveSegments[static_cast<std::size_t> (s)] = gainCurveSegment (smoothedReductionDb);
        }
        // gainCurve is brought up to date at the end of the call, so from the
        // first glide on the rest of the call reads the curve from the tables.
        reductionGlided = reductionGlided || glidingNow;
        job.glidingCurve = reductionGlided && curveFollowsReduction ? curveSegments.data() : nullptr;

        glideHqMix (smoothedHqMix, hqTarget, glide4, count, hqMix.data());

        const auto mixEnd = hqMix.begin() + count;
        job.instantPath = std::any_of (hqMix.begin(), mixEnd, [] (double f) { return f < 0.999999999; });
        job.lookaheadPath = std::any_of (hqMix.begin(), mixEnd, [] (double f) { return f > 1e-9; });

        std::array<ChannelState*, maxChannels> states;
        std::array<const double*, maxChannels> chunkIn;
        std::array<double*, maxChannels> chunkOut;
        for (int i = 0; i < numChannels; ++i)
        {
            states[static_cast<std::size_t> (i)] = &channels[static_cast<std::size_t> (i)];
            chunkIn[static_cast<std::size_t> (i)] = input[i] + start;
            chunkOut[static_cast<std::size_t> (i)] = output[i] + start;
        }

        const double lowest = processChannelChunk (job, states.data(), chunkIn.data(), chunkOut.data(), numChannels);
        if (blockMinGainDb > lowest)
            blockMinGainDb = lowest;
    }

    // The lookups read the gliding curve entry by entry; the array itself
    // catches up once per call.
    if (reductionGlided)
        updateGainCurve (smoothedReductionDb);
}

} // namespace dorla
