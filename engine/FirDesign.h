#pragma once

#include <cstddef>
#include <vector>

namespace dorla
{

/** Linear in the value, logarithmic in frequency, holding the end values
    outside the axis; an empty axis gives defaultValue. */
double interpolateLogFrequency (const std::vector<double>& axis, const std::vector<double>& values, double x,
                                double defaultValue) noexcept;

/** Frequency-sampling design: amplitudes[0..n/2] at the bins k * fs / n become
    n symmetric taps with a delay of n/2 samples. No window; n <= 0 writes nothing. */
void designLinearPhaseFir (const double* amplitudes, int n, double* taps) noexcept;

/** The same design reading cos(2 pi m / n) for m = 0..n-1 from a table that
    fillFirCosines wrote (nullptr: computes each cosine). */
void designLinearPhaseFir (const double* amplitudes, int n, const double* cosines, double* taps) noexcept;

/** cos(2 pi m / n) for m = 0..n-1, the table designLinearPhaseFir reads. */
void fillFirCosines (int n, double* cosines) noexcept;

/** Entries of the matrix that fillFirCosineMatrix writes for n taps. */
std::size_t firCosineMatrixSize (int n) noexcept;

/** From the table of fillFirCosines: cos(2 pi (j d mod n) / n) for the bins
    j = 1..n/2-1 (rows) and the tap distances d = 0..n/2 (columns), row by row. */
void fillFirCosineMatrix (int n, const double* cosines, double* matrix) noexcept;

/** designLinearPhaseFir reading the matrix of fillFirCosineMatrix: the same
    taps, bit for bit, as from the table. */
void designLinearPhaseFirFromMatrix (const double* amplitudes, int n, const double* matrix, double* taps) noexcept;

} // namespace dorla
