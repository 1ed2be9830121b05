#pragma once

#include "engine/DeEsserEngine.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace dorla::test
{

using Signal = std::vector<double>;

constexpr double twoPi = 6.283185307179586476925286766559;

/** An engine prepared at a rate and channel count with a record applied. */
inline DeEsserEngine makeEngine (const DeEsserModel& model, const EngineParameters& parameters,
                                 double sampleRate = 48000.0, std::int32_t channels = 1)
{
    DeEsserEngine engine (model);
    engine.prepare (sampleRate, channels);
    engine.setParameters (parameters);
    return engine;
}

/** Settings under which the calibrated model de-esses hardest. */
inline EngineParameters deepestSettings()
{
    EngineParameters parameters;
    parameters.reductionDb = 20.0;
    parameters.response = 2;
    return parameters;
}

/** Processes a single sample of a mono engine. */
inline double processOne (DeEsserEngine& engine, double x)
{
    double y = 0.0;
    const double* in = &x;
    double* out = &y;
    engine.process (&in, &out, 1);
    return y;
}

/** Runs one block of every channel through the engine, returning the outputs. */
inline std::vector<Signal> runBlock (DeEsserEngine& engine, const std::vector<Signal>& input)
{
    std::vector<Signal> output (input.size(), Signal (input.front().size()));
    std::vector<const double*> in;
    std::vector<double*> out;
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        in.push_back (input[i].data());
        out.push_back (output[i].data());
    }
    engine.process (in.data(), out.data(), static_cast<std::int32_t> (input.front().size()));
    return output;
}

inline Signal runMono (DeEsserEngine& engine, const Signal& input) { return runBlock (engine, { input }).front(); }

inline Signal sine (std::size_t length, double sampleRate, double hz, double amplitude)
{
    Signal s (length);
    for (std::size_t i = 0; i < length; ++i)
        s[i] = amplitude * std::sin (twoPi * hz * static_cast<double> (i) / sampleRate);
    return s;
}

/** Band-limited noise: sines every 50 Hz from loHz to hiHz with random phases,
    scaled to the given RMS. */
inline Signal bandNoise (std::size_t length, double sampleRate, double loHz, double hiHz, double rms,
                         std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> phase (0.0, twoPi);
    Signal s (length, 0.0);
    for (double hz = loHz; hz <= hiHz; hz += 50.0)
    {
        const double p = phase (random);
        for (std::size_t i = 0; i < length; ++i)
            s[i] += std::sin (twoPi * hz * static_cast<double> (i) / sampleRate + p);
    }
    double energy = 0.0;
    for (const double v : s)
        energy += v * v;
    const double scale = rms / std::sqrt (energy / static_cast<double> (length));
    for (auto& v : s)
        v *= scale;
    return s;
}

inline Signal whiteNoise (std::size_t length, double amplitude, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-amplitude, amplitude);
    Signal s (length);
    for (auto& v : s)
        v = value (random);
    return s;
}

inline Signal add (Signal a, const Signal& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

/** Energy in dB of the DFT bins from loHz to hiHz of a Hann-windowed segment. */
inline double bandEnergyDb (const Signal& s, std::size_t start, std::size_t length, double sampleRate, double loHz,
                            double hiHz)
{
    const double binHz = sampleRate / static_cast<double> (length);
    Signal windowed (length);
    for (std::size_t i = 0; i < length; ++i)
        windowed[i] =
            s[start + i] * (0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i) / static_cast<double> (length)));
    double total = 0.0;
    for (auto k = static_cast<std::size_t> (std::ceil (loHz / binHz)); static_cast<double> (k) * binHz <= hiHz; ++k)
    {
        // Goertzel recurrence for bin k.
        const double w = twoPi * static_cast<double> (k) / static_cast<double> (length);
        const double coefficient = 2.0 * std::cos (w);
        double s1 = 0.0;
        double s2 = 0.0;
        for (const double x : windowed)
        {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        total += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    return 10.0 * std::log10 (total + 1e-300);
}

/** A model whose every profile applies one fixed gain whatever the signal: a
    single flat curve, read beyond its last point. */
inline DeEsserModel constantGainModel (double gainDb)
{
    DeEsserModel model;
    for (std::size_t p = 0; p < 3; ++p)
    {
        model.reductionAxes[p] = { 0.0 };
        model.curveFamilies[p] = { ReductionCurve { { -2000.0, -1999.0 }, { gainDb, gainDb } } };
    }
    return model;
}

} // namespace dorla::test
