#include "DeEsserEngine.h"
#include "EngineIndices.h"
#include "GainCurveSegment.h"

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

/** How many entries from the first on are non-decreasing when two tables
    are interpolated at any f in 0..1. Rounded products and sums are monotone, so it is enough that both
    tables, after the gap stands in for unreached entries, are non-decreasing
    where the entry is interpolated, and that interpolated entries stay below
    the unreached value. */
std::size_t entriesInOrder (const std::vector<double>& smaller, const std::vector<double>& larger, double gap)
{
    constexpr double unreached = DeEsserEngine::unreachedLevelDb;
    GainCurveSegment segment { smaller.data(), larger.data(), 0.0, gap, 0 };
    double previousX = -unreached;
    double previousY = -unreached;

    for (std::size_t j = 0; j < smaller.size(); ++j)
    {
        // The substituted pair is what interpolatedThreshold blends: its ends at f = 0 and f = 1.
        segment.f = 0.0;
        const double x = interpolatedThreshold (segment, j, unreached);
        segment.f = 1.0;
        const double y = x >= unreached ? unreached : interpolatedThreshold (segment, j, unreached);

        if (x < previousX)
            return j;

        if (x < unreached && (y < previousY || std::max (x, y) > unreached - 1.0))
            return j;

        previousX = x;
        previousY = y;
    }

    return smaller.size();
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

        const auto& axis = model.reductionAxes[p];
        auto& inOrder = curveSegmentEntriesInOrder[p];
        inOrder.assign (tables.size(), 0);

        for (std::size_t k = 1; k < tables.size() && k < axis.size(); ++k)
            inOrder[k] = entriesInOrder (tables[k - 1], tables[k], (axis[k] - axis[k - 1]) * model.curveGapFactor);
    }
}

GainCurveSegment DeEsserEngine::gainCurveSegment (double amountDb) const noexcept
{
    const std::size_t p = profileIndex (parameters.response);
    const auto& axis = model.reductionAxes[p];
    const auto& tables = thresholdTables[p];
    const std::size_t n = axis.size();

    double a = amountDb;
    if (a < axis[0])
        a = axis[0];
    if (a > axis[n - 1])
        a = axis[n - 1];

    auto k = static_cast<std::size_t> (std::upper_bound (axis.begin(), axis.end(), a) - axis.begin());
    k = std::min (std::max (k, std::size_t { 1 }), n - 1);

    const double lo = axis[k - 1];
    const double hi = axis[k];
    GainCurveSegment segment;
    segment.smaller = tables[k - 1].data();
    segment.larger = tables[k].data();
    segment.f = (a - lo) / (hi - lo);
    segment.gap = (hi - lo) * model.curveGapFactor;
    segment.entriesInOrder = curveSegmentEntriesInOrder[p][k];
    return segment;
}

bool DeEsserEngine::gainCurveFollowsAmount() const noexcept
{
    const std::size_t p = profileIndex (parameters.response);
    return model.reductionAxes[p].size() > 1 && thresholdTables[p].size() > 1;
}

void DeEsserEngine::updateGainCurve (double amountDb) noexcept
{
    const std::size_t p = profileIndex (parameters.response);
    const auto& axis = model.reductionAxes[p];
    const auto& tables = thresholdTables[p];
    gainCurveProfile = p;
    gainCurveAmountDb = amountDb;

    if (axis.empty() || tables.empty())
    {
        gainCurve.fill (unreachedLevelDb);
        return;
    }

    if (axis.size() == 1)
    {
        std::copy (tables[0].begin(), tables[0].end(), gainCurve.begin());
        return;
    }

    const GainCurveSegment segment = gainCurveSegment (amountDb);

    for (std::size_t j = 0; j < gainCurve.size(); ++j)
        gainCurve[j] = interpolatedThreshold (segment, j, unreachedLevelDb);

    // The running maximum keeps the curve non-decreasing; over the entries
    // known to be in order it would change nothing.
    const std::size_t inOrder = std::max (segment.entriesInOrder, std::size_t { 1 });
    for (std::size_t j = inOrder; j < gainCurve.size(); ++j)
        gainCurve[j] = std::max (gainCurve[j - 1], gainCurve[j]);
}

} // namespace dorla
