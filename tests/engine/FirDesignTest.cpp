/*
 * Tests the FIR design routines and the filters the engine builds from its model.
 * designLinearPhaseFir fills n taps from n/2+1 bin amplitudes by frequency sampling, and its
 * matrix form must give the same taps bit for bit. interpolateLogFrequency interpolates a table
 * linearly in log frequency and holds its end values. The engine tests build an engine with
 * makeEngine, which prepares it at 48 kHz and applies a record, and then read its public amplitude
 * and tap arrays (bandAmplitudes, splitBandAmplitudes, bandFir, splitBandFir, weightingFir).
 * Checking only those arrays needs no audio.
 */
#include "EngineTestSupport.h"

#include "engine/DeEsserEngine.h"
#include "engine/FirDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace dorla::test
{
namespace
{

// Five amplitudes are the n/2+1 bins for n = 8. DC alone spreads evenly as 1/8 on every tap.
// Nyquist alone alternates ±1/8, starting positive at tap 0.
TEST (LinearPhaseFir, EightTapsFromTheFirstAndTheLastBin)
{
    const double dcOnly[] = { 1.0, 0.0, 0.0, 0.0, 0.0 };
    const double nyquistOnly[] = { 0.0, 0.0, 0.0, 0.0, 1.0 };
    double taps[8];

    designLinearPhaseFir (dcOnly, 8, taps);
    for (const double t : taps)
        EXPECT_NEAR (t, 0.125, 1e-15);

    designLinearPhaseFir (nyquistOnly, 8, taps);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (taps[i], i % 2 == 0 ? 0.125 : -0.125, 1e-15) << i;
}

TEST (LinearPhaseFir, ConstantAmplitudeIsAScaledPureDelay)
{
    // The list covers lengths whose half is even and lengths whose half is odd. In each case the
    // only nonzero tap is the centre tap n/2, which carries the amplitude 0.7.
    for (const int n : { 8, 64, 70, 140, 512 })
    {
        std::vector<double> amplitudes (static_cast<std::size_t> (n / 2 + 1), 0.7);
        std::vector<double> taps (static_cast<std::size_t> (n));
        designLinearPhaseFir (amplitudes.data(), n, taps.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR (taps[static_cast<std::size_t> (i)], i == n / 2 ? 0.7 : 0.0, 1e-13)
                << "n " << n << " tap " << i;
    }
}

TEST (LinearPhaseFir, NothingIsWrittenForNoLength)
{
    const double amplitudes[] = { 1.0 };
    double taps[2] = { 5.0, 5.0 };
    // A zero length and a negative length must both leave the sentinel 5.0 in every tap.
    designLinearPhaseFir (amplitudes, 0, taps);
    designLinearPhaseFir (amplitudes, -4, taps);
    EXPECT_EQ (taps[0], 5.0);
    EXPECT_EQ (taps[1], 5.0);
}

TEST (LinearPhaseFir, MeetsEveryBinAmplitudeWithLinearPhase)
{
    // Frequency sampling: at bin k the response is A[k] times the delay of
    // n/2 samples, and the taps are symmetric about n/2.
    std::mt19937 random (21);
    std::uniform_real_distribution<double> value (0.0, 2.0);
    for (const int n : { 8, 70, 140, 512 })
    {
        const int half = n / 2;
        std::vector<double> amplitudes (static_cast<std::size_t> (half + 1));
        for (auto& a : amplitudes)
            a = value (random);
        std::vector<double> taps (static_cast<std::size_t> (n));
        designLinearPhaseFir (amplitudes.data(), n, taps.data());

        // The check starts at d = 1 and stops before half. Tap 0 has no partner inside the n taps,
        // so symmetry about n/2 holds only from tap 1 upward.
        for (int d = 1; d < half; ++d)
            ASSERT_EQ (taps[static_cast<std::size_t> (half + d)], taps[static_cast<std::size_t> (half - d)]);

        for (int k = 0; k <= half; ++k)
        {
            std::complex<double> response = 0.0;
            for (int i = 0; i < n; ++i)
                response += taps[static_cast<std::size_t> (i)] * std::polar (1.0, -twoPi * k * (i - half) / n);
            EXPECT_NEAR (response.real(), amplitudes[static_cast<std::size_t> (k)], 1e-12) << "n " << n << " bin " << k;
            EXPECT_NEAR (response.imag(), 0.0, 1e-12) << "n " << n << " bin " << k;
        }
    }
}

TEST (LinearPhaseFir, TheCosineMatrixGivesTheTableTapsBitForBit)
{
    // The engine designs from the matrix; the table's taps are the ones the
    // accuracy of the filters was checked with.
    std::mt19937 random (5);
    std::uniform_real_distribution<double> value (0.0, 2.0);
    // Includes the odd length 7 and the shortest lengths 2 and 4.
    for (const int n : { 2, 4, 7, 8, 70, 140, 280, 512 })
    {
        std::vector<double> amplitudes (static_cast<std::size_t> (n / 2 + 1));
        for (auto& a : amplitudes)
            a = value (random);
        std::vector<double> cosines (static_cast<std::size_t> (n));
        fillFirCosines (n, cosines.data());
        std::vector<double> matrix (firCosineMatrixSize (n));
        fillFirCosineMatrix (n, cosines.data(), matrix.data());

        // Filled with different values, so a tap that either routine leaves unwritten shows up as
        // a mismatch.
        std::vector<double> fromTable (static_cast<std::size_t> (n), -1.0);
        std::vector<double> fromMatrix (static_cast<std::size_t> (n), -2.0);
        designLinearPhaseFir (amplitudes.data(), n, cosines.data(), fromTable.data());
        designLinearPhaseFirFromMatrix (amplitudes.data(), n, matrix.data(), fromMatrix.data());
        // Exact vector equality, with no tolerance.
        EXPECT_EQ (fromTable, fromMatrix) << "n " << n;
    }
}

TEST (InterpolateLogFrequency, HoldsTheEndsAndIsLinearInLogFrequency)
{
    const std::vector<double> axis { 100.0, 1000.0, 4000.0 };
    const std::vector<double> values { 0.0, 10.0, -2.0 };

    // An empty axis returns the given fallback. Frequencies outside the axis return the end
    // values, and the fallback goes unused.
    EXPECT_EQ (interpolateLogFrequency ({}, {}, 500.0, 0.6), 0.6);
    EXPECT_EQ (interpolateLogFrequency (axis, values, 50.0, 9.0), 0.0);
    EXPECT_EQ (interpolateLogFrequency (axis, values, 100.0, 9.0), 0.0);
    EXPECT_EQ (interpolateLogFrequency (axis, values, 4000.0, 9.0), -2.0);
    EXPECT_EQ (interpolateLogFrequency (axis, values, 1e6, 9.0), -2.0);
    // Halfway in log frequency gives halfway in value. About 316 Hz is midway between 100 Hz and 1
    // kHz, giving 5. 2 kHz is midway between 1 kHz and 4 kHz, giving 10 + 0.5 · (−12) = 4.
    EXPECT_NEAR (interpolateLogFrequency (axis, values, std::sqrt (100.0 * 1000.0), 9.0), 5.0, 1e-12);
    EXPECT_NEAR (interpolateLogFrequency (axis, values, 1000.0, 9.0), 10.0, 1e-12);
    EXPECT_NEAR (interpolateLogFrequency (axis, values, 2000.0, 9.0), 4.0, 1e-12);
}

/** A model whose band centre runs from 1 kHz (frequency 0) to 4 kHz (1). */
DeEsserModel tableModel()
{
    DeEsserModel model;
    model.minFrequency = 1000.0;
    model.maxFrequency = 4000.0;
    model.tableAxis = { 1000.0, 4000.0 };
    model.tableReferenceHz = { 1000.0, 4000.0 };
    // Two flat rows of 351 columns: −6 dB at the 1 kHz end of the axis and −12 dB at the 4 kHz
    // end.
    model.shapeTable = { std::vector<double> (351, -6.0), std::vector<double> (351, -12.0) };
    return model;
}

// Converts decibels to a linear amplitude, so −6 dB gives about 0.501.
double amplitudeOfDb (double db) { return std::pow (10.0, db / 20.0); }

TEST (DesignFirFilters, ShapeTableRowsAreChosenAndBlendedByBandCentre)
{
    struct Case
    {
        double frequency;
        double expectedDb;
    };
    // Centres at and beyond the axis take one row; 2 kHz lies halfway in log frequency.
    for (const auto [frequency, expectedDb] : { Case { 0.0, -6.0 }, Case { 1.0, -12.0 }, Case { 0.5, -9.0 } })
    {
        EngineParameters parameters;
        parameters.frequency = frequency;
        DeEsserEngine engine = makeEngine (tableModel(), parameters);
        const int half = engine.firLength / 2;
        // Bin 0 (DC) is zero whatever the table says.
        EXPECT_EQ (engine.splitBandAmplitudes[0], 0.0);
        for (int k = 1; k <= half; ++k)
            EXPECT_NEAR (engine.splitBandAmplitudes[static_cast<std::size_t> (k)], amplitudeOfDb (expectedDb), 1e-12)
                << "frequency " << frequency << " bin " << k;
    }
}

TEST (DesignFirFilters, ShapeTableColumnsFollowLogFrequencyAndHoldTheirEnds)
{
    // One row rising 0.1 dB per column, columns from the reference (1 kHz)
    // upward in steps of 0.005 in ln f: column 350 lies at about 5.75 kHz.
    DeEsserModel model = tableModel();
    model.tableAxis = { 1000.0 };
    model.tableReferenceHz = { 1000.0 };
    model.tableOffset = 0.0;
    model.tableScale = 0.005;
    std::vector<double> row (351);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = -35.0 + 0.1 * static_cast<double> (j);
    model.shapeTable = { row };

    DeEsserEngine engine = makeEngine (model, EngineParameters {}, 48000.0);
    const int n = engine.firLength;
    for (int k = 1; k <= n / 2; ++k)
    {
        const double f = k * 48000.0 / n;
        // Column = ln(f/1 kHz) / 0.005. For example, 2 kHz falls at column 138.6 and gives −35 +
        // 13.86 = −21.14 dB. Bins below 1 kHz hold −35 dB, and bins past column 350 hold the row's
        // last value, 0 dB.
        const double column = std::log (f / 1000.0) / 0.005;
        const double db = column <= 0.0 ? -35.0 : column >= 350.0 ? 0.0 : -35.0 + 0.1 * column;
        EXPECT_NEAR (engine.splitBandAmplitudes[static_cast<std::size_t> (k)], amplitudeOfDb (db), 1e-9) << k;
    }
}

TEST (DesignFirFilters, DefaultModelGivesTheParametricShapesAndNoWeighting)
{
    const DeEsserModel model;
    EngineParameters parameters;
    DeEsserEngine engine = makeEngine (model, parameters);
    const int n = engine.firLength;
    // The centre moves geometrically from minFrequency to maxFrequency as frequency goes from 0 to
    // 1. The band's Q grows as the centre rises above bandQFrequency.
    const double centre = model.minFrequency * std::pow (model.maxFrequency / model.minFrequency, parameters.frequency);
    const double q = model.bandQ * std::sqrt (std::pow (centre / model.bandQFrequency, 2.0) + 1.0);

    // The magnitude of a second-order high-pass at normalised frequency z with the given quality.
    const auto highPass = [] (double z, double quality)
    { return z * z / std::sqrt ((1.0 - z * z) * (1.0 - z * z) + (z / quality) * (z / quality)); };

    EXPECT_EQ (engine.bandAmplitudes[0], 0.0);
    EXPECT_EQ (engine.splitBandAmplitudes[0], 0.0);
    for (int k = 1; k <= n / 2; ++k)
    {
        const double f = k * 48000.0 / n;
        // The band shape is that high-pass raised to the fourth power and scaled by 0.6. The split
        // band is a single high-pass at 0.745 of the centre with Q 0.6.
        EXPECT_NEAR (engine.bandAmplitudes[static_cast<std::size_t> (k)],
                     0.6 * std::pow (highPass (f / centre, q), 4.0), 1e-12);
        EXPECT_NEAR (engine.splitBandAmplitudes[static_cast<std::size_t> (k)], highPass (f / (0.745 * centre), 0.6),
                     1e-12);
    }
    // With no weighting in the default model, every weighting tap is zero.
    for (const double tap : engine.weightingFir)
        EXPECT_EQ (tap, 0.0);
}

TEST (DesignFirFilters, CalibratedWeightingHoldsItsEndValues)
{
    DeEsserEngine engine = makeEngine (getDeEsserModel(), EngineParameters {});
    const int half = engine.firLength / 2;
    // The last bin lies at exactly half the rate, beyond the 20 kHz axis end.
    EXPECT_NEAR (engine.bandAmplitudes[0], amplitudeOfDb (-1.63727), 1e-12);
    EXPECT_NEAR (engine.bandAmplitudes[static_cast<std::size_t> (half)], amplitudeOfDb (-7.29202), 1e-12);
    // A nonzero centre tap shows that a weighting filter was actually designed.
    EXPECT_NE (engine.weightingFir[static_cast<std::size_t> (half)], 0.0);
}

TEST (DesignFirFilters, SameInputsGiveIdenticalTaps)
{
    DeEsserEngine first = makeEngine (getDeEsserModel(), EngineParameters {});
    DeEsserEngine second = makeEngine (getDeEsserModel(), EngineParameters {});
    // Redesigning on the same engine must reproduce the taps exactly, so the design must not
    // depend on what an earlier design left behind.
    second.designFirFilters();
    EXPECT_EQ (first.bandFir, second.bandFir);
    EXPECT_EQ (first.splitBandFir, second.splitBandFir);
    EXPECT_EQ (first.weightingFir, second.weightingFir);
}

TEST (DesignFirFilters, AnEngineMovedBetweenRatesAndFrequenciesDesignsAsAFreshOne)
{
    // The cosine table and the weighting are kept from one design to the
    // next; neither may outlive a change of rate or FIR length. 48100 Hz has
    // the FIR length of 48000 Hz but another weighting.
    EngineParameters moved;
    moved.frequency = 0.8;
    DeEsserEngine engine = makeEngine (getDeEsserModel(), EngineParameters {});
    for (const double rate : { 96000.0, 44100.0, 48000.0, 48100.0 })
    {
        engine.prepare (rate, 2);
        engine.setParameters (moved);
        const DeEsserEngine fresh = makeEngine (getDeEsserModel(), moved, rate, 2);
        // Entries past the FIR length keep what a longer design left there.
        const auto n = static_cast<std::size_t> (fresh.firLength);
        // Compares only the first count entries, because longer designs leave data beyond the
        // current FIR length.
        const auto same = [] (const auto& a, const auto& b, std::size_t count)
        { return std::equal (a.begin(), a.begin() + static_cast<std::ptrdiff_t> (count), b.begin()); };
        EXPECT_TRUE (same (engine.bandFir, fresh.bandFir, n)) << rate;
        EXPECT_TRUE (same (engine.splitBandFir, fresh.splitBandFir, n)) << rate;
        EXPECT_TRUE (same (engine.weightingFir, fresh.weightingFir, n)) << rate;
        EXPECT_TRUE (same (engine.bandAmplitudes, fresh.bandAmplitudes, n / 2 + 1)) << rate;
        // Switches the band frequency between 0.8 and 0.3, so each rate change also comes with a
        // new frequency.
        moved.frequency = moved.frequency == 0.8 ? 0.3 : 0.8;
    }
}

} // namespace
} // namespace dorla::test
