#include "DeEsserEngine.h"
#include "EngineAssert.h"
#include "EngineIndices.h"

#include <algorithm>
#include <cmath>

namespace dorla
{

namespace
{

/** ln(10) / 20: 10^(dB / 20) == exp(dB * dbToLogAmplitude). */
constexpr double dbToLogAmplitude = 0.11512925464970228;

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

/** One convolution over a contiguous run of the mirrored ring: newest[-j] is
    the sample written j samples ago. Independent lanes keep it vectorisable. */
double convolve (const double* taps, const double* newest, int n) noexcept
{
    double sum = 0.0;
#pragma omp simd reduction(+ : sum)
    for (int j = 0; j < n; ++j)
        sum += taps[j] * newest[-j];
    return sum;
}

/** The band and split-band convolutions over the same input run in one pass. */
void convolvePair (const double* tapsA, const double* tapsB, const double* newest, int n, double& sumA,
                   double& sumB) noexcept
{
    double a = 0.0;
    double b = 0.0;
#pragma omp simd reduction(+ : a, b)
    for (int j = 0; j < n; ++j)
    {
        a += tapsA[j] * newest[-j];
        b += tapsB[j] * newest[-j];
    }
    sumA = a;
    sumB = b;
}

/** One-pole step toward an input, with separate rising and falling coefficients. */
double follow (double state, double input, double rising, double falling) noexcept
{
    const double k = input > state ? rising : falling;
    return input + (state - input) * k;
}

} // namespace

void DeEsserEngine::process (const double* const* input, double* const* output, std::int32_t numSamples) noexcept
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

    if (! smoothingStarted)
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
    const bool weightingOn = ! model.weightingAxisHz.empty();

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

    const auto listen = [listenOutput, dryMinusWet] (double wet, double dry, double band) noexcept
    {
        if (listenOutput == 1)
            return band;
        if (listenOutput == 2)
            return wet - 0.992 * dry;
        return dryMinusWet ? dry - 0.75 * wet : wet;
    };

    const auto attenuate = [bandSplit] (double gain, double depth, double dry, double split) noexcept
    {
        return bandSplit ? dry + (gain - 1.0) * depth * split : (1.0 - (1.0 - gain) * depth) * dry;
    };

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

            // A non-finite sample would poison every recursive state for good;
            // it enters as silence instead.
            double x = input[i][s];
            if (! std::isfinite (x))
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

            const double* newestInput = inputRing + p + n;
            double band = 0.0;
            double split = 0.0;
            if (bandSplit)
                convolvePair (bandFir.data(), splitBandFir.data(), newestInput, n, band, split);
            else
                band = convolve (bandFir.data(), newestInput, n);

            const double dry = newestInput[-half];
            c.ringPos = p + 1 == n ? 0 : p + 1;

            // Band level
            c.bandEnergy = follow (c.bandEnergy, band * band, k[0], k[1]);
            const double bandDb = 10.0 * std::log10 (levelFloor + c.bandEnergy);
            if (! profile.differenceMode)
                c.bandLevelDb = follow (c.bandLevelDb, bandDb, k[2], k[3]);

            // Detector level
            const double* newestDetector = detectorRing + p + n;
            double det = weightingOn ? convolve (weightingFir.data(), newestDetector, n) : newestDetector[-half];
            if (lowPassOn)
                det = c.detectorLowPass.processSample (det);

            const double power = det * det;
            double energy = 0.0;

            if (profile.differenceMode)
            {
                c.detectorEnergy = follow (c.detectorEnergy, power, k[8], k[9]);
                energy = c.detectorEnergy;
            }
            else if (profile.logDetector)
            {
                c.detectorEnergy = follow (c.detectorEnergy, power, k[8], k[9]);
                const double z = 10.0 * std::log10 (c.detectorEnergy + 1e-30);
                c.detectorLevelDb = follow (c.detectorLevelDb, z, k[4], k[5]);
                energy = std::pow (10.0, c.detectorLevelDb * 0.1);
            }
            else
            {
                c.detectorEnergy = follow (c.detectorEnergy, power, k[4], k[5]);
                energy = c.detectorEnergy;
                if (stage2)
                {
                    c.detectorStage2 = follow (c.detectorStage2, c.detectorEnergy, k[6], k[7]);
                    energy = c.detectorStage2;
                }
            }

            const double detDb =
                20.0 * profile.detectorLevelScale * std::log10 (std::sqrt (std::max (0.0, energy)) + detectorOffset);

            // Level difference
            double diff = 0.0;
            if (profile.differenceMode)
            {
                const double d = std::max (profile.differenceFloorDb, bandDb - detDb);
                c.differenceDb = follow (c.differenceDb, d, k[10], k[11]);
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

} // namespace dorla
