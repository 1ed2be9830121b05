#include "DeEsserEngine.h"
#include "EngineIndices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dorla
{

namespace
{

/** Equal to the bit, so -0 and 0 are two amounts and a NaN equals itself. */
bool sameBits (double a, double b) noexcept
{
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

} // namespace

DeEsserEngine::DeEsserEngine (const DeEsserModel& modelToCopy)
    : model (modelToCopy)
{
    // Corners are interpolated geometrically, so keep their logarithms.
    logCornerFrequencies.reserve (model.cornerFrequencies.size());
    for (const double corner : model.cornerFrequencies)
        logCornerFrequencies.push_back (std::log (corner));

    buildThresholdTables();
}

void DeEsserEngine::prepare (double newSampleRate, std::int32_t channelCount)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channelCount, std::int32_t { 1 }, std::int32_t { maxChannels });

    // 35 taps per 48 kHz (about 0.73 ms), always even so the delay N / 2 is whole.
    firLength = static_cast<std::int32_t> (
        std::clamp (2 * std::lround (sampleRate * 35.0 / 48000.0), 8L, static_cast<long> (maxFirLength)));
    lookaheadSamples = static_cast<std::int32_t> (std::max (2L, std::lround (model.lookaheadMs * 0.001 * sampleRate)));
    average1Length = lookaheadSamples / 2 + 1;
    average2Length = lookaheadSamples - lookaheadSamples / 2 + 1;

    const auto n = static_cast<std::size_t> (firLength);
    const auto l = static_cast<std::size_t> (lookaheadSamples);

    for (auto& channel : channels)
    {
        channel = ChannelState {};
        channel.inputRing.assign (2 * n, 0.0);
        channel.detectorRing.assign (2 * n, 0.0);
        channel.delayedDry.assign (l + 1, 0.0);
        channel.delayedSplitBand.assign (l + 1, 0.0);
        channel.delayedBand.assign (l + 1, 0.0);
        channel.minValues.assign (l + 2, 0.0);
        channel.minStamps.assign (l + 2, 0);
        channel.average1Ring.assign (static_cast<std::size_t> (average1Length), 0.0);
        channel.average2Ring.assign (static_cast<std::size_t> (average2Length), 0.0);
    }

    // A new rate needs a new weighting and new bin logarithms even at the
    // same FIR length.
    weightingDesignLength = 0;
    logBinLength = 0;
    designFirFilters();
    updateTimeConstants();
    resetChannels();
}

void DeEsserEngine::resetChannels() noexcept
{
    for (auto& channel : channels)
    {
        for (auto* buffer : { &channel.inputRing, &channel.detectorRing, &channel.delayedDry, &channel.delayedSplitBand,
                              &channel.delayedBand, &channel.average1Ring, &channel.average2Ring })
            std::fill (buffer->begin(), buffer->end(), 0.0);

        channel.ringPos = 0;
        channel.delayPos = 0;
        channel.dequeHead = 0;
        channel.dequeCount = 0;
        channel.average1Pos = 0;
        channel.average2Pos = 0;
        channel.bandEnergy = 0.0;
        channel.detectorEnergy = 0.0;
        channel.detectorStage2 = 0.0;
        channel.average1Sum = 0.0;
        channel.average2Sum = 0.0;
        channel.sampleCounter = 0;
        channel.bandLevelDb = -300.0;
        channel.detectorLevelDb = -300.0;
        channel.differenceDb = -300.0;

        // Whole sections, states included: every filter starts from rest.
        channel.detectorHighPass = detectorHighPass;
        channel.detectorLowPass = detectorLowPass;
        channel.detectorPeak1 = detectorPeak1;
        channel.detectorPeak2 = detectorPeak2;
    }

    smoothingStarted = false;
}

void DeEsserEngine::setParameters (const EngineParameters& record) noexcept
{
    const bool frequencyMoved = std::abs (record.frequency - parameters.frequency) > 1e-9;
    const bool profileChanged = record.speed != parameters.speed || record.response != parameters.response ||
                                record.bandSplit != parameters.bandSplit;

    parameters = record;

    if (frequencyMoved)
        designFirFilters();

    if (profileChanged)
        updateTimeConstants();

    // The curve follows a new response at once, at the amount now in effect;
    // process glides that amount toward the new target. A record that moves
    // neither (a Frequency sweep, say) finds the curve built already.
    const double amountDb = smoothingStarted ? smoothedReductionDb : parameters.reductionDb;
    if (gainCurveProfile != profileIndex (parameters.response) || !sameBits (gainCurveAmountDb, amountDb))
        updateGainCurve (amountDb);
}

} // namespace dorla
