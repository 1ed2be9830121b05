// Natural logarithm and exponential over arrays, written as plain loops of
// arithmetic and bit operations so that the compiler vectorises them for
// whichever instruction set the including kernel is compiled for. The
// standard library's scalar calls cannot be vectorised.
//
// Included by ChannelChunkStages.inl inside its per-instruction-set
// namespace, after <cstdint> and <cstring>; no include guard on purpose.

/** ln(x) of positive, normal, finite x (all the engine feeds it), within an
    ulp: x = 2^k * m with m in [sqrt(1/2), sqrt(2)), ln(m) from the series
    of s = (m - 1) / (m + 1) in s^2, as in the classic fdlibm reduction. */
inline double logOfPositive (double x) noexcept
{
    constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdULL;
    constexpr std::uint64_t oneBits = 0x3ff0000000000000ULL;
    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double lg1 = 6.666666666666735130e-01;
    constexpr double lg2 = 3.999999999940941908e-01;
    constexpr double lg3 = 2.857142874366239149e-01;
    constexpr double lg4 = 2.222219843214978396e-01;
    constexpr double lg5 = 1.818357216161805012e-01;
    constexpr double lg6 = 1.531383769920937332e-01;
    constexpr double lg7 = 1.479819860511658591e-01;

    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);

    // Biased exponent of x / sqrt(1/2), so that m lands in [sqrt(1/2), sqrt(2)).
    const std::uint64_t biasedK = (bits + (oneBits - sqrtHalfBits)) >> 52;
    const std::uint64_t mantissaBits = bits - (biasedK << 52) + oneBits;
    double m;
    std::memcpy (&m, &mantissaBits, sizeof m);

    // k as a double without a 64-bit integer conversion (AVX2 has none).
    const std::uint64_t kBits = biasedK | 0x4330000000000000ULL;
    double kPlusMagic;
    std::memcpy (&kPlusMagic, &kBits, sizeof kPlusMagic);
    const double k = kPlusMagic - (4503599627370496.0 + 1023.0);

    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (lg2 + w * (lg4 + w * lg6));
    const double t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
    const double r = t2 + t1;
    const double halfFSquared = 0.5 * f * f;
    return k * ln2High - ((halfFSquared - (s * (halfFSquared + r) + k * ln2Low)) - f);
}

/** e^x for x in -700..700 (all the engine feeds it; beyond, x is clamped),
    within about an ulp: x = k ln2 + r with |r| <= ln2 / 2, e^r by its Taylor
    series to the 13th power, 2^k put into the exponent bits. */
inline double expInRange (double x) noexcept
{
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    // Adding 1.5 * 2^52 rounds to an integer held in the low mantissa bits.
    constexpr double roundingMagic = 6755399441055744.0;

    x = x < -700.0 ? -700.0 : (x > 700.0 ? 700.0 : x);
    const double shifted = x * log2e + roundingMagic;
    const double k = shifted - roundingMagic;
    const double r = (x - k * ln2High) - k * ln2Low;

    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;

    std::uint64_t kBits;
    std::memcpy (&kBits, &shifted, sizeof kBits);
    // The low bits of shifted hold k in two's complement; 2^k has exponent k + 1023.
    const std::uint64_t scaleBits = (kBits + 1023) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return p * scale;
}

/** out[i] = scale * ln(offset + in[i]), for offset + in[i] positive and normal. */
inline void scaledLogs (const double* in, double offset, double scale, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = scale * logOfPositive (offset + in[i]);
}

/** out[i] = e^(scale * in[i]). */
inline void scaledExps (const double* in, double scale, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = expInRange (scale * in[i]);
}
