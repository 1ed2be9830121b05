#pragma once

#include <cmath>

namespace dorla
{

/** 10 / ln(10): 10 log10(x) == powerToDb * ln(x). The natural logarithm is
    markedly cheaper than log10. */
inline constexpr double powerToDb = 4.3429448190325182765;

/** ln(10) / 20: 10^(dB / 20) == exp(dB * dbToLogAmplitude). */
inline constexpr double dbToLogAmplitude = 0.11512925464970228;

/** Magnitude of a second-order high-pass at the normalised frequency z = f / corner.
    The band filter's shape and the frequency shown for it both come from here,
    so the display always names the band the engine filters. */
inline double secondOrderHighPass (double z, double q) noexcept
{
    const double z2 = z * z;
    const double oneMinus = 1.0 - z2;
    const double zq = z / q;
    return z2 / std::sqrt (oneMinus * oneMinus + zq * zq);
}

} // namespace dorla
