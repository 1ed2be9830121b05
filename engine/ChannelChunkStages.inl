// The engine's work on one chunk of one channel, in stages: each stage a
// small loop over the chunk, so the convolutions, logarithms and
// exponentials vectorise over time and each recurrence runs as a tight
// serial loop with its state in locals, written back once per chunk.
//
// Compiled once per instruction set: the including file defines
// DORLA_KERNEL_NAMESPACE and DORLA_KERNEL_FMA and includes the standard
// headers before switching the target, so that no standard-library code is
// compiled for a wider set than plain x86-64.
//
// Every stage but the convolutions and the logarithms and exponentials
// performs the same operations in the same order as a sample-by-sample
// reading of the de-esser, so those give the same bits; the convolutions sum
// the taps in a different order, and may fuse multiply and add, which
// changes results only by rounding.

namespace dorla::DORLA_KERNEL_NAMESPACE
{

#include "VectorMath.h"

namespace
{

constexpr int capacity = ChunkJob::capacity;
constexpr int historyCapacity = DeEsserEngine::maxFirLength + capacity;

inline double multiplyAdd (double a, double b, double c) noexcept
{
#if DORLA_KERNEL_FMA
    return std::fma (a, b, c);
#else
    return a * b + c;
#endif
}

/** Convolution outputs computed together, their partial sums held in registers. */
constexpr int convolutionTile = DORLA_KERNEL_TILE;

/** width outputs of a convolution: out[l] = sum over j of taps[j] * history[l + j].
    Every output adds its products in the order of j whatever the width, so a
    sample's value does not depend on where a chunk boundary falls. */
template <int width>
inline void convolveOutputs (const double* taps, const double* history, int n, double* out) noexcept
{
    double sums[width] = {};
    for (int j = 0; j < n; ++j)
    {
        const double tap = taps[j];
        for (int l = 0; l < width; ++l)
            sums[l] = multiplyAdd (tap, history[j + l], sums[l]);
    }
    for (int l = 0; l < width; ++l)
        out[l] = sums[l];
}

/** The chunk's outputs of an n-tap FIR with reversed taps over a history
    whose first n - 1 entries precede the chunk. */
void convolveChunk (const double* reversedTaps, const double* history, int n, int numSamples, double* out) noexcept
{
    int s = 0;
    for (; s + convolutionTile <= numSamples; s += convolutionTile)
        convolveOutputs<convolutionTile> (reversedTaps, history + s, n, out + s);
    for (; s < numSamples; ++s)
        convolveOutputs<1> (reversedTaps, history + s, n, out + s);
}

/** Copies the n - 1 newest samples of a mirrored ring, oldest first. */
void loadHistory (const std::vector<double>& ring, std::int32_t ringPos, int n, double* history) noexcept
{
    const double* newest = ring.data() + ringPos + 1;
    for (int t = 0; t < n - 1; ++t)
        history[t] = newest[t];
}

/** Writes the n newest samples back into the mirrored ring at its new position. */
void storeHistory (const double* history, int numSamples, int n, std::int32_t newPos,
                   std::vector<double>& ring) noexcept
{
    const double* newest = history + numSamples - 1;
    double* r = ring.data();
    int pos = newPos;
    for (int t = 0; t < n; ++t)
    {
        r[pos] = newest[t];
        r[pos + n] = newest[t];
        pos = pos + 1 == n ? 0 : pos + 1;
    }
}

/** One-pole step toward an input: input + (state - input) * k, with k the
    attack coefficient while the input rises above the state and the release
    coefficient otherwise. A comparison there becomes a branch that
    mispredicts on noise; instead both steps are taken and the right one is
    the larger of the two when attack <= release (the faster attack), the
    smaller otherwise: for a rising input state - input is negative, so the
    smaller coefficient gives the larger result, and for a falling one the
    larger does. Rounded products and sums keep that order, so the result has
    the bits of the chosen step. */
struct Follower
{
    double attack;
    double release;

    double operator() (double state, double input) const noexcept
    {
        const double towardInput = state - input;
        const double attacked = input + towardInput * attack;
        const double released = input + towardInput * release;
        return attack <= release ? std::max (attacked, released) : std::min (attacked, released);
    }
};

/** Sanitises the input into the history: a non-finite or absurdly large
    sample would poison every recursive state, so it enters as silence. The
    comparison is false for NaN too. */
void acceptInput (const double* in, int numSamples, double* x) noexcept
{
    for (int s = 0; s < numSamples; ++s)
    {
        const double v = in[s];
        x[s] = std::abs (v) <= DeEsserEngine::maxInputMagnitude ? v : 0.0;
    }
}

/** The detector's equalisation: high-pass, then the peaking sections in use. */
template <bool peak1On, bool peak2On>
void equaliseDetector (ChannelState& c, const double* x, int numSamples, double* out) noexcept
{
    BiquadSection hp = c.detectorHighPass;
    BiquadSection p1 = c.detectorPeak1;
    BiquadSection p2 = c.detectorPeak2;

    for (int s = 0; s < numSamples; ++s)
    {
        double v = hp.processSample (x[s]);
        if (peak1On)
            v = p1.processSample (v);
        if (peak2On)
            v = p2.processSample (v);
        out[s] = v;
    }

    c.detectorHighPass = hp;
    c.detectorPeak1 = p1;
    c.detectorPeak2 = p2;
}

void equaliseDetector (const ChunkJob& job, ChannelState& c, const double* x, double* out) noexcept
{
    const int n = job.numSamples;
    if (job.peak1On && job.peak2On)
        equaliseDetector<true, true> (c, x, n, out);
    else if (job.peak1On)
        equaliseDetector<true, false> (c, x, n, out);
    else if (job.peak2On)
        equaliseDetector<false, true> (c, x, n, out);
    else
        equaliseDetector<false, false> (c, x, n, out);
}

void lowPass (ChannelState& c, double* signal, int numSamples) noexcept
{
    BiquadSection section = c.detectorLowPass;
    for (int s = 0; s < numSamples; ++s)
        signal[s] = section.processSample (signal[s]);
    c.detectorLowPass = section;
}

/** Envelope of a signal taken as it is. */
void followLevel (double& state, const double* signal, double attack, double release, int numSamples,
                  double* envelope) noexcept
{
    const Follower step { attack, release };
    double e = state;
    for (int s = 0; s < numSamples; ++s)
    {
        e = step (e, signal[s]);
        envelope[s] = e;
    }
    state = e;
}

/** The band's and the detector's energy envelopes side by side: two
    independent recurrences in one loop overlap in the pipeline. */
void followBothEnergies (ChannelState& c, const double* band, const double* det, const double* k,
                         std::size_t detectorPair, int numSamples, double* bandEnergy, double* detectorEnergy) noexcept
{
    double b = c.bandEnergy;
    double d = c.detectorEnergy;
    const Follower bandStep { k[0], k[1] };
    const Follower detectorStep { k[detectorPair], k[detectorPair + 1] };
    for (int s = 0; s < numSamples; ++s)
    {
        b = bandStep (b, band[s] * band[s]);
        d = detectorStep (d, det[s] * det[s]);
        bandEnergy[s] = b;
        detectorEnergy[s] = d;
    }
    c.bandEnergy = b;
    c.detectorEnergy = d;
}

/** The detector's level in dB: envelopes as the profile's detector kind says,
    then detectorDbScale * ln(sqrt(energy) + offset). */
void detectorLevels (const ChunkJob& job, ChannelState& c, const double* det, const double* band, int numSamples,
                     double* bandEnergy, double* detectorDb) noexcept
{
    const double* k = job.k;
    alignas (64) double energy[capacity];

    switch (job.detector)
    {
        case DetectorKind::difference:
            followBothEnergies (c, band, det, k, 8, numSamples, bandEnergy, energy);
            break;
        case DetectorKind::logDomain:
        {
            followBothEnergies (c, band, det, k, 8, numSamples, bandEnergy, energy);
            alignas (64) double z[capacity];
            scaledLogs (energy, 1e-30, powerToDb, z, numSamples);
            followLevel (c.detectorLevelDb, z, k[4], k[5], numSamples, z);
            // 10^(dB / 10) = e^(dB * ln(10) / 10)
            scaledExps (z, 0.23025850929940456840, energy, numSamples);
            break;
        }
        case DetectorKind::plain:
            followBothEnergies (c, band, det, k, 4, numSamples, bandEnergy, energy);
            break;
        case DetectorKind::plainTwoStage:
            followBothEnergies (c, band, det, k, 4, numSamples, bandEnergy, energy);
            followLevel (c.detectorStage2, energy, k[6], k[7], numSamples, energy);
            break;
    }

    for (int s = 0; s < numSamples; ++s)
        energy[s] = std::sqrt (std::max (0.0, energy[s]));
    scaledLogs (energy, job.detectorOffset, job.detectorDbScale, detectorDb, numSamples);
}

/** Reduction in dB that a gain curve gives for a level difference: an upper
    bound over its entries, read through entry (a function of the index). */
template <typename Entry> double gainFromCurve (const Entry& entry, double diff) noexcept
{
    constexpr std::size_t size = DeEsserEngine::gainCurveSize;

    if (diff <= entry (0))
        return 0.0;

    if (diff >= entry (size - 1))
        return -DeEsserEngine::gainCurveStepDb * (size - 1);

    // The first entry above diff; entry 0 is not, entry size - 1 is.
    std::size_t below = 0;
    std::size_t count = size - 1;
    while (count > 1)
    {
        const std::size_t step = count / 2;
        // Selects rather than branches: the outcome is a coin toss per sample.
        const bool notAbove = entry (below + step) <= diff;
        below = notAbove ? below + step : below;
        count = notAbove ? count - step : step;
    }

    const std::size_t k = below + 1;
    const double lower = entry (k - 1);
    const double upper = entry (k);
    const double t = upper > lower ? (diff - lower) / (upper - lower) : 1.0;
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

/** Gains in dB from the level differences, no deeper than the model's limit. */
void computeGains (const ChunkJob& job, const double* diff, int numSamples, double* gain) noexcept
{
    constexpr double unreached = DeEsserEngine::unreachedLevelDb;
    const double floor = -job.maxReductionDb;

    if (job.singleCurve != nullptr)
    {
        for (int s = 0; s < numSamples; ++s)
            gain[s] = std::max (floor, gainFromSingleCurve (*job.singleCurve, diff[s]));
    }
    else if (job.glidingCurve != nullptr)
    {
        // Only the entries the search reads, from the tables, at each sample's amount.
        for (int s = 0; s < numSamples; ++s)
        {
            const GainCurveSegment& segment = job.glidingCurve[s];
            const auto entry = [&segment] (std::size_t j) { return gainCurveEntry (segment, j, unreached); };
            gain[s] = std::max (floor, gainFromCurve (entry, diff[s]));
        }
    }
    else if (job.gainCurve != nullptr)
    {
        const double* curve = job.gainCurve;
        const auto entry = [curve] (std::size_t j) { return curve[j]; };
        for (int s = 0; s < numSamples; ++s)
            gain[s] = std::max (floor, gainFromCurve (entry, diff[s]));
    }
    else
    {
        for (int s = 0; s < numSamples; ++s)
            gain[s] = std::max (floor, 0.0);
    }
}

/** The dry, split and band signals of lookahead samples ago, through the delay lines. */
void delayForLookahead (const ChunkJob& job, ChannelState& c, const double* dry, const double* split,
                        const double* band, int numSamples, double* dryL, double* splitL, double* bandL) noexcept
{
    const int lookahead = job.lookahead;
    double* delayedDry = c.delayedDry.data();
    double* delayedSplit = c.delayedSplitBand.data();
    double* delayedBand = c.delayedBand.data();
    int dp = c.delayPos;

    for (int s = 0; s < numSamples; ++s)
    {
        delayedDry[dp] = dry[s];
        delayedSplit[dp] = split[s];
        delayedBand[dp] = band[s];
        dp = dp == lookahead ? 0 : dp + 1;
        dryL[s] = delayedDry[dp];
        splitL[s] = delayedSplit[dp];
        bandL[s] = delayedBand[dp];
    }

    c.delayPos = dp;
}

/** The sliding minimum of the last L + 1 gains (a monotonic queue), smoothed
    by two moving averages whose running sums are re-added exactly every
    65536 samples, since they drift by rounding. */
void smoothHeldMinimum (const ChunkJob& job, ChannelState& c, const double* gain, int numSamples,
                        double* average) noexcept
{
    const int lookahead = job.lookahead;
    const int queueSize = lookahead + 2;
    const int length1 = job.average1Length;
    const int length2 = job.average2Length;
    double* minValues = c.minValues.data();
    std::int64_t* minStamps = c.minStamps.data();
    double* ring1 = c.average1Ring.data();
    double* ring2 = c.average2Ring.data();

    int head = c.dequeHead;
    int count = c.dequeCount;
    int pos1 = c.average1Pos;
    int pos2 = c.average2Pos;
    double sum1 = c.average1Sum;
    double sum2 = c.average2Sum;
    std::int64_t stamp = c.sampleCounter;

    for (int s = 0; s < numSamples; ++s)
    {
        const double g = gain[s];

        while (count > 0)
        {
            int last = head + count - 1;
            if (last >= queueSize)
                last -= queueSize;
            if (minValues[last] < g)
                break;
            --count;
        }

        int slot = head + count;
        if (slot >= queueSize)
            slot -= queueSize;
        minValues[slot] = g;
        minStamps[slot] = stamp;
        ++count;

        while (minStamps[head] <= stamp - (lookahead + 1))
        {
            head = head == lookahead + 1 ? 0 : head + 1;
            --count;
        }

        const double minimum = minValues[head];

        sum1 += minimum - ring1[pos1];
        ring1[pos1] = minimum;
        pos1 = pos1 + 1 == length1 ? 0 : pos1 + 1;
        const double mean1 = sum1 / length1;

        sum2 += mean1 - ring2[pos2];
        ring2[pos2] = mean1;
        pos2 = pos2 + 1 == length2 ? 0 : pos2 + 1;

        ++stamp;
        average[s] = sum2 / length2;

        if ((stamp & 0xFFFF) == 0)
        {
            sum1 = 0.0;
            for (int j = 0; j < length1; ++j)
                sum1 += ring1[j];
            sum2 = 0.0;
            for (int j = 0; j < length2; ++j)
                sum2 += ring2[j];
        }
    }

    c.dequeHead = head;
    c.dequeCount = count;
    c.average1Pos = pos1;
    c.average2Pos = pos2;
    c.average1Sum = sum1;
    c.average2Sum = sum2;
    c.sampleCounter = stamp;
}

/** Lowest gain the meter sees: each sample's gain blended toward the
    lookahead path's by the HQ mix. */
double lowestMeteredGain (const double* gain, const double* average, const double* hqMix, int numSamples) noexcept
{
    double lowest = std::numeric_limits<double>::infinity();
    for (int s = 0; s < numSamples; ++s)
    {
        const double metered = gain[s] + (average[s] - gain[s]) * hqMix[s];
        lowest = lowest > metered ? metered : lowest;
    }
    return lowest;
}

/** The listen output chosen by the record. */
struct Listen
{
    std::int32_t output;
    bool dryMinusWet;

    double operator() (double wet, double dry, double band) const noexcept
    {
        if (output == 1)
            return band;
        if (output == 2)
            return wet - 0.992 * dry;
        return dryMinusWet ? dry - 0.75 * wet : wet;
    }
};

/** The attenuated signal: only the split band, or the whole signal. */
struct Attenuate
{
    bool bandSplit;

    double operator() (double gain, double depth, double dry, double split) const noexcept
    {
        return bandSplit ? dry + (gain - 1.0) * depth * split : (1.0 - (1.0 - gain) * depth) * dry;
    }
};

/** Blends the instantaneous and the lookahead paths by the HQ mix and applies the output gain. */
void mixOutput (const ChunkJob& job, const double* dry, const double* split, const double* band,
                const double* instantGain, const double* dryL, const double* splitL, const double* bandL,
                const double* lookaheadGain, double* out) noexcept
{
    const Listen listen { job.listenOutput, job.dryMinusWet };
    const Attenuate attenuate { job.bandSplit };

    for (int s = 0; s < job.numSamples; ++s)
    {
        const double hqMix = job.hqMix[s];
        const double depth = job.depth[s];
        double result = 0.0;

        if (hqMix < 0.999999999)
            result += (1.0 - hqMix) * listen (attenuate (instantGain[s], depth, dry[s], split[s]), dry[s], band[s]);

        if (hqMix > 1e-9)
            result += hqMix * listen (attenuate (lookaheadGain[s], depth, dryL[s], splitL[s]), dryL[s], bandL[s]);

        out[s] = result * job.outputGain[s];
    }
}

} // namespace

double processChannelChunk (const ChunkJob& job, ChannelState& c, const double* in, double* out) noexcept
{
    const int n = job.firLength;
    const int half = n / 2;
    const int numSamples = job.numSamples;
    const auto newPos = static_cast<std::int32_t> ((c.ringPos + numSamples) % n);

    // Filters: the input and the equalised detector input, each after its
    // n - 1 predecessors, so every convolution reads one contiguous run.
    alignas (64) double inputHistory[historyCapacity];
    alignas (64) double detectorHistory[historyCapacity];
    double* x = inputHistory + n - 1;
    double* xd = detectorHistory + n - 1;
    loadHistory (c.inputRing, c.ringPos, n, inputHistory);
    loadHistory (c.detectorRing, c.ringPos, n, detectorHistory);
    acceptInput (in, numSamples, x);
    equaliseDetector (job, c, x, xd);
    storeHistory (inputHistory, numSamples, n, newPos, c.inputRing);
    storeHistory (detectorHistory, numSamples, n, newPos, c.detectorRing);
    c.ringPos = newPos;

    alignas (64) double band[capacity];
    alignas (64) double split[capacity];
    alignas (64) double det[capacity];
    const double* dry = x - half;
    convolveChunk (job.bandTaps, inputHistory, n, numSamples, band);
    if (job.bandSplit)
        convolveChunk (job.splitBandTaps, inputHistory, n, numSamples, split);
    else
        std::fill (split, split + numSamples, 0.0);
    if (job.weightingOn)
        convolveChunk (job.weightingTaps, detectorHistory, n, numSamples, det);
    else
        std::copy (xd - half, xd - half + numSamples, det);
    if (job.lowPassOn)
        lowPass (c, det, numSamples);

    // Levels and their difference
    alignas (64) double bandEnergy[capacity];
    alignas (64) double bandDb[capacity];
    alignas (64) double detectorDb[capacity];
    alignas (64) double diff[capacity];
    detectorLevels (job, c, det, band, numSamples, bandEnergy, detectorDb);
    scaledLogs (bandEnergy, job.levelFloor, powerToDb, bandDb, numSamples);

    if (job.detector == DetectorKind::difference)
    {
        for (int s = 0; s < numSamples; ++s)
            diff[s] = std::max (job.differenceFloorDb, bandDb[s] - detectorDb[s]);
        followLevel (c.differenceDb, diff, job.k[10], job.k[11], numSamples, diff);
    }
    else
    {
        followLevel (c.bandLevelDb, bandDb, job.k[2], job.k[3], numSamples, diff);
        for (int s = 0; s < numSamples; ++s)
            diff[s] = diff[s] - detectorDb[s];
    }

    // Gain, lookahead, held minimum
    alignas (64) double gain[capacity];
    alignas (64) double average[capacity];
    alignas (64) double dryL[capacity];
    alignas (64) double splitL[capacity];
    alignas (64) double bandL[capacity];
    computeGains (job, diff, numSamples, gain);
    delayForLookahead (job, c, dry, split, band, numSamples, dryL, splitL, bandL);
    smoothHeldMinimum (job, c, gain, numSamples, average);
    const double lowest = lowestMeteredGain (gain, average, job.hqMix, numSamples);

    // Output
    alignas (64) double instantGain[capacity];
    alignas (64) double lookaheadGain[capacity];
    if (job.instantPath)
        scaledExps (gain, dbToLogAmplitude, instantGain, numSamples);
    if (job.lookaheadPath)
        scaledExps (average, dbToLogAmplitude, lookaheadGain, numSamples);
    mixOutput (job, dry, split, band, instantGain, dryL, splitL, bandL, lookaheadGain, out);

    return lowest;
}

} // namespace dorla::DORLA_KERNEL_NAMESPACE
