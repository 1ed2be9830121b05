#include "engine/DeEsserEngine.h"
#include "engine/DeEsserModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace dorla
{
namespace
{

// The calibrated curves decide, through their floors, which reductions the
// gain computer can ever reach; these facts pin the invented curve values to
// the measured behaviour.
TEST (ThresholdTable, CalibratedCurvesReachTheirReductionsWhereMeasured)
{
    const DeEsserEngine engine (getDeEsserModel());
    const auto& model = engine.model;
    constexpr std::size_t finite = DeEsserEngine::gainCurveSize;

    // First entry holding 1000 (the reduction is never reached), per response
    // and curve; "finite" means the whole table is finite.
    const std::size_t firstUnreached[3][9] = {
        { finite, finite, finite, finite, finite, finite, 399, 399, 399 },
        { finite, finite, finite, finite, finite, finite, finite, 398, finite },
        { finite, finite, finite, finite, finite, finite, 398, 398, 399 },
    };

    for (std::size_t p = 0; p < 3; ++p)
    {
        ASSERT_EQ (engine.thresholdTables[p].size(), 9u);

        for (std::size_t k = 0; k < 9; ++k)
        {
            SCOPED_TRACE ("response " + std::to_string (p) + " curve " + std::to_string (k));
            const auto& table = engine.thresholdTables[p][k];
            ASSERT_EQ (table.size(), static_cast<std::size_t> (DeEsserEngine::gainCurveSize));

            EXPECT_EQ (table.front(), model.curveFamilies[p][k].levelAxis.front());
            EXPECT_TRUE (std::is_sorted (table.begin(), table.end()));

            const auto unreached = std::find (table.begin(), table.end(), DeEsserEngine::unreachedLevelDb);
            EXPECT_EQ (static_cast<std::size_t> (unreached - table.begin()), firstUnreached[p][k]);
            EXPECT_TRUE (
                std::all_of (unreached, table.end(), [] (double t) { return t == DeEsserEngine::unreachedLevelDb; }));
            EXPECT_TRUE (std::all_of (table.begin(), unreached, [] (double t) { return t < 100.0; }));
        }
    }

    EXPECT_EQ (engine.thresholdTables[0][0].front(), -10.5);
    EXPECT_EQ (engine.thresholdTables[1][8].front(), -42.0);
    EXPECT_EQ (engine.thresholdTables[2][8].front(), -37.0);
    EXPECT_NEAR (engine.thresholdTables[1][0][400], 18.8251, 1e-4);
}

} // namespace
} // namespace dorla
