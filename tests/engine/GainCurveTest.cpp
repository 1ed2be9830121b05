/*
 * Tests how DeEsserEngine inverts each model reduction curve, given as pairs of input level and
 * gain in dB, into a threshold table of 401 levels. Entry j is the level at which the gain first
 * reaches −0.05·j dB, so the table covers 0 to 20 dB of reduction. Reductions a curve never
 * reaches hold unreachedLevelDb, and the tables are kept non-decreasing. The tables exist once the
 * engine is constructed from the model. updateGainCurve then fills gainCurve by blending the
 * tables of the two Reduction amounts that bracket the requested amount, clamped to the ends of
 * the axis.
 */
#include "engine/DeEsserEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dorla
{
namespace
{

// The level a reduction is given when the curve never reaches it. A reduction reached at any level
// is stored as its negative.
constexpr double unreached = DeEsserEngine::unreachedLevelDb;

/** A model whose profile 1 ("V", the default response) has the given curves
    at the given Reduction amounts; the other profiles have none. */
DeEsserModel modelWithCurves (std::vector<double> amounts, std::vector<ReductionCurve> curves, double gapFactor = 1.5)
{
    DeEsserModel model;
    model.reductionAxes[1] = std::move (amounts);
    model.curveFamilies[1] = std::move (curves);
    model.curveGapFactor = gapFactor;
    return model;
}

// The table of the first curve of profile 1.
const std::vector<double>& onlyTable (const DeEsserEngine& engine) { return engine.thresholdTables[1].front(); }

TEST (ReductionCurveInversion, InterpolatesBetweenPointsAndExtendsTheLastSegment)
{
    // The curve's points are (−10, 0), (0, −5) and (10, −15). The last segment falls 1 dB per dB,
    // so 20 dB of reduction lies at 10 + 5 = 15.
    const DeEsserEngine engine (modelWithCurves ({ 0.0 }, { { { -10.0, 0.0, 10.0 }, { 0.0, -5.0, -15.0 } } }));
    const auto& table = onlyTable (engine);
    ASSERT_EQ (table.size(), 401u);
    EXPECT_DOUBLE_EQ (table[0], -10.0);
    EXPECT_DOUBLE_EQ (table[20], -8.0);  // 1 dB: a fifth of the way from -10 to 0
    EXPECT_DOUBLE_EQ (table[100], 0.0);  // 5 dB
    EXPECT_DOUBLE_EQ (table[200], 5.0);  // 10 dB
    EXPECT_DOUBLE_EQ (table[400], 15.0); // 20 dB, beyond the last point along its segment
}

TEST (ReductionCurveInversion, FlatEndsAndFlatCurvesNeverGetThere)
{
    // The gain stops falling at −5 dB, so every reduction deeper than 5 dB (past entry 100) is
    // unreached.
    const DeEsserEngine flatEnd (modelWithCurves ({ 0.0 }, { { { -10.0, 0.0, 10.0 }, { 0.0, -5.0, -5.0 } } }));
    const auto& table = onlyTable (flatEnd);
    EXPECT_DOUBLE_EQ (table[100], 0.0);
    for (std::size_t j = 101; j < table.size(); ++j)
        ASSERT_EQ (table[j], unreached) << j;

    const DeEsserEngine flat (modelWithCurves ({ 0.0 }, { { { -3.0, 0.0, 4.0 }, { 0.0, 0.0, 0.0 } } }));
    // Zero reduction is first reached at the curve's first level, −3. Every deeper reduction is
    // unreached.
    EXPECT_EQ (onlyTable (flat)[0], -3.0);
    for (std::size_t j = 1; j < 401; ++j)
        ASSERT_EQ (onlyTable (flat)[j], unreached) << j;
}

TEST (ReductionCurveInversion, ShortCurvesAndRisingCurves)
{
    const DeEsserEngine single (modelWithCurves ({ 0.0 }, { { { 2.0 }, { 0.0 } } }));
    // A one-point curve gives zero reduction at any level and never reaches anything deeper.
    EXPECT_EQ (onlyTable (single)[0], -unreached);
    for (std::size_t j = 1; j < 401; ++j)
        ASSERT_EQ (onlyTable (single)[j], unreached);

    // Gains that rise again would make the inverse fall; it is held instead.
    const DeEsserEngine rising (
        modelWithCurves ({ 0.0 }, { { { 0.0, 5.0, 10.0, 15.0 }, { 0.0, -10.0, -4.0, -30.0 } } }));
    const auto& table = onlyTable (rising);
    EXPECT_TRUE (std::is_sorted (table.begin(), table.end()));
    // The segment from 5 to 10 dB rises from −10 to −4 dB and adds nothing. The 20 dB entry comes
    // from the last segment, 16 dB below −4 at a slope of −26/5, which gives about 13.08.
    EXPECT_DOUBLE_EQ (table[400], 10.0 + 5.0 * (20.0 - 4.0) / 26.0);
}

TEST (ReductionCurveInversion, ExtendsAFallingLastSegmentToDeeperReductions)
{
    const DeEsserEngine engine (modelWithCurves ({ 0.0 }, { { { -5.0, 0.0, 10.0 }, { 0.0, -10.0, -15.0 } } }));
    // (0 dB, -10 dB) to (10 dB, -15 dB) falls 0.5 dB per dB: -20 dB at 10 + 5 / 0.5.
    EXPECT_DOUBLE_EQ (onlyTable (engine)[400], 20.0);
}

TEST (GainCurve, ProfilesWithoutCurvesNeverReduce)
{
    DeEsserEngine engine ((DeEsserModel()));
    for (const std::int32_t response : { 0, 1, 2, 7, -3 })
    {
        engine.parameters.response = response;
        // Zeroing gainCurve first means a stale value cannot pass for a correct one. The list
        // includes the out-of-range responses 7 and −3.
        engine.gainCurve.fill (0.0);
        engine.updateGainCurve (10.0);
        for (const double entry : engine.gainCurve)
            ASSERT_EQ (entry, unreached);
    }
}

TEST (GainCurve, ASingleAmountCopiesItsTableWhateverTheAmount)
{
    DeEsserEngine engine (modelWithCurves ({ 5.0 }, { { { -10.0, 0.0, 10.0 }, { 0.0, -5.0, -15.0 } } }));
    // With a single amount, values below it, at it and above it all copy the same table.
    for (const double amount : { -4.0, 5.0, 20.0 })
    {
        engine.updateGainCurve (amount);
        EXPECT_TRUE (std::equal (engine.gainCurve.begin(), engine.gainCurve.end(), onlyTable (engine).begin()));
    }
}

TEST (GainCurve, InterpolatesBetweenTheBracketingCurvesAndClampsTheAmount)
{
    DeEsserEngine engine (modelWithCurves ({ 0.0, 10.0, 20.0 }, { { { -10.0, 10.0 }, { 0.0, -20.0 } },
                                                                  { { -20.0, 0.0 }, { 0.0, -20.0 } },
                                                                  { { -30.0, -10.0 }, { 0.0, -20.0 } } }));
    const auto& tables = engine.thresholdTables[1];

    const auto expectTable = [&] (const std::vector<double>& table)
    { EXPECT_TRUE (std::equal (engine.gainCurve.begin(), engine.gainCurve.end(), table.begin())); };

    // Amounts at or beyond the axis ends copy the end tables.
    engine.updateGainCurve (-5.0);
    expectTable (tables[0]);
    engine.updateGainCurve (0.0);
    expectTable (tables[0]);
    engine.updateGainCurve (10.0);
    expectTable (tables[1]);
    engine.updateGainCurve (20.0);
    expectTable (tables[2]);
    engine.updateGainCurve (35.0);
    expectTable (tables[2]);

    // 15 is midway between tables 1 and 2. Entry 0 averages −20 and −30 to give −25. Entry 400
    // averages 0 and −10 to give −5.
    engine.updateGainCurve (15.0);
    EXPECT_DOUBLE_EQ (engine.gainCurve[0], -25.0);
    EXPECT_DOUBLE_EQ (engine.gainCurve[400], -5.0);
}

TEST (GainCurve, ACurveThatNeverGetsThereIsAssumedToGetThereOneGapLater)
{
    // At amount 1 (halfway between 0 and 2, gap 2 * 1.5 = 3 dB): the smaller
    // curve stops at 10 dB of reduction, the larger reaches 20 dB at 20 dB.
    const ReductionCurve stops { { 0.0, 10.0, 20.0 }, { 0.0, -10.0, -10.0 } };
    const ReductionCurve reaches { { 0.0, 20.0 }, { 0.0, -20.0 } };
    DeEsserEngine engine (modelWithCurves ({ 0.0, 2.0 }, { stops, reaches }));
    engine.updateGainCurve (1.0);
    EXPECT_DOUBLE_EQ (engine.gainCurve[400], 0.5 * (20.0 + 3.0) + 0.5 * 20.0);
    EXPECT_TRUE (std::is_sorted (engine.gainCurve.begin(), engine.gainCurve.end()));

    // And the other way round: the larger amount's curve is the one that stops.
    DeEsserEngine reversed (modelWithCurves ({ 0.0, 2.0 }, { reaches, stops }));
    // When the larger amount's curve is the one that stops, its unreached level is taken as the
    // smaller curve's level minus the gap: 20 − 3 = 17.
    reversed.updateGainCurve (1.0);
    EXPECT_DOUBLE_EQ (reversed.gainCurve[400], 0.5 * 20.0 + 0.5 * (20.0 - 3.0));

    // Neither gets there: never.
    DeEsserEngine neither (modelWithCurves ({ 0.0, 2.0 }, { stops, stops }));
    neither.updateGainCurve (1.0);
    // When neither bracketing table reaches a level, the blend stays unreached.
    EXPECT_EQ (neither.gainCurve[400], unreached);
}

TEST (GainCurve, CalibratedCurvesAreNonDecreasingAndEndInUnreachedRuns)
{
    DeEsserEngine engine (getDeEsserModel());
    for (std::int32_t response = 0; response < 3; ++response)
    {
        engine.parameters.response = response;
        // Steps of 0.37 dB sample amounts between the axis points, from 0 up to 19.98. Unreached
        // entries may only form a run at the end, and no entry may exceed the unreached level.
        for (double amount = 0.0; amount <= 20.0; amount += 0.37)
        {
            engine.updateGainCurve (amount);
            const auto& curve = engine.gainCurve;
            ASSERT_TRUE (std::is_sorted (curve.begin(), curve.end())) << response << " " << amount;
            const auto first = std::find (curve.begin(), curve.end(), unreached);
            ASSERT_TRUE (std::all_of (first, curve.end(), [] (double e) { return e == unreached; }));
            ASSERT_TRUE (std::all_of (curve.begin(), curve.end(), [] (double e) { return e <= unreached; }));
        }
    }
}

} // namespace
} // namespace dorla
