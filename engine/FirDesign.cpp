#include "FirDesign.h"

#include "DeEsserEngine.h"
#include "EngineMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dorla
{

namespace
{

constexpr double twoPi = 6.283185307179586476925286766559;

/** A shape-table row read at a fractional column, holding the end columns. */
double rowValueAt (const std::vector<double>& row, double column) noexcept
{
    const auto size = static_cast<double> (row.size());

    if (column <= 0.0)
        return row.front();

    if (column >= size - 1.0)
        return row.back();

    const auto i = static_cast<std::size_t> (column);
    return row[i] + (row[i + 1] - row[i]) * (column - static_cast<double> (i));
}

/** Completes the sum of distance d with the last bin and writes it to the taps
    half + d and half - d: one value for both keeps the filter exactly symmetric. */
void writeSymmetricTapPair (double sum, double lastAmplitude, int d, int n, double* taps) noexcept
{
    const int half = n / 2;
    sum += (d % 2 == 0) ? lastAmplitude : -lastAmplitude;
    const double tap = sum / n;

    if (half + d < n)
        taps[half + d] = tap;
    taps[half - d] = tap;
}

/** The taps from the sums of every distance 0..n/2 (see writeSymmetricTapPair). */
void writeSymmetricTaps (const double* sums, double lastAmplitude, int n, double* taps) noexcept
{
    for (int d = 0; d <= n / 2; ++d)
        writeSymmetricTapPair (sums[d], lastAmplitude, d, n, taps);
}

} // namespace

double interpolateLogFrequency (const std::vector<double>& axis, const std::vector<double>& values, double x,
                                double defaultValue) noexcept
{
    if (axis.empty())
        return defaultValue;

    if (x <= axis.front())
        return values.front();

    if (x >= axis.back())
        return values[axis.size() - 1];

    const auto i = static_cast<std::size_t> (std::upper_bound (axis.begin(), axis.end(), x) - axis.begin());
    const double x0 = axis[i - 1];
    const double x1 = axis[i];
    const double y0 = values[i - 1];
    const double y1 = values[i];
    return y0 + (y1 - y0) * (std::log (x) - std::log (x0)) / (std::log (x1) - std::log (x0));
}

void fillFirCosines (int n, double* cosines) noexcept
{
    for (int m = 0; m < n; ++m)
        cosines[m] = std::cos (twoPi * m / n);
}

void designLinearPhaseFir (const double* amplitudes, int n, double* taps) noexcept
{
    // cos(2 pi j d / n) only takes the n values cos(2 pi m / n), m = j d mod n:
    // a table of them turns the n^2 / 2 cosines of the sum into n. Filters
    // longer than the table (never the engine's) compute each cosine.
    std::array<double, DeEsserEngine::maxFirLength> cosines;
    const bool useTable = n <= DeEsserEngine::maxFirLength;

    if (useTable)
        fillFirCosines (n, cosines.data());

    designLinearPhaseFir (amplitudes, n, useTable ? cosines.data() : nullptr, taps);
}

std::size_t firCosineMatrixSize (int n) noexcept
{
    const int half = n / 2;
    return half > 1 ? static_cast<std::size_t> ((half - 1) * (half + 1)) : 0;
}

void fillFirCosineMatrix (int n, const double* cosines, double* matrix) noexcept
{
    const int half = n / 2;
    for (int j = 1; j < half; ++j)
    {
        double* row = matrix + static_cast<std::size_t> ((j - 1) * (half + 1));
        // The phase j * d mod n advances by j from one distance to the next.
        int m = 0;
        for (int d = 0; d <= half; ++d)
        {
            row[d] = cosines[m];
            m += j;
            if (m >= n)
                m -= n;
        }
    }
}

void designLinearPhaseFirFromMatrix (const double* amplitudes, int n, const double* matrix, double* taps) noexcept
{
    if (n <= 0)
        return;

    const int half = n / 2;
    std::array<double, DeEsserEngine::maxFirLength / 2 + 1> sums;

    for (int d = 0; d <= half; ++d)
        sums[static_cast<std::size_t> (d)] = amplitudes[0];

    // The same sums as with the cosine table, term by term in the order of j,
    // but each row of cosines lies in memory in the order of d: the update of
    // all distances is one plain multiply-add over two arrays, which the
    // compiler vectorises.
    for (int j = 1; j < half; ++j)
    {
        const double twice = 2.0 * amplitudes[j];
        const double* row = matrix + static_cast<std::size_t> ((j - 1) * (half + 1));
        for (int d = 0; d <= half; ++d)
            sums[static_cast<std::size_t> (d)] += twice * row[d];
    }

    writeSymmetricTaps (sums.data(), amplitudes[half], n, taps);
}

void designLinearPhaseFir (const double* amplitudes, int n, const double* cosines, double* taps) noexcept
{
    if (n <= 0)
        return;

    const int half = n / 2;
    constexpr int tableSize = DeEsserEngine::maxFirLength;
    const bool useTable = cosines != nullptr && n <= tableSize;

    // With the table, the sums of all distances advance together over j: they
    // are independent, so they overlap in the pipeline instead of each waiting
    // on its previous addition, and each still adds its terms in the order of j.
    std::array<double, tableSize / 2 + 1> sums;
    std::array<int, tableSize / 2 + 1> phases;

    if (useTable)
    {
        for (int d = 0; d <= half; ++d)
        {
            sums[static_cast<std::size_t> (d)] = amplitudes[0];
            phases[static_cast<std::size_t> (d)] = 0;
        }

        for (int j = 1; j < half; ++j)
        {
            const double twice = 2.0 * amplitudes[j];
            // The phase of distance d runs through j * d mod n by steps of d, without a division.
            for (int d = 0; d <= half; ++d)
            {
                int& m = phases[static_cast<std::size_t> (d)];
                m += d;
                if (m >= n)
                    m -= n;
                sums[static_cast<std::size_t> (d)] += twice * cosines[static_cast<std::size_t> (m)];
            }
        }

        writeSymmetricTaps (sums.data(), amplitudes[half], n, taps);
        return;
    }

    for (int d = 0; d <= half; ++d)
    {
        double sum = amplitudes[0];
        for (int j = 1; j < half; ++j)
            sum += 2.0 * amplitudes[j] * std::cos (twoPi * j * d / n);
        writeSymmetricTapPair (sum, amplitudes[half], d, n, taps);
    }
}

void DeEsserEngine::designFirFilters() noexcept
{
    const int n = firLength;
    const int half = n / 2;

    // Bin k lies at k * sampleRate / n, in that order so bin n/2 is exactly sampleRate / 2.
    const auto binHz = [this, n] (int k) { return k * sampleRate / n; };

    const double centre = bandCentreForNormalisedFrequency (model, parameters.frequency);
    const double q = bandQForCentre (model, centre);
    const double bandGain = interpolateLogFrequency (model.bandGainAxis, model.bandGainValues, centre, 0.6);

    for (int k = 0; k <= half; ++k)
    {
        const double h = secondOrderHighPass (binHz (k) / centre, q);
        const double h2 = h * h;
        bandAmplitudes[static_cast<std::size_t> (k)] = bandGain * h2 * h2;
    }

    if (model.tableAxis.empty())
    {
        const double corner = std::exp (
            interpolateLogFrequency (model.shapeAxis, logCornerFrequencies, centre, std::log (0.745 * centre)));
        const double cornerQ = interpolateLogFrequency (model.shapeAxis, model.secondShapeQ, centre, 0.6);
        const double exponent = model.shapeExponent.empty()
                                    ? 1.0
                                    : interpolateLogFrequency (model.shapeAxis, model.shapeExponent, centre, 1.0);

        for (int k = 0; k <= half; ++k)
            splitBandAmplitudes[static_cast<std::size_t> (k)] =
                std::pow (secondOrderHighPass (binHz (k) / corner, cornerQ), exponent);
    }
    else
    {
        const auto& axis = model.tableAxis;
        const std::size_t rows = axis.size();
        std::size_t lower = 0;
        std::size_t upper = 0;
        double weight = 0.0;

        if (rows == 1 || centre <= axis.front())
        {
            lower = upper = 0;
        }
        else if (centre >= axis.back())
        {
            lower = upper = rows - 1;
        }
        else
        {
            upper = static_cast<std::size_t> (std::upper_bound (axis.begin(), axis.end(), centre) - axis.begin());
            lower = upper - 1;
            weight = (std::log (centre) - std::log (axis[lower])) / (std::log (axis[upper]) - std::log (axis[lower]));
        }

        const double logReference = (1.0 - weight) * std::log (model.tableReferenceHz[lower]) +
                                    weight * std::log (model.tableReferenceHz[upper]);
        const auto& lowerRow = model.shapeTable[lower];
        const auto& upperRow = model.shapeTable[upper];

        splitBandAmplitudes[0] = 0.0;

        // The bins' logarithms depend on the rate and n alone: kept until the next prepare.
        if (logBinLength != n)
        {
            for (int k = 1; k <= half; ++k)
                logBinFrequencies[static_cast<std::size_t> (k)] = std::log (binHz (k));
            logBinLength = n;
        }

        for (int k = 1; k <= half; ++k)
        {
            const double column =
                (logBinFrequencies[static_cast<std::size_t> (k)] - logReference - model.tableOffset) / model.tableScale;
            const double db = (1.0 - weight) * rowValueAt (lowerRow, column) + weight * rowValueAt (upperRow, column);
            splitBandAmplitudes[static_cast<std::size_t> (k)] = std::exp (db * dbToLogAmplitude);
        }
    }

    // The cosines depend on n alone: keep them from one design to the next.
    if (firCosineMatrixLength != n)
    {
        std::array<double, maxFirLength> cosines;
        fillFirCosines (n, cosines.data());
        firCosineMatrix.resize (firCosineMatrixSize (n));
        fillFirCosineMatrix (n, cosines.data(), firCosineMatrix.data());
        firCosineMatrixLength = n;
    }

    designLinearPhaseFirFromMatrix (bandAmplitudes.data(), n, firCosineMatrix.data(), bandFir.data());
    designLinearPhaseFirFromMatrix (splitBandAmplitudes.data(), n, firCosineMatrix.data(), splitBandFir.data());

    if (model.weightingAxisHz.empty())
        return;

    // The weighting does not depend on Frequency: a redesign on a Frequency
    // move finds it designed for this rate and length already.
    if (weightingDesignLength == n)
    {
        std::copy (weightingAmplitudes.begin(), weightingAmplitudes.begin() + half + 1, bandAmplitudes.begin());
        return;
    }

    // bandAmplitudes is free again once the band filter is designed.
    for (int k = 0; k <= half; ++k)
    {
        const double f = std::max (1.0, binHz (k));
        const double db = interpolateLogFrequency (model.weightingAxisHz, model.weightingDb, f, 0.0);
        bandAmplitudes[static_cast<std::size_t> (k)] = std::exp (db * dbToLogAmplitude);
    }

    designLinearPhaseFirFromMatrix (bandAmplitudes.data(), n, firCosineMatrix.data(), weightingFir.data());
    std::copy (bandAmplitudes.begin(), bandAmplitudes.begin() + half + 1, weightingAmplitudes.begin());
    weightingDesignLength = n;
}

} // namespace dorla
