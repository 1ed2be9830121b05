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
    /** True when the interpolated entries are already non-decreasing at every
        f, so the running maximum over them changes nothing. */
    bool inOrder = true;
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
    up to j, which is entry j itself when the segment is in order. */
inline double gainCurveEntry (const GainCurveSegment& segment, std::size_t j, double unreached) noexcept
{
    if (segment.inOrder)
        return interpolatedThreshold (segment, j, unreached);

    double entry = interpolatedThreshold (segment, 0, unreached);
    for (std::size_t i = 1; i <= j; ++i)
        entry = std::max (entry, interpolatedThreshold (segment, i, unreached));
    return entry;
}

} // namespace dorla
