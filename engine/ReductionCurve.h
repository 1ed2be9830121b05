#pragma once

#include <vector>

namespace dorla
{

/** Gain in dB (0 or below, non-increasing) over the level difference in dB
    (band level minus detector level, ascending). */
struct ReductionCurve
{
    std::vector<double> levelAxis;
    std::vector<double> gainValues;
};

} // namespace dorla
