/*
 * Pins down the calibrated model that getDeEsserModel returns and the frequency helpers built on
 * it. The tests compare exact values, table sizes, axis order and the shapes of the shape table
 * and the reduction curves. They also check that bandCentreForNormalisedFrequency, bandQForCentre,
 * normalisedFrequencyToHz and solveDisplayFrequency agree on where bandShape is 0.5. A death test
 * checks that first calls made at the same time from two threads yield one instance.
 */
#include "engine/DeEsserModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace dorla
{
namespace
{

// Trace labels for the three responses, in the order in which the model's per-response arrays are
// indexed.
constexpr const char* responseNames[] = { "X", "V", "D" };

/** |H(f / fc)|^4 of the second-order high-pass that shapes the detection band. */
double bandShape (double f, double centreHz, double q)
{
    // |H|^2 of this high-pass is z^4 / ((1 - z^2)^2 + (z/q)^2), so h is |H| and its fourth power
    // is returned. At the centre z = 1 and h = q, giving q^4; for q = 0.7615 that is about 0.336.
    const double z = f / centreHz;
    const double oneMinus = 1.0 - z * z;
    const double h = z * z / std::sqrt (oneMinus * oneMinus + (z / q) * (z / q));
    return h * h * h * h;
}

bool hasAtMostFourDecimals (double value)
{
    // The value scaled by 10^4 must land within 1e-6 of an integer, which absorbs binary rounding:
    // -69.3646 gives -693646 and passes, while -6.00005 gives -60000.5 and fails.
    const double scaled = value * 10000.0;
    return std::abs (scaled - std::round (scaled)) < 1e-6;
}

TEST (DeEsserModelDeathTest, FirstCallsFromTwoThreadsShareOneInstance)
{
    // The death-test child re-runs this binary for this test alone, so the
    // model there is not built yet and the two threads race for the first call.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The child exits with 0 only when both threads got the same non-null model and its
    // minFrequency is the calibrated 1788.08 rather than the default 1788.1, so a second or
    // default instance fails.
    EXPECT_EXIT (
        {
            std::atomic<bool> go { false };
            const DeEsserModel* seen[2] {};
            auto caller = [&] (int slot)
            {
                // Both threads spin until go is set, so their first calls overlap as closely as
                // the scheduler allows.
                while (!go.load())
                    std::this_thread::yield();
                seen[slot] = &getDeEsserModel();
            };
            std::thread first (caller, 0);
            std::thread second (caller, 1);
            go = true;
            first.join();
            second.join();
            const bool same = seen[0] == seen[1] && seen[0] != nullptr;
            std::exit (same && seen[0]->minFrequency == 1788.08 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (DeEsserModel, CalibratedValuesReplaceTheDefaultsWhereMeasured)
{
    const auto& model = getDeEsserModel();
    // A default-constructed model holds the uncalibrated values, so comparing it with the shared
    // instance shows that calibration replaced them.
    const DeEsserModel defaults;

    // These checks use exact double equality, so they pass only while the model stores these very
    // literals.
    EXPECT_EQ (defaults.minFrequency, 1788.1);
    EXPECT_EQ (model.minFrequency, 1788.08);
    EXPECT_EQ (model.highPassHz, 53.3366);
    EXPECT_EQ (model.curveGapFactor, 1.49744);
    EXPECT_FALSE (model.speedScalesLastPair);
    EXPECT_EQ (model.lookaheadMs, 3.0);
    EXPECT_EQ (model.maxReductionDb, 19.94);

    // All three profiles share these settings; the checks that follow pick single values from one
    // profile each.
    for (const auto& profile : model.profiles)
    {
        EXPECT_EQ (profile.levelFloorDb, -300.0);
        EXPECT_FALSE (profile.logDetector);
        EXPECT_TRUE (profile.differenceMode);
    }

    EXPECT_EQ (model.profiles[1].bandAttackMs, 8.19264);
    EXPECT_EQ (model.profiles[2].detectorSmoothAttackMs, 129.646);
    EXPECT_EQ (model.profiles[0].differenceFloorDb, -36.9772);
}

TEST (DeEsserModel, TablesHaveTheirSizesAndAscendingAxes)
{
    const auto& model = getDeEsserModel();

    EXPECT_EQ (model.bandGainAxis.size(), 8u);
    EXPECT_EQ (model.bandGainValues.size(), 8u);
    EXPECT_EQ (model.shapeAxis.size(), 3u);
    EXPECT_EQ (model.cornerFrequencies.size(), 3u);
    EXPECT_EQ (model.secondShapeQ.size(), 3u);
    EXPECT_EQ (model.shapeExponent.size(), 3u);
    EXPECT_EQ (model.tableAxis.size(), 3u);
    EXPECT_EQ (model.tableReferenceHz.size(), 3u);
    ASSERT_EQ (model.shapeTable.size(), 3u);
    for (const auto& row : model.shapeTable)
        EXPECT_EQ (row.size(), 351u);
    EXPECT_EQ (model.weightingAxisHz.size(), 11u);
    EXPECT_EQ (model.weightingDb.size(), 11u);

    const std::vector<const std::vector<double>*> axes { &model.bandGainAxis,     &model.shapeAxis,
                                                         &model.tableAxis,        &model.weightingAxisHz,
                                                         &model.reductionAxes[0], &model.reductionAxes[1],
                                                         &model.reductionAxes[2] };
    for (const auto* axis : axes)
        EXPECT_TRUE (std::adjacent_find (axis->begin(), axis->end(), std::greater_equal<>()) == axis->end());

    for (std::size_t p = 0; p < 3; ++p)
    {
        SCOPED_TRACE (responseNames[p]);
        ASSERT_EQ (model.reductionAxes[p].size(), 9u);
        EXPECT_EQ (model.reductionAxes[p].front(), 0.0);
        EXPECT_EQ (model.reductionAxes[p].back(), 20.0);
        ASSERT_EQ (model.curveFamilies[p].size(), 9u);

        // Curve sizes grow from 13 points to 24, and the last curve of response 1 has one more
        // point, 25.
        const std::size_t lastCurvePoints = p == 1 ? 25 : 24;
        const std::size_t points[] = { 13, 15, 17, 19, 21, 22, 23, 24, lastCurvePoints };
        for (std::size_t k = 0; k < 9; ++k)
        {
            EXPECT_EQ (model.curveFamilies[p][k].levelAxis.size(), points[k]) << "curve " << k;
            EXPECT_EQ (model.curveFamilies[p][k].gainValues.size(), points[k]) << "curve " << k;
        }
    }
}

TEST (DeEsserModel, ShapeTableRowsKeepTheirMeasuredProperties)
{
    const auto& table = getDeEsserModel().shapeTable;
    ASSERT_EQ (table.size(), 3u);

    const double firstColumn[] = { -69.3646, -69.9309, -70.3541 };
    // Up to and including these columns, each row lies within 2e-4 of a line that starts at its
    // first column and rises 0.335573 per column. For example, row 0 at column 100 is near
    // -69.3646 + 33.5573 = -35.8073.
    const int lastStraightColumn[] = { 140, 140, 119 };

    for (std::size_t r = 0; r < table.size(); ++r)
    {
        SCOPED_TRACE ("row " + std::to_string (r));
        const auto& row = table[r];
        ASSERT_EQ (row.size(), 351u);

        // Every row passes exactly -6 at column 200 and peaks at exactly 0.
        EXPECT_EQ (row[200], -6.0);
        EXPECT_EQ (*std::max_element (row.begin(), row.end()), 0.0);
        EXPECT_EQ (row[0], firstColumn[r]);

        for (std::size_t j = 0; j < row.size(); ++j)
        {
            EXPECT_TRUE (hasAtMostFourDecimals (row[j])) << "column " << j << ": " << row[j];

            if (static_cast<int> (j) <= lastStraightColumn[r])
            {
                EXPECT_NEAR (row[j], firstColumn[r] + 0.335573 * static_cast<double> (j), 2e-4) << "column " << j;
            }

            // Each pair up to columns 268 and 269 must not fall, so the rise runs through column
            // 269, which is checked only as the top of that last pair. From column 270 on, values
            // stay within 0.05 of zero.
            if (j < 269)
            {
                EXPECT_LE (row[j], row[j + 1]) << "column " << j;
            }
            else if (j >= 270)
            {
                EXPECT_LE (std::abs (row[j]), 0.05) << "column " << j;
            }
        }
    }

    // A few measured columns away from the straight side.
    struct Sample
    {
        std::size_t column;
        double values[3];
    };
    const Sample samples[] = {
        { 150, { -19.1804, -19.7467, -20.0322 } }, { 180, { -10.4455, -10.7883, -10.8809 } },
        { 210, { -3.811, -4.1133, -3.9543 } },     { 250, { -0.3437, -0.3307, -0.2371 } },
        { 290, { 0.0, -0.0056, -0.0018 } },        { 350, { -0.0105, 0.0, 0.0 } },
    };
    for (const auto& sample : samples)
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_EQ (table[r][sample.column], sample.values[r]) << "row " << r << " column " << sample.column;
}

TEST (DeEsserModel, ReductionCurvesFallFromZeroToTheirAnchors)
{
    const auto& model = getDeEsserModel();
    const double grid[] = { -42.0, -37.0, -33.0, -29.5, -26.5, -24.0, -21.5, -19.5, -17.5, -15.5, -13.5, -12.0, -10.5,
                            -9.0,  -7.5,  -6.0,  -4.5,  -3.0,  -1.5,  0.0,   2.0,   4.0,   7.0,   10.0,  70.0 };
    constexpr std::size_t gridSize = std::size (grid);
    // A start that no level reaches, so every point of curves 0 to 2 must fall strictly.
    constexpr double noFloor = 1.0e9;
    // For curve k, points at levels above floorStart[k] must equal the last gain, and points at or
    // below it must fall strictly. Curve 6, for example, is flat from -1.5 dB on.
    const double floorStart[] = { noFloor, noFloor, noFloor, 10.0, 7.0, 2.0, -3.0, -6.0, -10.5 };

    // Gain at a level difference of 0 dB and at 70 dB, per response and curve.
    const double anchors[3][9][2] = {
        { { -2.8375, -64.5778 },
          { -5.73215, -65.4127 },
          { -9.32802, -61.698 },
          { -12.8077, -20.9545 },
          { -16.19, -20.5726 },
          { -19.3158, -20.9512 },
          { -19.9063, -19.9063 },
          { -19.9134, -19.9134 },
          { -19.9034, -19.9034 } },
        { { -2.94596, -65.3038 },
          { -5.72172, -66.6424 },
          { -9.47827, -65.5774 },
          { -12.9503, -21.2995 },
          { -16.3273, -20.7824 },
          { -19.4964, -21.01 },
          { -20.1036, -20.1036 },
          { -19.8665, -19.8665 },
          { -20.0378, -20.0378 } },
        { { -2.81151, -64.928 },
          { -5.68663, -65.7818 },
          { -9.27209, -63.1385 },
          { -12.7524, -20.9926 },
          { -16.1397, -20.093 },
          { -19.3233, -20.2553 },
          { -19.8644, -19.8644 },
          { -19.895, -19.895 },
          { -19.9117, -19.9117 } },
    };

    for (std::size_t p = 0; p < 3; ++p)
    {
        for (std::size_t k = 0; k < 9; ++k)
        {
            SCOPED_TRACE (std::string (responseNames[p]) + " curve " + std::to_string (k));
            const auto& levels = model.curveFamilies[p][k].levelAxis;
            const auto& gains = model.curveFamilies[p][k].gainValues;
            ASSERT_EQ (levels.size(), gains.size());
            // The 25-level grid's tail sets where a curve starts: 13 points begin at -10.5 dB, 24
            // at -37 and 25 at -42. So every curve contains 0 dB, which the find below needs.
            ASSERT_GE (levels.size(), 13u);

            // The level axis is the tail of the common grid.
            EXPECT_TRUE (std::equal (levels.begin(), levels.end(), grid + (gridSize - levels.size())));

            EXPECT_EQ (gains.front(), 0.0);
            EXPECT_EQ (gains.back(), anchors[p][k][1]);
            const auto zero = std::find (levels.begin(), levels.end(), 0.0);
            ASSERT_NE (zero, levels.end());
            EXPECT_EQ (gains[static_cast<std::size_t> (zero - levels.begin())], anchors[p][k][0]);

            for (std::size_t i = 1; i < gains.size(); ++i)
            {
                if (levels[i] <= floorStart[k])
                {
                    EXPECT_LT (gains[i], gains[i - 1]) << "at " << levels[i] << " dB";
                }
                else
                {
                    EXPECT_EQ (gains[i], gains.back()) << "at " << levels[i] << " dB";
                }
            }

            if (floorStart[k] == noFloor)
            {
                // The last two points sit at 10 and 70 dB, 60 dB apart, so this is the final slope
                // in dB of gain per dB of level, and it must lie between -0.89 and -0.72.
                const double tailSlope = (gains[gains.size() - 1] - gains[gains.size() - 2]) / 60.0;
                EXPECT_LE (tailSlope, -0.72);
                EXPECT_GE (tailSlope, -0.89);
            }
        }
    }

    // These follow the tail rule: the one 25-point curve reaches back to -42 dB, and a 24-point
    // curve to -37 dB.
    EXPECT_EQ (model.curveFamilies[1][8].levelAxis.front(), -42.0);
    EXPECT_EQ (model.curveFamilies[0][8].levelAxis.front(), -37.0);
}

TEST (DeEsserModel, NormalisedFrequencyGivesTheHalfAmplitudePoint)
{
    const auto& model = getDeEsserModel();

    struct Case
    {
        double normalised;
        double centreHz;
        double displayedHz;
    };
    const Case cases[] = {
        { 0.0, 1788.08, 2004.35 },
        { 0.4672, 4873.88, 5399.66 },
        { 0.6566, 7318.44, 7977.90 },
        { 1.0, 15293.6, 15385.42 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.normalised);
        // The normalised value maps to a band centre, and bandQForCentre gives that band's Q. The
        // displayed frequency must fall where that band's bandShape is 0.5.
        const double centre = bandCentreForNormalisedFrequency (model, c.normalised);
        EXPECT_NEAR (centre, c.centreHz, 0.01);

        const double shown = normalisedFrequencyToHz (c.normalised);
        EXPECT_NEAR (shown, c.displayedHz, 0.01);
        EXPECT_NEAR (bandShape (shown, centre, bandQForCentre (model, centre)), 0.5, 1e-12);
    }

    // Values outside 0 to 1 give the same frequency as the nearer end.
    EXPECT_EQ (normalisedFrequencyToHz (-0.5), normalisedFrequencyToHz (0.0));
    EXPECT_EQ (normalisedFrequencyToHz (1.5), normalisedFrequencyToHz (1.0));

    // The band's Q at the two ends of the range: about 0.7615 at the lowest centre and 0.8359 at
    // the highest.
    EXPECT_NEAR (bandQForCentre (model, bandCentreForNormalisedFrequency (model, 0.0)), 0.7615, 1e-4);
    EXPECT_NEAR (bandQForCentre (model, bandCentreForNormalisedFrequency (model, 1.0)), 0.8359, 1e-4);
}

TEST (DeEsserModel, DisplayFrequencySolvesForHalfAmplitudeOnEitherSideOfTheCentre)
{
    struct Case
    {
        double centreHz;
        double q;
        bool aboveCentre;
    };
    // |H(1)|^4 = Q^4, so the half point lies above the centre below Q = 2^-0.25.
    const Case cases[] = {
        { 1000.0, 0.5, true },  { 5000.0, 0.7615, true }, { 15000.0, 0.8359, true },
        { 3000.0, 1.0, false }, { 440.0, 2.5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.q);
        // Each result must have bandShape 0.5 on the side that the rule above predicts. Q = 0.5
        // gives 0.0625 at the centre, below 0.5, so the point lies above the centre; Q = 1 gives
        // 1, so the point lies below.
        const double f = solveDisplayFrequency (c.centreHz, c.q);
        EXPECT_NEAR (bandShape (f, c.centreHz, c.q), 0.5, 1e-12);
        EXPECT_EQ (f > c.centreHz, c.aboveCentre);
        EXPECT_GE (f, 0.5 * c.centreHz);
        EXPECT_LE (f, 4.0 * c.centreHz);
    }
}

} // namespace
} // namespace dorla
