/*
 * Tests the engine's parameter and state records and its lifecycle. It covers how prepare sizes
 * buffers from the sample rate and channel count, and when setParameters redesigns filters, curves
 * and time constants. It checks that a repeated prepare returns every channel to its fresh state
 * with smoothing restarted, and that setParameters and process allocate nothing once prepare has
 * run.
 */
#include "EngineTestSupport.h"

#include "AllocationCounter.h"
#include "engine/DeEsserEngine.h"

#include <gtest/gtest.h>

namespace dorla::test
{
namespace
{

TEST (EngineRecords, DefaultsOfTheRecordSectionAndChannel)
{
    const EngineParameters p;
    EXPECT_EQ (p.reductionDb, 0.0);
    EXPECT_EQ (p.frequency, 0.6566);
    EXPECT_EQ (p.dryWet, 10.0);
    EXPECT_FALSE (p.bandSplit);
    EXPECT_EQ (p.listenOutput, 0);
    EXPECT_EQ (p.response, 1);
    EXPECT_EQ (p.speed, 2);
    EXPECT_FALSE (p.dryMinusWetListen);
    EXPECT_EQ (p.outputGainDb, 0.0);
    EXPECT_FALSE (p.highQuality);

    const ChannelState c;
    EXPECT_TRUE (c.inputRing.empty());
    EXPECT_TRUE (c.minStamps.empty());
    // Levels start at -300 dB, the same floor that the model's profiles use.
    EXPECT_EQ (c.bandLevelDb, -300.0);
    EXPECT_EQ (c.detectorLevelDb, -300.0);
    EXPECT_EQ (c.differenceDb, -300.0);
    EXPECT_EQ (c.bandEnergy, 0.0);
    EXPECT_EQ (c.sampleCounter, 0);
    EXPECT_EQ (c.detectorHighPass.b0, 1.0);
}

TEST (EngineRecords, BiquadSectionSteps)
{
    BiquadSection identity;
    for (const double x : { 0.3, -2.0, 7.5 })
        EXPECT_EQ (identity.processSample (x), x);
    EXPECT_EQ (identity.s1, 0.0);
    EXPECT_EQ (identity.s2, 0.0);

    BiquadSection average;
    average.b0 = 0.5;
    average.b1 = 0.5;
    // With b0 = b1 = 0.5 the section averages each sample with the one before it: input 1, 0, 0
    // gives 0.5, then 0.5 from the stored sample, then 0.
    EXPECT_EQ (average.processSample (1.0), 0.5);
    EXPECT_EQ (average.processSample (0.0), 0.5);
    EXPECT_EQ (average.processSample (0.0), 0.0);
}

struct PrepareCase
{
    double sampleRate;
    std::int32_t channels;
    std::int32_t firLength;
    std::int32_t lookahead;
    std::int32_t average1;
    std::int32_t average2;
    std::int32_t processedChannels;
};

TEST (EngineLifecycle, PrepareSizesFromRateAndClampsEverything)
{
    // At 48 kHz the FIR has 70 taps and the lookahead is 144 samples, and 96 kHz doubles both. The
    // 4 kHz, 300 Hz and 384 kHz rows show the FIR held at 8 and at 512 taps. In every row the two
    // averages sum to the lookahead plus 2.
    for (const auto& c :
         { PrepareCase { 44100.0, 2, 64, 132, 67, 67, 2 }, PrepareCase { 48000.0, 0, 70, 144, 73, 73, 1 },
           PrepareCase { 48000.0, 12, 70, 144, 73, 73, 8 }, PrepareCase { 96000.0, 2, 140, 288, 145, 145, 2 },
           PrepareCase { 192000.0, 1, 280, 576, 289, 289, 1 }, PrepareCase { 22050.0, 1, 32, 66, 34, 34, 1 },
           PrepareCase { 4000.0, 1, 8, 12, 7, 7, 1 }, PrepareCase { 384000.0, 1, 512, 1152, 577, 577, 1 },
           PrepareCase { 300.0, 1, 8, 2, 2, 2, 1 } })
    {
        DeEsserEngine engine (getDeEsserModel());
        engine.prepare (c.sampleRate, c.channels);
        EXPECT_EQ (engine.firLength, c.firLength) << c.sampleRate;
        EXPECT_EQ (engine.lookaheadSamples, c.lookahead) << c.sampleRate;
        EXPECT_EQ (engine.average1Length, c.average1) << c.sampleRate;
        EXPECT_EQ (engine.average2Length, c.average2) << c.sampleRate;
        // The processed count is held between 1 and 8: 0 channels give 1, and 12 give 8.
        EXPECT_EQ (engine.numChannels, c.processedChannels) << c.channels;

        // All eight channels are sized, whatever the count.
        for (const auto& channel : engine.channels)
        {
            // Sizes follow firLength and the lookahead; at 48 kHz that means rings of 140 samples,
            // 145 delayed band samples and 146 stamps.
            EXPECT_EQ (channel.inputRing.size(), static_cast<std::size_t> (2 * c.firLength));
            EXPECT_EQ (channel.detectorRing.size(), static_cast<std::size_t> (2 * c.firLength));
            EXPECT_EQ (channel.delayedBand.size(), static_cast<std::size_t> (c.lookahead + 1));
            EXPECT_EQ (channel.minStamps.size(), static_cast<std::size_t> (c.lookahead + 2));
            EXPECT_EQ (channel.average2Ring.size(), static_cast<std::size_t> (c.average2));
        }
    }
}

TEST (EngineLifecycle, OddLookaheadSplitsItsAveragesUnevenly)
{
    DeEsserModel model;
    model.lookaheadMs = 265.0 / 48.0;
    DeEsserEngine engine (model);
    engine.prepare (48000.0, 1);
    // 265/48 ms at 48 kHz is exactly 265 samples. The averages of 133 and 134 sum to 267, so the
    // odd sample goes to the second average.
    EXPECT_EQ (engine.lookaheadSamples, 265);
    EXPECT_EQ (engine.average1Length, 133);
    EXPECT_EQ (engine.average2Length, 134);
}

TEST (EngineLifecycle, OnlyARealFrequencyMoveRedesigns)
{
    EngineParameters parameters;
    DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);
    // A sentinel that survives only if setParameters leaves the FIR alone.
    engine.bandFir[0] = 123.0; // marks whether the next call redesigns

    // A step of 1e-10 is ignored, while the next step brings the move to 2.1e-9 from the last
    // design and triggers a redesign, so the threshold lies between the two.
    parameters.frequency += 1e-10;
    engine.setParameters (parameters);
    EXPECT_EQ (engine.bandFir[0], 123.0);

    parameters.frequency += 2e-9;
    engine.setParameters (parameters);
    EXPECT_NE (engine.bandFir[0], 123.0);
}

TEST (EngineLifecycle, AResponseChangeRedesignsTimeConstantsAndCurveInOneCall)
{
    EngineParameters parameters;
    parameters.reductionDb = 12.0;
    DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);
    // Processing first gives the engine running state, so the comparison shows that one call
    // completes a response change, just as building a fresh engine would.
    runMono (engine, whiteNoise (64, 0.1, 41));

    parameters.response = 2;
    engine.setParameters (parameters);

    DeEsserEngine reference = makeEngine (getDeEsserModel(), parameters);
    EXPECT_EQ (engine.onePoleCoefficients, reference.onePoleCoefficients);
    EXPECT_EQ (engine.gainCurve, reference.gainCurve);
}

TEST (EngineLifecycle, PrepareAgainRestartsCleanAndWithoutGlide)
{
    EngineParameters parameters;
    parameters.reductionDb = 6.0;
    parameters.highQuality = true;
    DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);
    // Copied before any audio, so the copy holds the state that prepare leaves.
    const DeEsserEngine fresh = engine;

    runMono (engine, add (sine (5000, 48000.0, 300.0, 0.4), bandNoise (5000, 48000.0, 6000.0, 8000.0, 0.3, 42)));
    parameters.reductionDb = 18.0;
    parameters.highQuality = false;
    parameters.dryWet = 2.0;
    engine.setParameters (parameters);
    // Two prepares in a row must also leave the fresh state.
    engine.prepare (48000.0, 1);
    engine.prepare (48000.0, 1);

    for (std::size_t i = 0; i < DeEsserEngine::maxChannels; ++i)
    {
        const ChannelState& now = engine.channels[i];
        const ChannelState& then = fresh.channels[i];
        EXPECT_EQ (now.inputRing, then.inputRing);
        EXPECT_EQ (now.detectorRing, then.detectorRing);
        EXPECT_EQ (now.delayedDry, then.delayedDry);
        EXPECT_EQ (now.average1Ring, then.average1Ring);
        EXPECT_EQ (now.differenceDb, -300.0);
        EXPECT_EQ (now.bandEnergy, 0.0);
        EXPECT_EQ (now.dequeCount, 0);
        EXPECT_EQ (now.sampleCounter, 0);
        EXPECT_EQ (now.detectorHighPass.s1, 0.0);
    }
    EXPECT_FALSE (engine.smoothingStarted);

    // The next block snaps to the new targets instead of gliding from the old ones.
    runMono (engine, Signal (1, 0.0));
    // One zero sample is enough: the smoothed values equal the new targets at once, namely 18 dB,
    // a mix of 0 with highQuality off, and the depth expected for the new settings.
    EXPECT_EQ (engine.smoothedReductionDb, 18.0);
    EXPECT_EQ (engine.smoothedHqMix, 0.0);
    EXPECT_EQ (engine.smoothedDepth, std::pow (10.0, -std::pow (0.8, 3.0)));
}

TEST (EngineLifecycle, SetParametersAndProcessNeverAllocate)
{
    DeEsserEngine engine (getDeEsserModel());
    engine.prepare (48000.0, 2);
    const std::vector<Signal> input { add (sine (4096, 48000.0, 200.0, 0.3),
                                           bandNoise (4096, 48000.0, 5000.0, 9000.0, 0.3, 43)),
                                      whiteNoise (4096, 0.3, 44) };
    std::vector<Signal> output (2, Signal (4096));
    const double* in[] = { input[0].data(), input[1].data() };
    double* out[] = { output[0].data(), output[1].data() };

    EngineParameters parameters;
    // Counting starts before the first setParameters, so the initial parameter set and every later
    // change are covered.
    ScopedAllocationCounter counter;
    engine.setParameters (parameters);
    engine.process (in, out, 1024);

    // Every kind of change: filter redesign, time constants, gain-curve glide,
    // HQ crossfade, band split and the listen outputs.
    parameters.frequency = 0.2;
    parameters.response = 0;
    parameters.speed = 4;
    parameters.reductionDb = 17.0;
    parameters.highQuality = true;
    parameters.bandSplit = true;
    parameters.listenOutput = 2;
    parameters.dryWet = 3.0;
    engine.setParameters (parameters);
    engine.process (in, out, 1024);
    parameters.listenOutput = 1;
    parameters.frequency = 0.9;
    engine.setParameters (parameters);
    // Starting 2048 samples in keeps the 2048-sample block inside the 4096-sample inputs and
    // outputs.
    const double* inLater[] = { input[0].data() + 2048, input[1].data() + 2048 };
    engine.process (inLater, out, 2048);

    EXPECT_EQ (counter.allocations(), 0u);

    // The counter must see what it is there to catch: prepare sizes its
    // vectors, so it allocates.
    ScopedAllocationCounter probe;
    // Shows that the counter sees allocations in this binary; without this check, the zero above
    // could come from a counter that sees nothing.
    engine.prepare (48000.0, 2);
    EXPECT_GT (probe.allocations(), 0u);
}

} // namespace
} // namespace dorla::test
