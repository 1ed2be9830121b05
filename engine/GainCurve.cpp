#include "DeEsserEngine.h"
#include "EngineIndices.h"

#include <algorithm>

namespace dorla
{

namespace
{

/** Inverts one reduction curve: entry j is the level difference at which the
    curve gives j * 0.05 dB of reduction or more. */
std::vector<double> makeThresholdTable (const ReductionCurve& curve)
{
    constexpr double unreached = DeEsserEngine::unreachedLevelDb;
    const auto& levels = curve.levelAxis;
    const auto& gains = curve.gainValues;
    const std::size_t n = levels.size();

    std::vector<double> table (DeEsserEngine::gainCurveSize);

    for (std::size_t j = 0; j < table.size(); ++j)
    {
        const double target = -static_cast<double> (j) * DeEsserEngine::gainCurveStepDb;
        double level = unreached;

        if (n < 2)
        {
            level = target >= 0.0 ? -unreached : unreached;
        }
        else if (target >= gains[0])
        {
            level = levels[0];
        }
        else
        {
            std::size_t k = 1;
            while (k < n && gains[k] > target)
                ++k;

            if (k < n)
            {
                const double fall = gains[k - 1] - gains[k];
                const double r = fall > 0.0 ? (gains[k - 1] - target) / fall : 0.0;
                level = levels[k - 1] + (levels[k] - levels[k - 1]) * r;
            }
            else
            {
                // The points never fall that far: extend the last segment if it still falls.
                const double slope = (gains[n - 1] - gains[n - 2]) / (levels[n - 1] - levels[n - 2]);
                level = slope >= -1e-9 ? unreached : levels[n - 1] + (target - gains[n - 1]) / slope;
            }
        }

        table[j] = std::min (level, unreached);
    }

    // Where a curve's gains rise again, keep the table non-decreasing.
    for (std::size_t j = 1; j < table.size(); ++j)
        table[j] = std::max (table[j - 1], table[j]);

    return table;
}

} // namespace

void DeEsserEngine::buildThresholdTables()
{
    for (std::size_t p = 0; p < thresholdTables.size(); ++p)
    {
        auto& tables = thresholdTables[p];
        tables.clear();

        for (const auto& curve : model.curveFamilies[p])
            tables.push_back (makeThresholdTable (curve));
    }
}

void DeEsserEngine::updateGainCurve (double amountDb) noexcept
{
    const std::size_t p = profileIndex (parameters.response);
    const auto& axis = model.reductionAxes[p];
    const auto& tables = thresholdTables[p];

    if (axis.empty() || tables.empty())
    {
        gainCurve.fill (unreachedLevelDb);
        return;
    }

    const std::size_t n = axis.size();

    if (n == 1)
    {
        std::copy (tables[0].begin(), tables[0].end(), gainCurve.begin());
        return;
    }

    double a = amountDb;
    if (a < axis[0])
        a = axis[0];
    if (a > axis[n - 1])
        a = axis[n - 1];

    auto k = static_cast<std::size_t> (std::upper_bound (axis.begin(), axis.end(), a) - axis.begin());
    k = std::min (std::max (k, std::size_t { 1 }), n - 1);

    const double lo = axis[k - 1];
    const double hi = axis[k];
    const double f = (a - lo) / (hi - lo);
    const double gap = (hi - lo) * model.curveGapFactor;
    const auto& smaller = tables[k - 1];
    const auto& larger = tables[k];

    for (std::size_t j = 0; j < gainCurve.size(); ++j)
    {
        double x = smaller[j];
        double y = larger[j];

        // A curve that never reaches this reduction is taken to reach it gap dB
        // of level difference beyond the one that does.
        if (x >= unreachedLevelDb && y < unreachedLevelDb)
            x = y + gap;
        else if (y >= unreachedLevelDb && x < unreachedLevelDb)
            y = x - gap;

        gainCurve[j] = x >= unreachedLevelDb ? unreachedLevelDb : (1.0 - f) * x + f * y;
    }

    for (std::size_t j = 1; j < gainCurve.size(); ++j)
        gainCurve[j] = std::max (gainCurve[j - 1], gainCurve[j]);
}

} // namespace dorla
