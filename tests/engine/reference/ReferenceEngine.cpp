#include "ReferenceEngine.h"

#include "engine/EngineAssert.h"
#include "engine/EngineIndices.h"
#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace dorla::reference
{

namespace
{

/** 10 / ln(10): 10 log10(x) == powerToDb * ln(x). The natural logarithm is
    markedly cheaper than log10 and the two per sample and channel show. */
constexpr double powerToDb = 4.3429448190325182765;

/** Reduction in dB (0 down to -20) that the active gain curve gives for a level difference. */
double gainFromCurve (const std::array<double, DeEsserEngine::gainCurveSize>& curve, double diff) noexcept
{
    if (diff <= curve.front())
        return 0.0;

    if (diff >= curve.back())
        return -DeEsserEngine::gainCurveStepDb * (DeEsserEngine::gainCurveSize - 1);

    const auto k = static_cast<std::size_t> (std::upper_bound (curve.begin(), curve.end(), diff) - curve.begin());
    const double below = curve[k - 1];
    const double above = curve[k];
    const double t = above > below ? (diff - below) / (above - below) : 1.0;
    return -(static_cast<double> (k - 1) + t) * DeEsserEngine::gainCurveStepDb;
}

/** A profile with a single curve reads it directly, extending its last segment. */
double gainFromSingleCurve (const ReductionCurve& curve, double diff) noexcept
{
    const auto& a = curve.levelAxis;
    const auto& y = curve.gainValues;
    const std::size_t m = a.size();

    if (m == 0)
        return 0.0;

    if (m == 1 || diff <= a[0])
        return y[0];

    if (diff >= a[m - 1])
        return y[m - 1] + (y[m - 1] - y[m - 2]) / (a[m - 1] - a[m - 2]) * (diff - a[m - 1]);

    const auto k = static_cast<std::size_t> (std::upper_bound (a.begin(), a.end(), diff) - a.begin());
    return y[k - 1] + (diff - a[k - 1]) / (a[k] - a[k - 1]) * (y[k] - y[k - 1]);
}

/** Lanes of independent partial sums in the convolutions: enough to hide the
    latency of the additions and to fill the vector units, while the order of
    the additions stays fixed (no fast-math needed). */
constexpr int convolutionLanes = 8;

double sumLanes (const double (&lanes)[convolutionLanes]) noexcept
{
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

/** Dot product of reversed taps with a contiguous run of the mirrored ring,
    oldest sample first; both run forward, so the lanes map onto vector loads. */
double convolve (const double* reversedTaps, const double* oldest, int n) noexcept
{
    double lanes[convolutionLanes] = {};
    int j = 0;

    for (; j + convolutionLanes <= n; j += convolutionLanes)
        for (int l = 0; l < convolutionLanes; ++l)
            lanes[l] += reversedTaps[j + l] * oldest[j + l];

    // The engine's lengths are even: the rest goes in pairs, which stay vectorised.
    for (; j + 2 <= n; j += 2)
    {
        lanes[0] += reversedTaps[j] * oldest[j];
        lanes[1] += reversedTaps[j + 1] * oldest[j + 1];
    }

    if (j < n)
        lanes[2] += reversedTaps[j] * oldest[j];

    return sumLanes (lanes);
}

/** Taps in reverse order, so the convolution reads the ring forward. */
void reverseTaps (const std::array<double, DeEsserEngine::maxFirLength>& taps, int n,
                  std::array<double, DeEsserEngine::maxFirLength>& reversed) noexcept
{
    for (int j = 0; j < n; ++j)
        reversed[static_cast<std::size_t> (j)] = taps[static_cast<std::size_t> (n - 1 - j)];
}

/** One-pole step toward an input; pair[0] is the coefficient while the input
    rises above the state, pair[1] otherwise. The choice is an index rather
    than a branch: on noise it flips at random and a mispredicted branch per
    envelope costs more than the rest of the step. */
double follow (double state, double input, const double* pair) noexcept
{
    const double k = pair[static_cast<int> (!(input > state))];
    return input + (state - input) * k;
}

} // namespace

void ReferenceEngine::process (const double* const* input, double* const* output, std::int32_t numSamples) noexcept
{
    const int n = firLength;
    const int half = n / 2;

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

    const std::size_t profileSlot = profileIndex (parameters.response);
    const ResponseProfile& profile = model.profiles[profileSlot];
    const auto& curves = model.curveFamilies[profileSlot];
    const double detectorOffset = std::pow (10.0, profile.detectorOffsetDb / 20.0);
    const double levelFloor = std::pow (10.0, std::max (-300.0, profile.levelFloorDb) * 0.1);
    const bool stage2 = profile.detectorStage2AttackMs > 0.0 || profile.detectorStage2ReleaseMs > 0.0;

    const bool lowPassOn = model.detectorLowPassHz > 0.0;
    const bool peak1On = model.peak1Hz > 0.0;
    const bool peak2On = model.peak2Hz > 0.0;
    const bool weightingOn = !model.weightingAxisHz.empty();

    if (numSamples < 1)
        return;

    const bool bandSplit = parameters.bandSplit;
    const std::int32_t listenOutput = parameters.listenOutput;
    const bool dryMinusWet = parameters.dryMinusWetListen;
    const double maxReduction = model.maxReductionDb;
    const int lookahead = lookaheadSamples;
    const int queueSize = lookahead + 2;
    const int length1 = average1Length;
    const int length2 = average2Length;
    const auto& k = onePoleCoefficients;

    // The sample written j samples ago sits at ringPos + n - j, so the taps
    // reversed meet the ring's run from ringPos + 1 upward.
    std::array<double, maxFirLength> bandTaps;
    std::array<double, maxFirLength> splitBandTaps;
    std::array<double, maxFirLength> weightingTaps;
    reverseTaps (bandFir, n, bandTaps);
    if (bandSplit)
        reverseTaps (splitBandFir, n, splitBandTaps);
    if (weightingOn)
        reverseTaps (weightingFir, n, weightingTaps);

    const auto listen = [listenOutput, dryMinusWet] (double wet, double dry, double band) noexcept
    {
        if (listenOutput == 1)
            return band;
        if (listenOutput == 2)
            return wet - 0.992 * dry;
        return dryMinusWet ? dry - 0.75 * wet : wet;
    };

    const auto attenuate = [bandSplit] (double gain, double depth, double dry, double split) noexcept
    { return bandSplit ? dry + (gain - 1.0) * depth * split : (1.0 - (1.0 - gain) * depth) * dry; };

    for (int s = 0; s < numSamples; ++s)
    {
        smoothedOutputGain += (outputGainTarget - smoothedOutputGain) * (1.0 - glide10);
        smoothedDepth += (depthTarget - smoothedDepth) * (1.0 - glide10);

        if (smoothedReductionDb != reductionTarget)
        {
            smoothedReductionDb += (reductionTarget - smoothedReductionDb) * (1.0 - glide10);
            if (std::abs (smoothedReductionDb - reductionTarget) <= 1e-5)
                smoothedReductionDb = reductionTarget;
            updateGainCurve (smoothedReductionDb);
        }

        smoothedHqMix += (hqTarget - smoothedHqMix) * (1.0 - glide4);
        if (std::abs (smoothedHqMix - hqTarget) <= 1e-4)
            smoothedHqMix = hqTarget;

        const double hqMix = smoothedHqMix;
        const double depth = smoothedDepth;

        for (int i = 0; i < numChannels; ++i)
        {
            ChannelState& c = channels[static_cast<std::size_t> (i)];
            const int p = c.ringPos;

            // A non-finite sample would poison every recursive state for good,
            // and so would an absurdly large finite one (its square overflows
            // the band energy to infinity, then NaN); either enters as silence.
            // The comparison is false for NaN too.
            double x = input[i][s];
            if (!(std::abs (x) <= maxInputMagnitude))
                x = 0.0;

            // Filters
            double* inputRing = c.inputRing.data();
            double* detectorRing = c.detectorRing.data();
            inputRing[p] = x;
            inputRing[p + n] = x;

            double xd = c.detectorHighPass.processSample (x);
            if (peak1On)
                xd = c.detectorPeak1.processSample (xd);
            if (peak2On)
                xd = c.detectorPeak2.processSample (xd);
            detectorRing[p] = xd;
            detectorRing[p + n] = xd;

            const double band = convolve (bandTaps.data(), inputRing + p + 1, n);
            const double split = bandSplit ? convolve (splitBandTaps.data(), inputRing + p + 1, n) : 0.0;

            const double dry = inputRing[p + n - half];
            c.ringPos = p + 1 == n ? 0 : p + 1;

            // Band level
            c.bandEnergy = follow (c.bandEnergy, band * band, &k[0]);
            const double bandDb = powerToDb * std::log (levelFloor + c.bandEnergy);
            if (!profile.differenceMode)
                c.bandLevelDb = follow (c.bandLevelDb, bandDb, &k[2]);

            // Detector level
            double det =
                weightingOn ? convolve (weightingTaps.data(), detectorRing + p + 1, n) : detectorRing[p + n - half];
            if (lowPassOn)
                det = c.detectorLowPass.processSample (det);

            const double power = det * det;
            double energy = 0.0;

            if (profile.differenceMode)
            {
                c.detectorEnergy = follow (c.detectorEnergy, power, &k[8]);
                energy = c.detectorEnergy;
            }
            else if (profile.logDetector)
            {
                c.detectorEnergy = follow (c.detectorEnergy, power, &k[8]);
                const double z = 10.0 * std::log10 (c.detectorEnergy + 1e-30);
                c.detectorLevelDb = follow (c.detectorLevelDb, z, &k[4]);
                energy = std::pow (10.0, c.detectorLevelDb * 0.1);
            }
            else
            {
                c.detectorEnergy = follow (c.detectorEnergy, power, &k[4]);
                energy = c.detectorEnergy;
                if (stage2)
                {
                    c.detectorStage2 = follow (c.detectorStage2, c.detectorEnergy, &k[6]);
                    energy = c.detectorStage2;
                }
            }

            const double detDb = 2.0 * powerToDb * profile.detectorLevelScale *
                                 std::log (std::sqrt (std::max (0.0, energy)) + detectorOffset);

            // Level difference
            double diff = 0.0;
            if (profile.differenceMode)
            {
                const double d = std::max (profile.differenceFloorDb, bandDb - detDb);
                c.differenceDb = follow (c.differenceDb, d, &k[10]);
                diff = c.differenceDb;
            }
            else
            {
                diff = c.bandLevelDb - detDb;
            }

            // Gain
            double f = 0.0;
            if (curves.size() == 1)
                f = gainFromSingleCurve (curves.front(), diff);
            else if (curves.size() > 1)
                f = gainFromCurve (gainCurve, diff);
            const double g = std::max (-maxReduction, f);

            // Lookahead: the dry, split and band signals of L samples ago
            int dp = c.delayPos;
            c.delayedDry[static_cast<std::size_t> (dp)] = dry;
            c.delayedSplitBand[static_cast<std::size_t> (dp)] = split;
            c.delayedBand[static_cast<std::size_t> (dp)] = band;
            dp = dp == lookahead ? 0 : dp + 1;
            c.delayPos = dp;
            const double dryL = c.delayedDry[static_cast<std::size_t> (dp)];
            const double splitL = c.delayedSplitBand[static_cast<std::size_t> (dp)];
            const double bandL = c.delayedBand[static_cast<std::size_t> (dp)];

            // Sliding minimum of the last L + 1 gains (monotonic queue)
            double* minValues = c.minValues.data();
            std::int64_t* minStamps = c.minStamps.data();
            const std::int64_t stamp = c.sampleCounter;

            while (c.dequeCount > 0)
            {
                int last = c.dequeHead + c.dequeCount - 1;
                if (last >= queueSize)
                    last -= queueSize;
                if (minValues[last] < g)
                    break;
                --c.dequeCount;
            }

            int slot = c.dequeHead + c.dequeCount;
            if (slot >= queueSize)
                slot -= queueSize;
            minValues[slot] = g;
            minStamps[slot] = stamp;
            ++c.dequeCount;

            while (minStamps[c.dequeHead] <= stamp - (lookahead + 1))
            {
                c.dequeHead = c.dequeHead == lookahead + 1 ? 0 : c.dequeHead + 1;
                --c.dequeCount;
            }

            const double minimum = minValues[c.dequeHead];

            // Two moving averages smooth the held minimum.
            double* ring1 = c.average1Ring.data();
            c.average1Sum += minimum - ring1[c.average1Pos];
            ring1[c.average1Pos] = minimum;
            c.average1Pos = c.average1Pos + 1 == length1 ? 0 : c.average1Pos + 1;
            const double mean1 = c.average1Sum / length1;

            double* ring2 = c.average2Ring.data();
            c.average2Sum += mean1 - ring2[c.average2Pos];
            ring2[c.average2Pos] = mean1;
            c.average2Pos = c.average2Pos + 1 == length2 ? 0 : c.average2Pos + 1;

            ++c.sampleCounter;
            const double avg = c.average2Sum / length2;

            // Running sums drift by rounding; re-add them exactly now and then.
            if ((c.sampleCounter & 0xFFFF) == 0)
            {
                double sum1 = 0.0;
                for (int j = 0; j < length1; ++j)
                    sum1 += ring1[j];
                double sum2 = 0.0;
                for (int j = 0; j < length2; ++j)
                    sum2 += ring2[j];
                c.average1Sum = sum1;
                c.average2Sum = sum2;
            }

            // HQ mix and meter
            const double metered = g + (avg - g) * hqMix;
            if (blockMinGainDb > metered)
                blockMinGainDb = metered;

            // Output
            double result = 0.0;

            if (hqMix < 0.999999999)
            {
                const double gain = std::exp (g * dbToLogAmplitude);
                result += (1.0 - hqMix) * listen (attenuate (gain, depth, dry, split), dry, band);
            }

            if (hqMix > 1e-9)
            {
                const double gain = std::exp (avg * dbToLogAmplitude);
                result += hqMix * listen (attenuate (gain, depth, dryL, splitL), dryL, bandL);
            }

            output[i][s] = result * smoothedOutputGain;
        }
    }
}

} // namespace dorla::reference
