#pragma once

namespace dorla
{

/** One second-order section in transposed direct form II; the coefficients
    are already divided by a0. A default section is the identity. */
struct BiquadSection
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    /** Filters one sample and advances the state. */
    double processSample (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** Takes the five coefficients of another section, keeping this one's state,
        so a redesign continues a running filter without a click. */
    void copyCoefficientsFrom (const BiquadSection& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }
};

} // namespace dorla
