// The engine's work on one chunk of samples, in stages: each stage a small
// loop over the chunk, so the convolutions, logarithms and exponentials
// vectorise over time, and each recurrence runs as a tight serial loop with
// its state in locals, written back once per chunk. Channels go in pairs:
// the recurrences of both share one loop, so the two independent chains
// overlap in the pipeline.
//
// Compiled once per instruction set: the including file defines
// DORLA_KERNEL_NAMESPACE, DORLA_KERNEL_FMA, DORLA_KERNEL_AVX512 and
// DORLA_KERNEL_TILE and includes the standard headers before switching the
// target, so that no standard-library code is compiled for a wider set than
// plain x86-64.
//
// Every stage but the convolutions and the logarithms and exponentials
// performs the same operations in the same order as a sample-by-sample
// reading of the de-esser, so those give the same bits; the convolutions sum
// the taps in a different order, and may fuse multiply and add, and the
// logarithms and exponentials are this file's own, all of which changes
// results only by rounding. No result depends on where a chunk begins.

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

/** Zeroes the vector registers' upper halves before returning to plain
    x86-64 code: with them dirty, every legacy SSE instruction after the
    kernel (the caller's, the C library's) waits on a merge. vzeroupper,
    which the compiler places itself, does not reach AVX-512's registers 16
    to 31, so those are zeroed by name. */
inline void leaveVectorStateClean() noexcept
{
#if DORLA_KERNEL_AVX512
    asm volatile("vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
                 "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
                 "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
                 "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
                 "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
                 "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
                 "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
                 "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31\n\tvzeroupper" ::
                     : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
                       "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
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

/** Writes the n newest samples back into the mirrored ring at its new
    position: ring[(newPos + t) mod n] takes the t-th oldest, and the second
    half repeats the first. */
void storeHistory (const double* history, int numSamples, int n, std::int32_t newPos,
                   std::vector<double>& ring) noexcept
{
    const double* newest = history + numSamples - 1;
    double* r = ring.data();
    const int first = n - newPos;
    std::copy (newest, newest + first, r + newPos);
    std::copy (newest + first, newest + n, r);
    std::copy (r, r + n, r + n);
}

/** out[s] = ring[(start + s) mod size] for count samples, as two runs. */
void readRing (const double* ring, int size, int start, int count, double* out) noexcept
{
    const int first = std::min (count, size - start);
    std::copy (ring + start, ring + start + first, out);
    std::copy (ring, ring + (count - first), out + first);
}

/** ring[(start + s) mod size] = in[s] for count samples (at most size), as two runs. */
void writeRing (double* ring, int size, int start, const double* in, int count) noexcept
{
    const int first = std::min (count, size - start);
    std::copy (in, in + first, ring + start);
    std::copy (in + first, in + count, ring);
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

/** The detector's equalisation: high-pass, then the peaking sections in use,
    for lanes channels in one loop, so their recurrences overlap. */
template <int lanes, bool peak1On, bool peak2On>
void equaliseDetector (ChannelState* const* c, const double* const* x, int numSamples, double* const* out) noexcept
{
    BiquadSection hp[lanes];
    BiquadSection p1[lanes];
    BiquadSection p2[lanes];
    for (int l = 0; l < lanes; ++l)
    {
        hp[l] = c[l]->detectorHighPass;
        p1[l] = c[l]->detectorPeak1;
        p2[l] = c[l]->detectorPeak2;
    }

    for (int s = 0; s < numSamples; ++s)
        for (int l = 0; l < lanes; ++l)
        {
            double v = hp[l].processSample (x[l][s]);
            if (peak1On)
                v = p1[l].processSample (v);
            if (peak2On)
                v = p2[l].processSample (v);
            out[l][s] = v;
        }

    for (int l = 0; l < lanes; ++l)
    {
        c[l]->detectorHighPass = hp[l];
        c[l]->detectorPeak1 = p1[l];
        c[l]->detectorPeak2 = p2[l];
    }
}

template <int lanes>
void equaliseDetector (const ChunkJob& job, ChannelState* const* c, const double* const* x, double* const* out) noexcept
{
    const int n = job.numSamples;
    if (job.peak1On && job.peak2On)
        equaliseDetector<lanes, true, true> (c, x, n, out);
    else if (job.peak1On)
        equaliseDetector<lanes, true, false> (c, x, n, out);
    else if (job.peak2On)
        equaliseDetector<lanes, false, true> (c, x, n, out);
    else
        equaliseDetector<lanes, false, false> (c, x, n, out);
}

void lowPass (ChannelState& c, double* signal, int numSamples) noexcept
{
    BiquadSection section = c.detectorLowPass;
    for (int s = 0; s < numSamples; ++s)
        signal[s] = section.processSample (signal[s]);
    c.detectorLowPass = section;
}

/** Envelopes of a signal taken as it is, for lanes channels in one loop. */
template <int lanes>
void followLevels (double* const* state, const double* const* signal, double attack, double release, int numSamples,
                   double* const* envelope) noexcept
{
    const Follower step { attack, release };
    double e[lanes];
    for (int l = 0; l < lanes; ++l)
        e[l] = *state[l];
    for (int s = 0; s < numSamples; ++s)
        for (int l = 0; l < lanes; ++l)
        {
            e[l] = step (e[l], signal[l][s]);
            envelope[l][s] = e[l];
        }
    for (int l = 0; l < lanes; ++l)
        *state[l] = e[l];
}

/** The band's and the detector's energy envelopes of lanes channels side by
    side: independent recurrences in one loop overlap in the pipeline. */
template <int lanes>
void followBothEnergies (ChannelState* const* c, const double* const* band, const double* const* det, const double* k,
                         std::size_t detectorPair, int numSamples, double* const* bandEnergy,
                         double* const* detectorEnergy) noexcept
{
    double b[lanes];
    double d[lanes];
    for (int l = 0; l < lanes; ++l)
    {
        b[l] = c[l]->bandEnergy;
        d[l] = c[l]->detectorEnergy;
    }
    const Follower bandStep { k[0], k[1] };
    const Follower detectorStep { k[detectorPair], k[detectorPair + 1] };
    for (int s = 0; s < numSamples; ++s)
        for (int l = 0; l < lanes; ++l)
        {
            b[l] = bandStep (b[l], band[l][s] * band[l][s]);
            d[l] = detectorStep (d[l], det[l][s] * det[l][s]);
            bandEnergy[l][s] = b[l];
            detectorEnergy[l][s] = d[l];
        }
    for (int l = 0; l < lanes; ++l)
    {
        c[l]->bandEnergy = b[l];
        c[l]->detectorEnergy = d[l];
    }
}

/** The detectors' levels in dB: envelopes as the profile's detector kind
    says, then detectorDbScale * ln(sqrt(energy) + offset). */
template <int lanes>
void detectorLevels (const ChunkJob& job, ChannelState* const* c, const double* const* det, const double* const* band,
                     double* const* bandEnergy, double* const* detectorDb) noexcept
{
    const int numSamples = job.numSamples;
    const double* k = job.k;
    alignas (64) double energyStore[lanes][capacity];
    double* energy[lanes];
    for (int l = 0; l < lanes; ++l)
        energy[l] = energyStore[l];

    const bool plain = job.detector == DetectorKind::plain || job.detector == DetectorKind::plainTwoStage;
    followBothEnergies<lanes> (c, band, det, k, plain ? 4 : 8, numSamples, bandEnergy, energy);

    for (int l = 0; l < lanes; ++l)
    {
        if (job.detector == DetectorKind::logDomain)
        {
            alignas (64) double z[capacity];
            double* zs[1] = { z };
            double* level[1] = { &c[l]->detectorLevelDb };
            scaledLogs (energy[l], 1e-30, powerToDb, z, numSamples);
            followLevels<1> (level, zs, k[4], k[5], numSamples, zs);
            // 10^(dB / 10) = e^(dB * ln(10) / 10)
            scaledExps (z, 0.23025850929940456840, energy[l], numSamples);
        }
        else if (job.detector == DetectorKind::plainTwoStage)
        {
            double* stage2[1] = { &c[l]->detectorStage2 };
            followLevels<1> (stage2, &energy[l], k[6], k[7], numSamples, &energy[l]);
        }

        for (int s = 0; s < numSamples; ++s)
            energy[l][s] = std::sqrt (std::max (0.0, energy[l][s]));
        scaledLogs (energy[l], job.detectorOffset, job.detectorDbScale, detectorDb[l], numSamples);
    }
}

/** Reduction in dB that a gain curve gives for a level difference: an upper
    bound over its entries, read through entry (a function of the index).
    The level difference moves little from one sample to the next, so the
    entry found for the previous sample (hint, updated) is tried first; the
    first entry above diff is one and the same whichever way it is found. */
template <typename Entry> double gainFromCurve (const Entry& entry, double diff, std::size_t& hint) noexcept
{
    constexpr std::size_t size = DeEsserEngine::gainCurveSize;

    if (diff <= entry (0))
        return 0.0;

    if (diff >= entry (size - 1))
        return -DeEsserEngine::gainCurveStepDb * (size - 1);

    // The first entry above diff k: entry 0 is not, entry size - 1 is.
    std::size_t k = hint;
    double lower = 0.0;
    double upper = 0.0;
    const bool hintHolds = k >= 1 && k < size && (lower = entry (k - 1)) <= diff && diff < (upper = entry (k));

    if (!hintHolds)
    {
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

        k = below + 1;
        lower = entry (k - 1);
        upper = entry (k);
        hint = k;
    }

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
    std::size_t hint = 0;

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
            gain[s] = std::max (floor, gainFromCurve (entry, diff[s], hint));
        }
    }
    else if (job.gainCurve != nullptr)
    {
        const double* curve = job.gainCurve;
        const auto entry = [curve] (std::size_t j) { return curve[j]; };
        for (int s = 0; s < numSamples; ++s)
            gain[s] = std::max (floor, gainFromCurve (entry, diff[s], hint));
    }
    else
    {
        for (int s = 0; s < numSamples; ++s)
            gain[s] = std::max (floor, 0.0);
    }
}

/** The dry, split and band signals of lookahead samples ago, through delay
    lines of L + 1 entries: sample s reads the entry written L samples
    before it, from the line while that lies before the chunk, else from the
    chunk itself. */
void delayForLookahead (const ChunkJob& job, ChannelState& c, const double* dry, const double* split,
                        const double* band, int numSamples, double* dryL, double* splitL, double* bandL) noexcept
{
    const int lookahead = job.lookahead;
    const int size = lookahead + 1;
    const int dp = c.delayPos;
    const int start = dp + 1 == size ? 0 : dp + 1;
    const int fromLine = std::min (numSamples, lookahead);

    readRing (c.delayedDry.data(), size, start, fromLine, dryL);
    readRing (c.delayedSplitBand.data(), size, start, fromLine, splitL);
    readRing (c.delayedBand.data(), size, start, fromLine, bandL);
    for (int s = fromLine; s < numSamples; ++s)
    {
        dryL[s] = dry[s - lookahead];
        splitL[s] = split[s - lookahead];
        bandL[s] = band[s - lookahead];
    }

    // Only the newest L + 1 samples stay in the lines.
    const int skipped = std::max (0, numSamples - size);
    const int writeStart = (dp + skipped) % size;
    const int written = numSamples - skipped;
    writeRing (c.delayedDry.data(), size, writeStart, dry + skipped, written);
    writeRing (c.delayedSplitBand.data(), size, writeStart, split + skipped, written);
    writeRing (c.delayedBand.data(), size, writeStart, band + skipped, written);
    c.delayPos = (dp + numSamples) % size;
}

/** The running state of the held minimum and its averages for one channel,
    in locals for the length of a chunk. */
struct HeldMinimum
{
    double* minValues;
    std::int64_t* minStamps;
    double* ring1;
    double* ring2;
    int head;
    int count;
    int pos1;
    int pos2;
    double sum1;
    double sum2;
    std::int64_t stamp;

    explicit HeldMinimum (ChannelState& c) noexcept
        : minValues (c.minValues.data()),
          minStamps (c.minStamps.data()),
          ring1 (c.average1Ring.data()),
          ring2 (c.average2Ring.data()),
          head (c.dequeHead),
          count (c.dequeCount),
          pos1 (c.average1Pos),
          pos2 (c.average2Pos),
          sum1 (c.average1Sum),
          sum2 (c.average2Sum),
          stamp (c.sampleCounter)
    {
    }

    void storeInto (ChannelState& c) const noexcept
    {
        c.dequeHead = head;
        c.dequeCount = count;
        c.average1Pos = pos1;
        c.average2Pos = pos2;
        c.average1Sum = sum1;
        c.average2Sum = sum2;
        c.sampleCounter = stamp;
    }

    /** Takes one gain; returns the second running sum, which divided by
        its length is the twice-averaged minimum. */
    double step (double g, int lookahead, int length1, int length2) noexcept
    {
        const int queueSize = lookahead + 2;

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
        const double averageSum = sum2;

        if ((stamp & 0xFFFF) == 0)
        {
            sum1 = 0.0;
            for (int j = 0; j < length1; ++j)
                sum1 += ring1[j];
            sum2 = 0.0;
            for (int j = 0; j < length2; ++j)
                sum2 += ring2[j];
        }

        return averageSum;
    }
};

/** The sliding minimum of the last L + 1 gains (a monotonic queue), smoothed
    by two moving averages whose running sums are re-added exactly every
    65536 samples, since they drift by rounding; lanes channels in one loop. */
template <int lanes, std::enable_if_t<lanes == 1 || lanes == 2, int> = 0>
void smoothHeldMinimum (const ChunkJob& job, ChannelState* const* c, const double* const* gain,
                        double* const* average) noexcept
{
    const int lookahead = job.lookahead;
    const int length1 = job.average1Length;
    const int length2 = job.average2Length;

    // Named locals rather than an array, so the compiler keeps both states in
    // registers instead of storing and reloading them at every sample.
    HeldMinimum first (*c[0]);
    if constexpr (lanes == 2)
    {
        HeldMinimum second (*c[1]);
        for (int s = 0; s < job.numSamples; ++s)
        {
            average[0][s] = first.step (gain[0][s], lookahead, length1, length2);
            average[1][s] = second.step (gain[1][s], lookahead, length1, length2);
        }
        second.storeInto (*c[1]);
    }
    else
    {
        for (int s = 0; s < job.numSamples; ++s)
            average[0][s] = first.step (gain[0][s], lookahead, length1, length2);
    }
    first.storeInto (*c[0]);

    // The divisions wait for no recurrence: all at once, vectorised.
    for (int l = 0; l < lanes; ++l)
        for (int s = 0; s < job.numSamples; ++s)
            average[l][s] = average[l][s] / length2;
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

    // While one path alone sounds (the HQ mix at rest), its branch is taken
    // at every sample: a loop without the other one vectorises. Each still
    // adds its term to 0.0, as the blend below does, so a -0 turns out alike.
    if (!job.lookaheadPath)
    {
        for (int s = 0; s < job.numSamples; ++s)
        {
            double result = 0.0;
            result += (1.0 - job.hqMix[s]) *
                      listen (attenuate (instantGain[s], job.depth[s], dry[s], split[s]), dry[s], band[s]);
            out[s] = result * job.outputGain[s];
        }
        return;
    }

    if (!job.instantPath)
    {
        for (int s = 0; s < job.numSamples; ++s)
        {
            double result = 0.0;
            result += job.hqMix[s] *
                      listen (attenuate (lookaheadGain[s], job.depth[s], dryL[s], splitL[s]), dryL[s], bandL[s]);
            out[s] = result * job.outputGain[s];
        }
        return;
    }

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

/** The arrays of one channel's chunk. */
struct ChannelBuffers
{
    // The input and the equalised detector input, each after its n - 1
    // predecessors, so every convolution reads one contiguous run.
    alignas (64) double inputHistory[historyCapacity];
    alignas (64) double detectorHistory[historyCapacity];
    alignas (64) double band[capacity];
    alignas (64) double split[capacity];
    alignas (64) double det[capacity];
    alignas (64) double bandEnergy[capacity];
    alignas (64) double bandDb[capacity];
    alignas (64) double detectorDb[capacity];
    alignas (64) double diff[capacity];
    alignas (64) double gain[capacity];
    alignas (64) double average[capacity];
    alignas (64) double dryL[capacity];
    alignas (64) double splitL[capacity];
    alignas (64) double bandL[capacity];
    alignas (64) double instantGain[capacity];
    alignas (64) double lookaheadGain[capacity];
};

/** One chunk of lanes channels. Stages without a recurrence run channel by
    channel; the recurrences of all lanes share one loop. */
template <int lanes>
double processLanes (const ChunkJob& job, ChannelState* const* c, const double* const* in, double* const* out) noexcept
{
    const int n = job.firLength;
    const int half = n / 2;
    const int numSamples = job.numSamples;
    ChannelBuffers buffers[lanes];

    // Pointers into the buffers per stage, as the lane loops take them.
    const auto pointers = [&buffers] (auto member, int offset)
    {
        std::array<double*, lanes> p;
        for (int l = 0; l < lanes; ++l)
            p[static_cast<std::size_t> (l)] = (buffers[l].*member) + offset;
        return p;
    };
    const auto x = pointers (&ChannelBuffers::inputHistory, n - 1);
    const auto xd = pointers (&ChannelBuffers::detectorHistory, n - 1);

    // Filters
    for (int l = 0; l < lanes; ++l)
    {
        loadHistory (c[l]->inputRing, c[l]->ringPos, n, buffers[l].inputHistory);
        loadHistory (c[l]->detectorRing, c[l]->ringPos, n, buffers[l].detectorHistory);
        acceptInput (in[l], numSamples, x[static_cast<std::size_t> (l)]);
    }

    equaliseDetector<lanes> (job, c, x.data(), xd.data());

    for (int l = 0; l < lanes; ++l)
    {
        ChannelBuffers& b = buffers[l];
        ChannelState& channel = *c[l];
        const auto newPos = static_cast<std::int32_t> ((channel.ringPos + numSamples) % n);
        storeHistory (b.inputHistory, numSamples, n, newPos, channel.inputRing);
        storeHistory (b.detectorHistory, numSamples, n, newPos, channel.detectorRing);
        channel.ringPos = newPos;

        convolveChunk (job.bandTaps, b.inputHistory, n, numSamples, b.band);
        if (job.bandSplit)
            convolveChunk (job.splitBandTaps, b.inputHistory, n, numSamples, b.split);
        else
            std::fill (b.split, b.split + numSamples, 0.0);
        if (job.weightingOn)
            convolveChunk (job.weightingTaps, b.detectorHistory, n, numSamples, b.det);
        else
            std::copy (xd[static_cast<std::size_t> (l)] - half, xd[static_cast<std::size_t> (l)] - half + numSamples,
                       b.det);
        if (job.lowPassOn)
            lowPass (channel, b.det, numSamples);
    }

    // Levels and their difference
    const auto band = pointers (&ChannelBuffers::band, 0);
    const auto det = pointers (&ChannelBuffers::det, 0);
    const auto bandEnergy = pointers (&ChannelBuffers::bandEnergy, 0);
    const auto detectorDb = pointers (&ChannelBuffers::detectorDb, 0);
    const auto diff = pointers (&ChannelBuffers::diff, 0);
    detectorLevels<lanes> (job, c, det.data(), band.data(), bandEnergy.data(), detectorDb.data());

    for (int l = 0; l < lanes; ++l)
    {
        ChannelBuffers& b = buffers[l];
        scaledLogs (b.bandEnergy, job.levelFloor, powerToDb, b.bandDb, numSamples);
        if (job.detector == DetectorKind::difference)
            for (int s = 0; s < numSamples; ++s)
                b.diff[s] = std::max (job.differenceFloorDb, b.bandDb[s] - b.detectorDb[s]);
    }

    std::array<double*, lanes> levelState;
    if (job.detector == DetectorKind::difference)
    {
        for (int l = 0; l < lanes; ++l)
            levelState[static_cast<std::size_t> (l)] = &c[l]->differenceDb;
        followLevels<lanes> (levelState.data(), diff.data(), job.k[10], job.k[11], numSamples, diff.data());
    }
    else
    {
        const auto bandDb = pointers (&ChannelBuffers::bandDb, 0);
        for (int l = 0; l < lanes; ++l)
            levelState[static_cast<std::size_t> (l)] = &c[l]->bandLevelDb;
        followLevels<lanes> (levelState.data(), bandDb.data(), job.k[2], job.k[3], numSamples, diff.data());
        for (int l = 0; l < lanes; ++l)
            for (int s = 0; s < numSamples; ++s)
                buffers[l].diff[s] = buffers[l].diff[s] - buffers[l].detectorDb[s];
    }

    // Gain, lookahead, held minimum
    for (int l = 0; l < lanes; ++l)
    {
        ChannelBuffers& b = buffers[l];
        computeGains (job, b.diff, numSamples, b.gain);
        delayForLookahead (job, *c[l], x[static_cast<std::size_t> (l)] - half, b.split, b.band, numSamples, b.dryL,
                           b.splitL, b.bandL);
    }

    const auto gain = pointers (&ChannelBuffers::gain, 0);
    const auto average = pointers (&ChannelBuffers::average, 0);
    smoothHeldMinimum<lanes> (job, c, gain.data(), average.data());

    // Meter and output
    double lowest = std::numeric_limits<double>::infinity();
    for (int l = 0; l < lanes; ++l)
    {
        ChannelBuffers& b = buffers[l];
        lowest = std::min (lowest, lowestMeteredGain (b.gain, b.average, job.hqMix, numSamples));
        if (job.instantPath)
            scaledExps (b.gain, dbToLogAmplitude, b.instantGain, numSamples);
        if (job.lookaheadPath)
            scaledExps (b.average, dbToLogAmplitude, b.lookaheadGain, numSamples);
        mixOutput (job, x[static_cast<std::size_t> (l)] - half, b.split, b.band, b.instantGain, b.dryL, b.splitL,
                   b.bandL, b.lookaheadGain, out[l]);
    }

    return lowest;
}

} // namespace

double processChannelChunk (const ChunkJob& job, ChannelState* const* channels, const double* const* in,
                            double* const* out, int count) noexcept
{
    // Two channels at a time: a stereo pair fills the pipeline that one
    // channel's recurrences leave idle.
    double lowest = std::numeric_limits<double>::infinity();
    int i = 0;
    for (; i + 2 <= count; i += 2)
        lowest = std::min (lowest, processLanes<2> (job, channels + i, in + i, out + i));
    if (i < count)
        lowest = std::min (lowest, processLanes<1> (job, channels + i, in + i, out + i));
    leaveVectorStateClean();
    return lowest;
}

} // namespace dorla::DORLA_KERNEL_NAMESPACE
