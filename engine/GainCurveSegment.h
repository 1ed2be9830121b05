#pragma once

#include <algorithm>
#include <cstddef>

namespace dorla
{

/** The two threshold tables that bracket a Reduction amount and where the
    amount lies between them: everything an entry of the gain curve depends
    on. updateGainCurve writes all entries from it; while Reduction glides,
    process evaluates only the entries its lookup reads, with the same code,
    so they have the same bits. */
struct GainCurveSegment
{
    const double* smaller = nullptr;
    const double* larger = nullptr;
    /** Position of the amount between the two curves' amounts, 0..1. */
    double f = 0.0;
    /** Level-difference gap that stands in for a reduction one curve never reaches. */
    double gap = 0.0;
    /** How many entries from the first on are non-decreasing when
        interpolated at any f, so that the running maximum over them changes
        nothing; usually all of them. */
    std::size_t entriesInOrder = 0;
};

/** Entry j before the running maximum: the tables interpolated at f. */
inline double interpolatedThreshold (const GainCurveSegment& segment, std::size_t j, double unreached) noexcept
{
    double x = segment.smaller[j];
    double y = segment.larger[j];

    // A curve that never reaches this reduction is taken to reach it gap dB
    // of level difference beyond the one that does.
    if (x >= unreached && y < unreached)
        x = y + segment.gap;
    else if (y >= unreached && x < unreached)
        y = x - segment.gap;

    return x >= unreached ? unreached : (1.0 - segment.f) * x + segment.f * y;
}

/** Entry j of the gain curve: the running maximum of the interpolated entries
    up to j. Within the entries in order that is entry j itself; beyond them
    the maximum starts from the last entry in order. */
inline double gainCurveEntry (const GainCurveSegment& segment, std::size_t j, double unreached) noexcept
{
    if (j < segment.entriesInOrder)
        return interpolatedThreshold (segment, j, unreached);

    const std::size_t first = segment.entriesInOrder > 0 ? segment.entriesInOrder - 1 : 0;
    double entry = interpolatedThreshold (segment, first, unreached);
    for (std::size_t i = first + 1; i <= j; ++i)
        entry = std::max (entry, interpolatedThreshold (segment, i, unreached));
    return entry;
}

} // namespace dorla
