/*
 * Tests drive a de-esser engine through mono, stereo, one-sample and chunked runs, and check its
 * output sample by sample against closed forms. The closed forms are pure delays by half the band
 * FIR plus the lookahead, one-pole glides of the reduction amount, depth and HQ mix, and a
 * reference detector that recomputes each gain from the engine's own designed filters and
 * coefficients. Each test builds an engine from a model and EngineParameters, prepares it, sets
 * parameters, processes, then reads public state such as blockMinGainDb, the smoothed values, the
 * channel running sums and the gain curve. Edge tests cover silence, non-finite input, empty
 * calls, an empty curve family and processing before prepare.
 */
#include "EngineTestSupport.h"

#include "engine/DeEsserEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace dorla::test
{
namespace
{

// The time constants a4 and a10 and busySignal's tone and hiss band are computed at this rate, so
// the closed forms below hold only if the engine runs at it too.
constexpr double rate = 48000.0;

// Returns the index of the largest magnitude. Ties keep the earliest index because only a strictly
// greater value replaces best, and an empty signal returns 0.
std::size_t indexOfPeak (const Signal& s)
{
    std::size_t best = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::abs (s[i]) > std::abs (s[best]))
            best = i;
    return best;
}

/** Tone plus sibilant bursts: something for every part of the engine to do. */
Signal busySignal (std::size_t length, std::uint32_t seed)
{
    // A 220 Hz tone with a little broadband noise keeps the signal non-silent between bursts.
    Signal s = add (sine (length, rate, 220.0, 0.3), whiteNoise (length, 0.05, seed));
    const Signal hiss = bandNoise (length, rate, 5500.0, 8500.0, 0.3, seed + 1);
    // Hiss is added on alternate 4000-sample stretches: 0 to 3999 carry no hiss, 4000 to 7999 do,
    // 8000 to 11999 do not, and so on, so the detector sees repeated onsets and releases.
    for (std::size_t i = 0; i < length; ++i)
        if ((i / 4000) % 2 == 1)
            s[i] += hiss[i];
    return s;
}

// The FIR length and lookahead that prepare must produce at one sample rate.
struct LatencyCase
{
    double sampleRate;
    int expectedFirLength;
    int expectedLookahead;
};

class Latency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (Latency, ImpulseComesOutDelayedByHalfTheFirAndTheLookaheadWithHq)
{
    const auto [sampleRate, expectedFirLength, expectedLookahead] = GetParam();

    // A fresh engine per HQ setting keeps any crossfade state from the first pass out of the
    // second.
    for (const bool hq : { false, true })
    {
        DeEsserEngine engine (getDeEsserModel());
        engine.prepare (sampleRate, 1);
        ASSERT_EQ (engine.firLength, expectedFirLength);
        ASSERT_EQ (engine.lookaheadSamples, expectedLookahead);

        EngineParameters parameters;
        parameters.highQuality = hq;
        parameters.reductionDb = 10.0;
        engine.setParameters (parameters);

        // 2048 samples leave room after index 100 for the largest delay, 140 / 2 + 288 = 358 at 96
        // kHz.
        Signal impulse (2048, 0.0);
        impulse[100] = 1.0;
        const Signal out = runMono (engine, impulse);

        // At 48 kHz the peak must land at 100 + 35 = 135 with HQ off, and at 100 + 35 + 144 = 279
        // with HQ on.
        const std::size_t delay = static_cast<std::size_t> (expectedFirLength / 2 + (hq ? expectedLookahead : 0));
        EXPECT_EQ (indexOfPeak (out), 100 + delay) << "hq " << hq;
        EXPECT_GT (out[100 + delay], 0.1) << "hq " << hq;

        // Outside Band Split the gain scales the delayed input alone, so
        // nothing else comes out.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i == 100 + delay ? out[i] : 0.0) << "sample " << i << " hq " << hq;
    }
}

// The 96 kHz lengths are exactly double the 48 kHz ones.
INSTANTIATE_TEST_SUITE_P (Rates, Latency,
                          ::testing::Values (LatencyCase { 44100.0, 64, 132 }, LatencyCase { 48000.0, 70, 144 },
                                             LatencyCase { 96000.0, 140, 288 }));

TEST (EngineProcess, HqCrossfadesFromTheInstantToTheLookaheadPathIn4Ms)
{
    EngineParameters parameters;
    DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);

    // A low tone never reaches the detection band, so both paths pass it at
    // unity and the output is the crossfade of two delays of the input.
    const Signal input = sine (6000, rate, 200.0, 0.5);
    // Half the band FIR is the delay of the non-HQ path, 35 samples at 48 kHz.
    const std::size_t half = static_cast<std::size_t> (engine.firLength / 2);
    const std::size_t lookahead = static_cast<std::size_t> (engine.lookaheadSamples);

    double out = 0.0;
    std::size_t n = 0;
    // step advances n, so after each call out is the output for input[n - 1].
    const auto step = [&] { out = processOne (engine, input[n++]); };

    // With HQ still off, the output after 1000 samples must be the input delayed by exactly half
    // the FIR.
    while (n < 1000)
        step();
    ASSERT_EQ (out, input[n - 1 - half]);

    parameters.highQuality = true;
    engine.setParameters (parameters);

    // Per-sample pole of a 4 ms one-pole: exp(-1 / 192), about 0.99480 at 48 kHz.
    const double a4 = std::exp (-1.0 / (rate * 0.004));
    double expectedMix = 0.0;
    bool snapped = false;
    for (int k = 0; k < 3000; ++k)
    {
        step();
        if (!snapped)
        {
            // The mix already moves on the first sample after setParameters, so the model is
            // advanced before it is compared.
            expectedMix += (1.0 - expectedMix) * (1.0 - a4);
            // Within 1e-4 of the target the mix snaps to exactly 1, so it ends at 1.0 rather than
            // approaching it forever, as the exact checks after the loop require.
            if (std::abs (expectedMix - 1.0) <= 1e-4)
            {
                expectedMix = 1.0;
                snapped = true;
                // ln(1e-4) / ln(a4): about 1769 samples at 48 kHz.
                EXPECT_NEAR (k, 1768, 2);
            }
        }
        ASSERT_NEAR (engine.smoothedHqMix, expectedMix, 1e-12) << k;
        // At mix 0 this is the half-FIR delay, and at mix 1 it is the half-FIR delay plus the
        // lookahead, 35 + 144 = 179 samples at 48 kHz.
        const double expected =
            (1.0 - expectedMix) * input[n - 1 - half] + expectedMix * input[n - 1 - half - lookahead];
        ASSERT_NEAR (out, expected, 1e-12) << k;
    }
    EXPECT_TRUE (snapped);
    EXPECT_EQ (engine.smoothedHqMix, 1.0);
    EXPECT_EQ (out, input[n - 1 - half - lookahead]);
}

struct DepthCase
{
    double dryWet;
    double depth;
};

TEST (EngineProcess, DryWetSetsTheDepthAndZeroStillLeavesATenth)
{
    // Deep, but short of the model's 19.94 dB limit.
    const double gainDb = -18.0;
    // -18 dB is a linear gain of about 0.1259.
    const double gain = std::pow (10.0, gainDb / 20.0);

    // Dry/Wet 10 gives full depth, 5 gives 10^-0.125 (about 0.750), and 0 and -3 both floor at
    // 0.1, while 14 is held at 1.
    for (const auto [dryWet, depth] : { DepthCase { 10.0, 1.0 }, DepthCase { 5.0, std::pow (10.0, -0.125) },
                                        DepthCase { 0.0, 0.1 }, DepthCase { -3.0, 0.1 }, DepthCase { 14.0, 1.0 } })
    {
        EngineParameters parameters;
        parameters.dryWet = dryWet;
        DeEsserEngine engine = makeEngine (constantGainModel (gainDb), parameters);

        const Signal input = whiteNoise (2000, 0.5, 3);
        const Signal out = runMono (engine, input);
        const std::size_t half = static_cast<std::size_t> (engine.firLength / 2);

        // The depth glides from where the first block put it, so it stays put.
        for (std::size_t i = half; i < out.size(); ++i)
            ASSERT_NEAR (out[i], (1.0 - (1.0 - gain) * depth) * input[i - half], 1e-12)
                << "Dry/Wet " << dryWet << " sample " << i;
    }
}

TEST (EngineProcess, ConstantGainMakesBothPathsAgreeOnceTheLookaheadHasFilled)
{
    const double gainDb = -7.5;
    const double gain = std::pow (10.0, gainDb / 20.0);

    for (const bool hq : { false, true })
    {
        EngineParameters parameters;
        parameters.highQuality = hq;
        DeEsserEngine engine = makeEngine (constantGainModel (gainDb), parameters);

        const Signal input = whiteNoise (3000, 0.5, 4);
        const Signal out = runMono (engine, input);
        const std::size_t delay = static_cast<std::size_t> (engine.firLength / 2 + (hq ? engine.lookaheadSamples : 0));
        // The sum of every window the lookahead gain passes through: the L + 1 hold, both averages
        // and the band FIR. From here on every stage has seen only the constant gain, so both
        // paths apply exactly gain.
        const auto settled = static_cast<std::size_t> (engine.lookaheadSamples + 1 + engine.average1Length +
                                                       engine.average2Length + engine.firLength);

        for (std::size_t i = settled; i < out.size(); ++i)
            ASSERT_NEAR (out[i], gain * input[i - delay], 1e-12) << "hq " << hq << " sample " << i;
        // With a constant-gain model the lowest gain of the run is the model's gain itself.
        EXPECT_NEAR (engine.blockMinGainDb, gainDb, 1e-12) << "hq " << hq;
    }
}

TEST (EngineProcess, ListenOutputs)
{
    const double gainDb = -6.0;
    const Signal input = whiteNoise (1500, 0.5, 5);

    struct ListenCase
    {
        std::int32_t listenOutput;
        bool dryMinusWet;
        double reductionGainDb;
    };

    // Code 1 plays the band filter whatever the flag says, code 2 is played with both a -6 dB and
    // a 0 dB model, dry-minus-wet is tried on code 0, and code 7 is expected to fall back to the
    // plain wet output.
    for (const auto [listenOutput, dryMinusWet, reductionGainDb] :
         { ListenCase { 1, false, gainDb }, ListenCase { 1, true, gainDb }, ListenCase { 2, false, gainDb },
           ListenCase { 2, false, 0.0 }, ListenCase { 0, true, gainDb }, ListenCase { 7, false, gainDb } })
    {
        EngineParameters parameters;
        parameters.listenOutput = listenOutput;
        parameters.dryMinusWetListen = dryMinusWet;
        DeEsserEngine engine = makeEngine (constantGainModel (reductionGainDb), parameters);
        const Signal out = runMono (engine, input);

        const int n = engine.firLength;
        const double g = std::pow (10.0, reductionGainDb / 20.0);
        // Starting at n keeps every convolution index i - j at 1 or above.
        for (std::size_t i = static_cast<std::size_t> (n); i < out.size(); ++i)
        {
            const double dry = input[i - static_cast<std::size_t> (n / 2)];
            const double wet = g * dry;
            // This default covers code 0 without the flag and any unrecognised code.
            double expected = wet;
            if (listenOutput == 1)
            {
                // The band filter's output, checked against a plain convolution.
                expected = 0.0;
                for (int j = 0; j < n; ++j)
                    expected += engine.bandFir[static_cast<std::size_t> (j)] * input[i - static_cast<std::size_t> (j)];
            }
            else if (listenOutput == 2)
            {
                // Code 2 subtracts 0.992 of the dry signal, so even at 0 dB gain it leaves 0.008
                // of it rather than silence.
                expected = wet - 0.992 * dry;
            }
            else if (dryMinusWet)
            {
                // With the -6 dB model, g is about 0.5012, so this is about 1 - 0.75 * 0.5012 =
                // 0.624 times dry.
                expected = dry - 0.75 * wet;
            }
            ASSERT_NEAR (out[i], expected, 1e-12) << "listen " << listenOutput << " sample " << i;
        }
    }
}

TEST (EngineProcess, OutputGainScalesEverySample)
{
    EngineParameters parameters;
    parameters.outputGainDb = 6.0;
    DeEsserEngine engine = makeEngine (constantGainModel (0.0), parameters);
    const Signal input = whiteNoise (500, 0.5, 6);
    const Signal out = runMono (engine, input);
    // 35 is half the 70-tap FIR at 48 kHz, and +6 dB is a factor of about 1.995.
    for (std::size_t i = 35; i < out.size(); ++i)
        ASSERT_NEAR (out[i], std::pow (10.0, 6.0 / 20.0) * input[i - 35], 1e-12);
}

TEST (EngineProcess, ReductionGlidesIn10MsAndRebuildsTheGainCurveAtEverySample)
{
    const DeEsserModel& model = getDeEsserModel();
    DeEsserEngine engine (model);
    DeEsserEngine reference (model);
    engine.prepare (rate, 1);
    EngineParameters parameters;
    parameters.reductionDb = 2.0;
    engine.setParameters (parameters);

    const Signal input = busySignal (8000, 7);
    // The first call starts the smoothing at the target, so after 100 samples the amount sits
    // exactly at 2 dB.
    for (std::size_t n = 0; n < 100; ++n)
        processOne (engine, input[n]);
    ASSERT_EQ (engine.smoothedReductionDb, 2.0);

    parameters.reductionDb = 15.0;
    engine.setParameters (parameters);
    // A record arriving mid-playback rebuilds the curve at the amount in
    // effect, not at the new target.
    reference.updateGainCurve (2.0);
    ASSERT_EQ (engine.gainCurve, reference.gainCurve);

    // Per-sample pole of a 10 ms one-pole: exp(-1 / 480), about 0.997919 at 48 kHz.
    const double a10 = std::exp (-1.0 / (rate * 0.01));
    double expected = 2.0;
    std::size_t n = 100;
    for (; n < input.size() && expected != 15.0; ++n)
    {
        expected += (15.0 - expected) * (1.0 - a10);
        // The glide snaps to the target within 1e-5 dB, which also ends the loop.
        if (std::abs (expected - 15.0) <= 1e-5)
            expected = 15.0;

        processOne (engine, input[n]);
        ASSERT_EQ (engine.smoothedReductionDb, expected) << n;
        // The engine rebuilds its curve every sample at the smoothed amount, and a reference
        // rebuilt at the same value must match bit for bit.
        reference.updateGainCurve (expected);
        ASSERT_EQ (engine.gainCurve, reference.gainCurve) << n;
    }
    // ln(1e-5 / 13) / ln(a10): about 6757 samples of glide.
    EXPECT_NEAR (static_cast<double> (n - 100), 6757.0, 2.0);
    EXPECT_EQ (engine.smoothedReductionDb, 15.0);
}

TEST (EngineProcess, LookaheadGainIsTheHeldMinimumAveragedTwice)
{
    // With Dry/Wet at 10 and no band split each path outputs 10^(gain/20)
    // times its delayed dry sample, so the gains can be read back: the
    // instantaneous g of every sample from one run, the lookahead gain from a
    // second run with HQ on. The lookahead gain must be the minimum of the
    // last L + 1 gains, averaged over A1 and then over A2 samples.
    const std::size_t length = 9000;
    Signal input = busySignal (length, 8);
    // Each sample is shifted around 1.0 so the output-to-input ratio stays finite and the log is
    // defined.
    for (auto& v : input)
        v = 1.0 + 0.5 * v; // far from zero, so the ratios are well defined

    std::vector<double> gain (length, 0.0);      // g of internal sample t
    std::vector<double> lookahead (length, 0.0); // lookahead gain of internal sample t
    DeEsserEngine engine (getDeEsserModel());
    for (const bool hq : { false, true })
    {
        engine.prepare (rate, 1);
        EngineParameters parameters;
        // Response 2 at a 20 dB reduction makes the gain swing deeply, which the assert below
        // checks, so the minimum and averages have something to track.
        parameters.response = 2;
        parameters.reductionDb = 20.0;
        parameters.highQuality = hq;
        engine.setParameters (parameters);
        const Signal out = runMono (engine, input);
        const auto delay = static_cast<std::size_t> (engine.firLength / 2 + (hq ? engine.lookaheadSamples : 0));
        // Output sample t carries the gain computed at sample t, applied to
        // the input of half (plus L) samples before.
        for (std::size_t t = delay; t < length; ++t)
            (hq ? lookahead : gain)[t] = 20.0 * std::log10 (out[t] / input[t - delay]);
    }

    const auto half = static_cast<std::size_t> (engine.firLength / 2);
    const auto l = static_cast<std::size_t> (engine.lookaheadSamples);
    const auto a1 = static_cast<std::size_t> (engine.average1Length);
    const auto a2 = static_cast<std::size_t> (engine.average2Length);
    ASSERT_LT (*std::min_element (gain.begin(), gain.end()), -10.0) << "the signal must be de-essed";

    // gain[t] is known for t >= half (earlier output samples are silent).
    std::vector<double> minimum (length, 0.0);
    std::vector<double> mean1 (length, 0.0);
    // The first hold window that lies wholly within known gains ends at half + L.
    const std::size_t first = half + l;
    // The held minimum at t covers gain[t - L] through gain[t], which is 145 values when L is 144.
    for (std::size_t t = first; t < length; ++t)
        minimum[t] =
            *std::min_element (gain.begin() + static_cast<long> (t - l), gain.begin() + static_cast<long> (t + 1));

    double maxError = 0.0;
    std::size_t compared = 0;
    // The first mean1 needs A1 held minima, so it starts A1 - 1 samples after the first minimum.
    for (std::size_t t = first + a1 - 1; t < length; ++t)
    {
        double sum1 = 0.0;
        for (std::size_t j = 0; j < a1; ++j)
            sum1 += minimum[t - j];
        mean1[t] = sum1 / static_cast<double> (a1);

        // The second average needs A2 mean1 values, and the first of those exists at first + A1 +
        // A2 - 2.
        if (t >= first + a1 + a2 - 2)
        {
            double sum2 = 0.0;
            for (std::size_t j = 0; j < a2; ++j)
                sum2 += mean1[t - j];
            maxError = std::max (maxError, std::abs (lookahead[t] - sum2 / static_cast<double> (a2)));
            ++compared;
        }
    }
    // More than half of the 9000 samples must have been compared, so the bound covers most of the
    // run.
    EXPECT_GT (compared, length / 2);
    EXPECT_LT (maxError, 1e-9);
}

TEST (EngineProcess, RunningSumsAreResummedExactlyEvery65536Samples)
{
    DeEsserEngine engine = makeEngine (getDeEsserModel(), deepestSettings());
    const Signal input = busySignal (65536, 9);
    // Sums the ring contents from scratch so they can be compared with the engine's incremental
    // sums.
    const auto exactSums = [] (const ChannelState& c)
    {
        double s1 = 0.0;
        for (const double v : c.average1Ring)
            s1 += v;
        double s2 = 0.0;
        for (const double v : c.average2Ring)
            s2 += v;
        return std::make_pair (s1, s2);
    };

    // Two rounds check that the exact resum happens at every multiple of 65536, not just the
    // first.
    for (int round = 1; round <= 2; ++round)
    {
        bool drifted = false;
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            processOne (engine, input[n]);
            const auto [s1, s2] = exactSums (engine.channels[0]);
            // The last sample of each round is left out of the drift check because that is where
            // the sums are made exact again.
            if (n + 1 < input.size())
                drifted = drifted || s1 != engine.channels[0].average1Sum || s2 != engine.channels[0].average2Sum;
        }
        // The counter keeps counting across rounds: 65536 after the first and 131072 after the
        // second.
        ASSERT_EQ (engine.channels[0].sampleCounter, 65536 * round);
        const auto [s1, s2] = exactSums (engine.channels[0]);
        EXPECT_EQ (engine.channels[0].average1Sum, s1);
        EXPECT_EQ (engine.channels[0].average2Sum, s2);
        // Otherwise the test would prove nothing: the sums must have drifted.
        EXPECT_TRUE (drifted);
    }
}

/** The detector and gain computer read straight from their formulas, one
    sample at a time, on the filters, coefficients and gain curve that the
    engine designed: plain sums over a growing history, no rings, no lanes. */
class ReferenceDetector
{
public:
    // Copies of the engine's four biquad sections give the reference its own filter state,
    // starting from the engine's as designed. The profile and curve family are picked by the
    // engine's response, so the engine must already be set up with its parameters when this is
    // constructed.
    explicit ReferenceDetector (const DeEsserEngine& engine)
        : e (engine),
          profile (engine.model.profiles[static_cast<std::size_t> (engine.parameters.response)]),
          curves (engine.model.curveFamilies[static_cast<std::size_t> (engine.parameters.response)]),
          highPass (engine.detectorHighPass),
          lowPass (engine.detectorLowPass),
          peak1 (engine.detectorPeak1),
          peak2 (engine.detectorPeak2)
    {
    }

    /** The gain in dB for the next input sample. */
    double step (double x)
    {
        const auto& m = e.model;
        const auto& k = e.onePoleCoefficients;
        const int n = e.firLength;

        // The high-pass always runs, while each peak section runs only when its model frequency is
        // positive.
        double xd = highPass.processSample (x);
        if (m.peak1Hz > 0.0)
            xd = peak1.processSample (xd);
        if (m.peak2Hz > 0.0)
            xd = peak2.processSample (xd);
        // The histories grow by one each step, so memory grows with the run length and each sample
        // costs firLength multiplies.
        inputs.push_back (x);
        detectorInputs.push_back (xd);

        // ago returns the sample j steps back and treats anything before the start as zero.
        const auto ago = [] (const Signal& s, int j)
        { return j < static_cast<int> (s.size()) ? s[s.size() - 1 - static_cast<std::size_t> (j)] : 0.0; };

        double band = 0.0;
        for (int j = 0; j < n; ++j)
            band += e.bandFir[static_cast<std::size_t> (j)] * ago (inputs, j);

        const double q = band * band;
        // The same one-pole form is used throughout: a rising input uses the first coefficient of
        // a pair (k[0]) and a falling one the second (k[1]).
        bandEnergy = q + (bandEnergy - q) * (q > bandEnergy ? k[0] : k[1]);
        // The floor is added in the linear energy domain before the log, so silence reads the
        // floor level. The floor is clamped at -300 dB.
        const double bandDb =
            10.0 * std::log10 (std::pow (10.0, std::max (-300.0, profile.levelFloorDb) * 0.1) + bandEnergy);
        // In difference mode the band level is not smoothed here; bandDb goes straight into the
        // difference.
        if (!profile.differenceMode)
            bandLevelDb = bandDb + (bandLevelDb - bandDb) * (bandDb > bandLevelDb ? k[2] : k[3]);

        double det = 0.0;
        // Without a weighting axis the prefiltered signal is taken as is, delayed by n / 2
        // samples, the same delay the dry path gets.
        if (m.weightingAxisHz.empty())
            det = ago (detectorInputs, n / 2);
        else
            for (int j = 0; j < n; ++j)
                det += e.weightingFir[static_cast<std::size_t> (j)] * ago (detectorInputs, j);
        if (m.detectorLowPassHz > 0.0)
            det = lowPass.processSample (det);

        const double p = det * det;
        double energy = 0.0;
        // Difference and log profiles smooth energy with k[8] and k[9]. The log variant then
        // smooths again in dB with k[4] and k[5] and converts back, while the plain variant uses
        // k[4] and k[5] on energy, with an optional second stage on k[6] and k[7].
        if (profile.differenceMode || profile.logDetector)
        {
            detectorEnergy = p + (detectorEnergy - p) * (p > detectorEnergy ? k[8] : k[9]);
            energy = detectorEnergy;
            if (!profile.differenceMode)
            {
                // The 1e-30 keeps the log finite on silence, at -300 dB.
                const double z = 10.0 * std::log10 (detectorEnergy + 1e-30);
                detectorLevelDb = z + (detectorLevelDb - z) * (z > detectorLevelDb ? k[4] : k[5]);
                energy = std::pow (10.0, detectorLevelDb * 0.1);
            }
        }
        else
        {
            detectorEnergy = p + (detectorEnergy - p) * (p > detectorEnergy ? k[4] : k[5]);
            energy = detectorEnergy;
            if (profile.detectorStage2AttackMs > 0.0 || profile.detectorStage2ReleaseMs > 0.0)
            {
                stage2 = detectorEnergy + (stage2 - detectorEnergy) * (detectorEnergy > stage2 ? k[6] : k[7]);
                energy = stage2;
            }
        }
        // The RMS value plus the offset amplitude, in dB, scaled by the profile's level scale.
        const double detDb =
            20.0 * profile.detectorLevelScale *
            std::log10 (std::sqrt (std::max (0.0, energy)) + std::pow (10.0, profile.detectorOffsetDb / 20.0));

        if (profile.differenceMode)
        {
            // The raw difference is clamped at the profile's floor before it is smoothed with
            // k[10] and k[11].
            const double d = std::max (profile.differenceFloorDb, bandDb - detDb);
            differenceDb = d + (differenceDb - d) * (d > differenceDb ? k[10] : k[11]);
            diff = differenceDb;
        }
        else
        {
            diff = bandLevelDb - detDb;
        }

        // No gain goes deeper than the model's maximum reduction.
        return std::max (-m.maxReductionDb, curveGain());
    }

    /** The level difference of the last step. */
    double diff = 0.0;

private:
    // An empty family gives 0 dB. A single curve is read directly by interpolation. Larger
    // families go through the engine's 401-point gainCurve, which is indexed by gain in 0.05 dB
    // steps.
    double curveGain() const
    {
        if (curves.empty())
            return 0.0;

        if (curves.size() == 1)
        {
            const auto& a = curves[0].levelAxis;
            const auto& y = curves[0].gainValues;
            const std::size_t last = a.size() - 1;
            if (diff <= a[0])
                return y[0];
            if (diff >= a[last])
                return y[last] + (y[last] - y[last - 1]) / (a[last] - a[last - 1]) * (diff - a[last]);
            std::size_t i = 1;
            // Finds the first axis point above diff; the checks above guarantee it exists before
            // the last point.
            while (a[i] <= diff)
                ++i;
            return y[i - 1] + (diff - a[i - 1]) / (a[i] - a[i - 1]) * (y[i] - y[i - 1]);
        }

        // c[i] is the difference at which the gain reaches -0.05 * i dB. Inverting it, a diff
        // halfway between c[10] and c[11] gives -(10 + 0.5) * 0.05 = -0.525 dB, and anything past
        // c[400] gives -20 dB.
        const auto& c = e.gainCurve;
        if (diff <= c[0])
            return 0.0;
        if (diff >= c[400])
            return -20.0;
        std::size_t i = 1;
        while (c[i] <= diff)
            ++i;
        const double t = c[i] > c[i - 1] ? (diff - c[i - 1]) / (c[i] - c[i - 1]) : 1.0;
        return -(static_cast<double> (i - 1) + t) * 0.05;
    }

    const DeEsserEngine& e;
    const ResponseProfile& profile;
    const std::vector<ReductionCurve>& curves;
    BiquadSection highPass, lowPass, peak1, peak2;
    Signal inputs, detectorInputs;
    // The dB states start at -300, the same level a silent envelope reads.
    double bandEnergy = 0.0, bandLevelDb = -300.0, detectorEnergy = 0.0, stage2 = 0.0, detectorLevelDb = -300.0,
           differenceDb = -300.0;
};

TEST (EngineProcess, DetectorAndGainComputerFollowTheirFormulasInEveryVariant)
{
    // The calibrated profiles all smooth the level difference; the other two
    // detector variants, the low-pass and a single-curve family are reached
    // through edited copies of the model. The engine's gain of each sample is
    // read as the block minimum of a one-sample call (HQ off).
    struct Case
    {
        const char* name;
        std::function<void (DeEsserModel&)> edit;
        std::int32_t response;
        std::int32_t speed;
        bool bandSplit;
        bool singleCurveExtended; // some differences lie beyond the single curve's last point
    };

    // Profile 1 is switched to the log detector, a 9 kHz low-pass is added, and the weighting is
    // cleared so the no-weighting branch runs.
    const auto logDomain = [] (DeEsserModel& m)
    {
        m.profiles[1].differenceMode = false;
        m.profiles[1].logDetector = true;
        m.detectorLowPassHz = 9000.0;
        m.detectorLowPassQ = 0.8;
        m.weightingAxisHz.clear();
        m.weightingDb.clear();
    };
    // Profile 1 gets a plain detector with a second smoothing stage and a -80 dB level floor, and
    // the second peak is removed.
    const auto plainTwoStage = [] (DeEsserModel& m)
    {
        m.profiles[1].differenceMode = false;
        m.profiles[1].detectorStage2AttackMs = 2.0;
        m.profiles[1].detectorStage2ReleaseMs = 30.0;
        m.profiles[1].levelFloorDb = -80.0;
        m.peak2Hz = 0.0;
    };
    // Profile 1 gets a plain detector and a single three-point curve, with its reduction axis cut
    // to one entry.
    const auto plainSingleCurve = [] (DeEsserModel& m)
    {
        m.profiles[1].differenceMode = false;
        m.peak1Hz = 0.0;
        m.reductionAxes[1] = { 0.0 };
        m.curveFamilies[1] = { ReductionCurve { { -40.0, -30.0, -25.0 }, { 0.0, -1.0, -3.0 } } };
    };

    const Case cases[] = {
        { "calibrated X, fast, band split", {}, 0, 0, true, false },
        { "calibrated D, slow", {}, 2, 4, false, false },
        { "log-domain detector with low-pass, no weighting", logDomain, 1, 2, false, false },
        { "plain detector, two stages, level floor", plainTwoStage, 1, 1, false, false },
        { "plain detector, one curve", plainSingleCurve, 1, 2, false, true },
    };

    const Signal input = busySignal (6000, 15);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeEsserModel model = getDeEsserModel();
        if (c.edit)
            c.edit (model);

        EngineParameters parameters;
        parameters.response = c.response;
        parameters.speed = c.speed;
        parameters.bandSplit = c.bandSplit;
        parameters.reductionDb = 11.0;
        DeEsserEngine engine = makeEngine (model, parameters);
        ReferenceDetector reference (engine);

        double deepest = 0.0;
        bool beyondLastPoint = false;
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            // Clearing the block minimum before each one-sample call makes it read that one
            // sample's gain.
            engine.blockMinGainDb = 0.0;
            processOne (engine, input[n]);
            const double expected = reference.step (input[n]);
            // The engine's block minimum never rises above 0, so the reference is compared after
            // the same clamp.
            ASSERT_NEAR (engine.blockMinGainDb, std::min (0.0, expected), 1e-9) << "sample " << n;
            deepest = std::min (deepest, expected);
            // -25 is the single curve's last axis point, so any difference above it goes through
            // the extrapolation branch.
            beyondLastPoint = beyondLastPoint || reference.diff > -25.0;
        }

        // Otherwise the comparison would prove little.
        EXPECT_LT (deepest, -1.0);
        if (c.singleCurveExtended)
        {
            EXPECT_TRUE (beyondLastPoint);
        }
    }
}

TEST (EngineProcess, SilenceStaysFiniteAndSilentInEveryProfile)
{
    // Each of the three responses, with and without band split, runs on 20000 zero samples in
    // stereo with HQ on and full reduction.
    for (std::int32_t response = 0; response < 3; ++response)
    {
        for (const bool split : { false, true })
        {
            DeEsserEngine engine (getDeEsserModel());
            engine.prepare (rate, 2);
            EngineParameters parameters;
            parameters.response = response;
            parameters.bandSplit = split;
            parameters.reductionDb = 20.0;
            parameters.highQuality = true;
            engine.setParameters (parameters);
            const auto out = runBlock (engine, { Signal (20000, 0.0), Signal (20000, 0.0) });
            for (const auto& channel : out)
                for (const double v : channel)
                    ASSERT_EQ (v, 0.0);
            for (int i = 0; i < 2; ++i)
            {
                const ChannelState& c = engine.channels[static_cast<std::size_t> (i)];
                EXPECT_TRUE (std::isfinite (c.differenceDb));
                EXPECT_TRUE (std::isfinite (c.average2Sum));
            }
            EXPECT_TRUE (std::isfinite (engine.blockMinGainDb));
        }
    }
}

TEST (EngineProcess, NonFiniteOrOverflowingInputEntersAsSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (const bool split : { false, true })
    {
        Signal input = busySignal (12000, 10);
        // The expected output is that of the same signal with every bad sample replaced by zero,
        // compared bit for bit.
        Signal zeroed = input;
        // Finite samples whose square overflows poison the envelopes just
        // like infinities do.
        for (const auto& [index, value] :
             { std::pair { 500, nan }, std::pair { 4100, inf }, std::pair { 4101, -inf }, std::pair { 6000, 1.0e160 },
               std::pair { 7000, -1.0e300 }, std::pair { 9000, nan } })
        {
            input[static_cast<std::size_t> (index)] = value;
            zeroed[static_cast<std::size_t> (index)] = 0.0;
        }

        EngineParameters parameters;
        parameters.reductionDb = 12.0;
        parameters.bandSplit = split;
        parameters.highQuality = true;

        DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);
        const Signal out = runMono (engine, input);

        DeEsserEngine reference = makeEngine (getDeEsserModel(), parameters);
        const Signal expected = runMono (reference, zeroed);

        for (std::size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i])) << i;
            ASSERT_EQ (out[i], expected[i]) << i;
        }
        EXPECT_TRUE (std::isfinite (engine.blockMinGainDb));
    }
}

TEST (EngineProcess, ChunkingDoesNotChangeTheOutput)
{
    // Stereo with different material per channel, a Reduction glide and an
    // HQ crossfade running: one block, sample by sample and odd chunks must
    // give the same samples, and each channel must match a mono engine.
    const std::size_t length = 7000;
    const std::vector<Signal> input { busySignal (length, 11), busySignal (length, 12) };

    // Sets 3 dB, runs one warm-up sample, then sets new targets, so every run below starts partway
    // into the same glides.
    const auto prime = [] (DeEsserEngine& engine, std::int32_t channels)
    {
        engine.prepare (rate, channels);
        EngineParameters parameters;
        parameters.reductionDb = 3.0;
        parameters.bandSplit = true;
        engine.setParameters (parameters);
        std::vector<Signal> warm (static_cast<std::size_t> (channels), Signal (1, 0.0));
        runBlock (engine, warm); // starts the smoothing, so what follows glides
        parameters.reductionDb = 18.0;
        parameters.highQuality = true;
        parameters.dryWet = 6.0;
        engine.setParameters (parameters);
    };

    const auto runChunks = [&] (const std::vector<int>& sizes)
    {
        DeEsserEngine engine (getDeEsserModel());
        prime (engine, 2);
        std::vector<Signal> out (2, Signal (length));
        std::size_t pos = 0;
        std::size_t which = 0;
        double minGain = 0.0;
        while (pos < length)
        {
            // Chunk sizes cycle through the list, including a zero-length call, and the equality
            // checks require every pattern to give the same samples.
            const auto size = std::min (length - pos, static_cast<std::size_t> (sizes[which++ % sizes.size()]));
            const double* in[] = { input[0].data() + pos, input[1].data() + pos };
            double* o[] = { out[0].data() + pos, out[1].data() + pos };
            engine.process (in, o, static_cast<std::int32_t> (size));
            // The block minimum is folded across chunks and cleared after each call, so the total
            // can be compared with the one-block value.
            minGain = std::min (minGain, engine.blockMinGainDb);
            engine.blockMinGainDb = 0.0;
            pos += size;
        }
        return std::make_pair (out, minGain);
    };

    const auto [whole, wholeMin] = runChunks ({ static_cast<int> (length) });
    for (const auto& sizes : { std::vector<int> { 1 }, std::vector<int> { 7, 1, 64, 13, 0, 333 } })
    {
        const auto [chunked, chunkedMin] = runChunks (sizes);
        EXPECT_EQ (chunked, whole);
        EXPECT_EQ (chunkedMin, wholeMin);
    }

    for (std::size_t c = 0; c < 2; ++c)
    {
        DeEsserEngine mono (getDeEsserModel());
        prime (mono, 1);
        // Each stereo channel must equal a mono engine fed that channel alone, so the channels do
        // not interact.
        EXPECT_EQ (runMono (mono, input[c]), whole[c]) << "channel " << c;
    }

    // In place: each channel's output written over its input.
    DeEsserEngine engine (getDeEsserModel());
    prime (engine, 2);
    std::vector<Signal> buffer = input;
    double* io[] = { buffer[0].data(), buffer[1].data() };
    // Input and output share the same pointers.
    engine.process (io, io, static_cast<std::int32_t> (length));
    EXPECT_EQ (buffer, whole);
}

TEST (EngineProcess, BlockMinimumGainOnlyFallsAndStopsAtTheLimit)
{
    // The block minimum is never cleared here, so it may only fall over the run.
    DeEsserEngine engine = makeEngine (getDeEsserModel(), deepestSettings());
    const Signal input = busySignal (24000, 13);
    double previous = 0.0;
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        processOne (engine, input[n]);
        ASSERT_LE (engine.blockMinGainDb, previous);
        previous = engine.blockMinGainDb;
    }
    EXPECT_LT (engine.blockMinGainDb, -15.0);
    // It never goes past the model's maximum reduction.
    EXPECT_GE (engine.blockMinGainDb, -engine.model.maxReductionDb);
}

TEST (EngineProcess, AnEmptyCurveFamilyNeverAttenuates)
{
    EngineParameters parameters;
    parameters.reductionDb = 20.0;
    // A default-constructed model has no curve families, so curveGain returns 0 dB throughout.
    DeEsserEngine engine = makeEngine (DeEsserModel(), parameters);
    const Signal input = busySignal (10000, 14);
    const Signal out = runMono (engine, input);
    // The output is the input delayed by 35 samples, with no gain applied.
    for (std::size_t i = 35; i < out.size(); ++i)
        ASSERT_EQ (out[i], input[i - 35]);
    EXPECT_EQ (engine.blockMinGainDb, 0.0);
}

TEST (EngineProcess, EmptyCallStillStartsTheSmoothing)
{
    EngineParameters parameters;
    parameters.reductionDb = 9.0;
    parameters.dryWet = 0.0;
    DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);
    // No channel pointers and zero samples: the call must still start the smoothing.
    engine.process (nullptr, nullptr, 0);
    EXPECT_TRUE (engine.smoothingStarted);
    EXPECT_EQ (engine.smoothedReductionDb, 9.0);
    // Dry/Wet 0 gives the 0.1 depth floor seen in the Dry/Wet test.
    EXPECT_DOUBLE_EQ (engine.smoothedDepth, 0.1);
}

#ifdef NDEBUG
// Compiled only when NDEBUG is defined.
TEST (EngineProcess, BeforePrepareOutputsSilence)
{
    DeEsserEngine engine (getDeEsserModel());
    // The output is prefilled with 1.0 so that zeros show the engine wrote every sample.
    Signal out (64, 1.0);
    const Signal input (64, 0.5);
    const double* in = input.data();
    double* o = out.data();
    engine.process (&in, &o, 64);
    for (const double v : out)
        EXPECT_EQ (v, 0.0);
}
#endif

} // namespace
} // namespace dorla::test
