/*
 * These tests pin how the engine turns model times and detector settings into coefficients.
 * One-pole coefficients come from milliseconds at the sample rate, are scaled by Speed and Band
 * Split in chosen slots only, and follow a response and speed clamped to the model's choices. The
 * detector's biquad sections get their designed magnitudes, and a redesign through setParameters
 * leaves each channel's running section states alone. Two helpers read results back: one inverts a
 * coefficient to milliseconds, the other evaluates a section on the unit circle.
 */
#include "EngineTestSupport.h"

#include "engine/DeEsserEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace dorla::test
{
namespace
{

constexpr double pi = 3.141592653589793;

/** The time constant in ms behind a one-pole coefficient at a rate. */
double millisecondsOf (double coefficient, double sampleRate)
{
    // Inverts k = exp(-1 / (ms * 0.001 * rate)): with k = exp(-1/480) at 48000 Hz, ln k = -1/480,
    // so the result is -1 / (-1/480 * 48) = 10 ms.
    return -1.0 / (std::log (coefficient) * 0.001 * sampleRate);
}

double magnitudeAt (const BiquadSection& s, double hz, double sampleRate)
{
    // z stands for z^-1 = e^(-jw), and the denominator's leading coefficient is taken as 1; at 0
    // Hz z is 1, so the magnitude is the sum of the b over one plus the sum of the a.
    const std::complex<double> z = std::polar (1.0, -2.0 * pi * hz / sampleRate);
    return std::abs ((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z));
}

TEST (TimeConstants, OnePoleCoefficients)
{
    DeEsserEngine engine = makeEngine (getDeEsserModel(), EngineParameters {});
    EXPECT_NEAR (engine.onePoleCoefficient (10.0), 0.997919, 1e-6);
    // At the default 48 kHz, 10 ms is 480 samples, giving exp(-1/480); equality is exact because
    // both sides compute the same expression.
    EXPECT_EQ (engine.onePoleCoefficient (10.0), std::exp (-1.0 / 480.0));
    // Zero or negative times give 0, so a one-pole step lands on its input at once (input + (state
    // - input) * 0).
    EXPECT_EQ (engine.onePoleCoefficient (0.0), 0.0);
    EXPECT_EQ (engine.onePoleCoefficient (-3.0), 0.0);
}

TEST (TimeConstants, CalibratedSpeedAndSplitScaling)
{
    // Expected times in ms for one Speed and Band Split choice at 48 kHz.
    struct Case
    {
        std::int32_t speed;
        bool bandSplit;
        double bandAttackMs;
        double differenceAttackMs;
        double differenceReleaseMs;
    };

    // Response "V": Speed scales only the band envelope; Band Split only the
    // level-difference smoothing.
    for (const auto& c : { Case { 2, false, 8.19264, 2.07398, 3.70179 }, Case { 0, false, 1.87176, 2.07398, 3.70179 },
                           Case { 4, false, 15.8459, 2.07398, 3.70179 }, Case { 2, true, 8.19264, 4.97828, 9.67344 } })
    {
        EngineParameters parameters;
        parameters.speed = c.speed;
        parameters.bandSplit = c.bandSplit;
        DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);
        // Per the Case fields, slot 0 holds the band attack and slots 10 and 11 the difference
        // attack and release.
        const auto& k = engine.onePoleCoefficients;
        EXPECT_NEAR (millisecondsOf (k[0], 48000.0), c.bandAttackMs, 1e-4) << c.speed << c.bandSplit;
        EXPECT_NEAR (millisecondsOf (k[10], 48000.0), c.differenceAttackMs, 1e-4) << c.speed << c.bandSplit;
        EXPECT_NEAR (millisecondsOf (k[11], 48000.0), c.differenceReleaseMs, 1e-4) << c.speed << c.bandSplit;
    }
}

TEST (TimeConstants, ResponseAndSpeedAreClampedToTheirChoices)
{
    const DeEsserModel& model = getDeEsserModel();
    struct Case
    {
        std::int32_t response;
        std::int32_t speed;
        std::size_t profile;
        std::size_t speedFactor;
    };
    // Response 7 clamps to profile 2 and speed 9 to factor 4; negatives clamp to profile 0 and
    // factor 0.
    for (const auto& c : { Case { 7, 9, 2, 4 }, Case { -1, -5, 0, 0 } })
    {
        EngineParameters parameters;
        parameters.response = c.response;
        parameters.speed = c.speed;
        DeEsserEngine engine = makeEngine (model, parameters);
        EXPECT_EQ (engine.onePoleCoefficients[0], engine.onePoleCoefficient (model.speedFactors[c.speedFactor] *
                                                                             model.profiles[c.profile].bandAttackMs));
        // Slot 8 takes no speed factor, so it shows only which profile was chosen.
        EXPECT_EQ (engine.onePoleCoefficients[8],
                   engine.onePoleCoefficient (model.profiles[c.profile].detectorSmoothAttackMs));
    }
}

TEST (TimeConstants, BandSplitChangesOnlyItsFourSlots)
{
    DeEsserModel model;
    // The default model's split factors are replaced, so that Band Split visibly changes the four
    // slots it scales.
    model.splitFactors = { 1.5, 2.0, 2.5, 3.0 };
    EngineParameters parameters;
    DeEsserEngine engine = makeEngine (model, parameters);
    const auto before = engine.onePoleCoefficients;
    parameters.bandSplit = true;
    // The coefficients are redesigned in place on the existing engine, and the loop compares each
    // slot with the copy taken before.
    engine.setParameters (parameters);
    for (std::size_t slot = 0; slot < before.size(); ++slot)
    {
        const bool scaled = slot == 0 || slot == 1 || slot == 10 || slot == 11;
        EXPECT_EQ (engine.onePoleCoefficients[slot] != before[slot], scaled) << slot;
    }
}

TEST (TimeConstants, SpeedLeavesTheLastPairAloneUnlessAskedTo)
{
    for (const bool scalesLastPair : { false, true })
    {
        DeEsserModel model;
        model.speedScalesLastPair = scalesLastPair;
        EngineParameters parameters;
        parameters.speed = 0;
        DeEsserEngine engine = makeEngine (model, parameters);
        const double fast = engine.onePoleCoefficients[10];
        parameters.speed = 4;
        engine.setParameters (parameters);
        EXPECT_EQ (engine.onePoleCoefficients[10] != fast, scalesLastPair);
        // The expected time comes from profile 1, which the default response therefore selects.
        EXPECT_EQ (engine.onePoleCoefficients[10],
                   engine.onePoleCoefficient ((scalesLastPair ? model.speedFactors[4] : 1.0) *
                                              model.profiles[1].differenceAttackMs));
    }
}

TEST (DetectorEqualisation, SectionsHaveTheirDesignedResponses)
{
    DeEsserModel model;
    // Nonzero frequencies switch these sections on; peak 2 keeps its model default and so stays
    // the identity.
    model.highPassHz = 100.0;
    model.detectorLowPassHz = 5000.0;
    model.detectorLowPassQ = 0.7071;
    model.peak1Hz = 1000.0;
    model.peak1GainDb = -6.0;
    model.peak1Q = 1.0;
    const double rate = 48000.0;
    DeEsserEngine engine = makeEngine (model, EngineParameters {}, rate);

    // Prewarped first-order high-pass: -3 dB exactly at its corner.
    EXPECT_NEAR (magnitudeAt (engine.detectorHighPass, 0.0, rate), 0.0, 1e-12);
    // sqrt(0.5) is -3.01 dB, which prewarping places exactly at 100 Hz.
    EXPECT_NEAR (magnitudeAt (engine.detectorHighPass, 100.0, rate), std::sqrt (0.5), 1e-9);
    EXPECT_NEAR (magnitudeAt (engine.detectorHighPass, rate / 2, rate), 1.0, 1e-9);

    // Low-pass: unity at DC, nothing at Nyquist, about -3 dB near its corner
    // (no prewarping, so a little off).
    EXPECT_NEAR (magnitudeAt (engine.detectorLowPass, 0.0, rate), 1.0, 1e-12);
    EXPECT_NEAR (magnitudeAt (engine.detectorLowPass, rate / 2, rate), 0.0, 1e-9);
    // The half-dB tolerance absorbs the corner shift left by the unwarped design.
    EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (engine.detectorLowPass, 5000.0, rate)), -3.0, 0.5);

    // Peaking: its gain at the centre, unity far away.
    EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (engine.detectorPeak1, 1000.0, rate)), -6.0, 1e-9);
    EXPECT_NEAR (magnitudeAt (engine.detectorPeak1, 0.0, rate), 1.0, 1e-12);

    // Switched-off sections stay the identity.
    const BiquadSection identity;
    EXPECT_EQ (engine.detectorPeak2.b0, identity.b0);
    EXPECT_EQ (engine.detectorPeak2.b1, identity.b1);
    EXPECT_EQ (engine.detectorPeak2.a1, identity.a1);
    const DeEsserEngine plain = makeEngine (DeEsserModel {}, EngineParameters {});
    EXPECT_EQ (plain.detectorLowPass.b0, 1.0);
    EXPECT_EQ (plain.detectorLowPass.a2, 0.0);
    EXPECT_EQ (plain.detectorPeak1.b0, 1.0);
}

TEST (DetectorEqualisation, ARedesignKeepsTheRunningFilterStates)
{
    DeEsserEngine engine = makeEngine (getDeEsserModel(), EngineParameters {});
    // Noise drives the section states away from zero first; the assertion keeps the check below
    // from passing trivially on zeros.
    runMono (engine, whiteNoise (500, 0.5, 31));
    const ChannelState& c = engine.channels[0];
    const double s1 = c.detectorHighPass.s1;
    const double peakState = c.detectorPeak2.s2;
    ASSERT_NE (s1, 0.0);

    EngineParameters parameters;
    parameters.response = 0;
    parameters.speed = 0;
    engine.setParameters (parameters);
    // The states survive, while the channel's coefficients match the engine's new design, so a
    // redesign swaps only coefficients.
    EXPECT_EQ (c.detectorHighPass.s1, s1);
    EXPECT_EQ (c.detectorPeak2.s2, peakState);
    EXPECT_EQ (c.detectorHighPass.b0, engine.detectorHighPass.b0);
}

} // namespace
} // namespace dorla::test
