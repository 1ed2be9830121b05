// Cost of the de-essing engine per stereo frame, one core, 64-sample blocks.
// Each case reports ns_per_frame and x_realtime (seconds of audio per second).
// The Reference/... cases run the plain per-sample engine on the same input,
// so the speed-up is a ratio of two figures of the same run.

#include "engine/DeEsserEngine.h"
#include "reference/ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace
{

using dorla::DeEsserEngine;
using dorla::EngineParameters;

constexpr int blockSize = 64;
constexpr int channelCount = 2;

/** A second of a voiced tone with noise and hiss bursts, so the detector and
    the gain computer do real work. */
std::vector<double> testSignal (double sampleRate, std::uint32_t seed)
{
    const auto length = static_cast<std::size_t> (sampleRate);
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    std::vector<double> s (length);
    double hiss = 0.0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        // Differenced noise leans toward the top of the spectrum.
        const double white = noise (random);
        const double bright = white - hiss;
        hiss = white;
        const bool burst = (i / 6000) % 3 == 2;
        s[i] = 0.3 * std::sin (6.283185307179586 * 180.0 * t) + 0.01 * white + (burst ? 0.15 * bright : 0.0);
    }
    return s;
}

using Automation = std::function<bool (EngineParameters&, std::int64_t)>;

/** Processes the signal block by block; between blocks `automate` may change
    the record (it returns true when it did). */
template <typename Engine>
void runEngine (benchmark::State& state, double sampleRate, EngineParameters parameters, const Automation& automate)
{
    Engine engine (dorla::getDeEsserModel());
    engine.prepare (sampleRate, channelCount);
    engine.setParameters (parameters);

    const std::vector<std::vector<double>> input { testSignal (sampleRate, 1), testSignal (sampleRate, 2) };
    std::vector<std::vector<double>> output (channelCount, std::vector<double> (blockSize));
    const std::size_t blocks = input[0].size() / blockSize;
    double* out[channelCount] = { output[0].data(), output[1].data() };

    std::int64_t block = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const std::size_t offset = static_cast<std::size_t> (block) % blocks * blockSize;
        const double* in[channelCount] = { input[0].data() + offset, input[1].data() + offset };

        if (automate && automate (parameters, block))
            engine.setParameters (parameters);

        engine.process (in, out, blockSize);
        engine.blockMinGainDb = 0.0;
        benchmark::DoNotOptimize (output[0].data());
        benchmark::DoNotOptimize (output[1].data());
        benchmark::ClobberMemory();
        ++block;
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double> (state.iterations()) * blockSize;
    state.counters["ns_per_frame"] = seconds * 1e9 / frames;
    state.counters["x_realtime"] = frames / sampleRate / seconds;
}

/** The parameters' defaults (Frequency at its 0.4672), except Reduction: at
    its default 0 dB the gain computer would rarely get past its first entry,
    so the cases run at 10 dB, where it works on every burst. */
EngineParameters defaults()
{
    EngineParameters parameters;
    parameters.reductionDb = 10.0;
    parameters.frequency = 0.4672;
    return parameters;
}

template <typename Engine> void defaultsCase (benchmark::State& state)
{
    runEngine<Engine> (state, static_cast<double> (state.range (0)), defaults(), {});
}

template <typename Engine> void hqCase (benchmark::State& state)
{
    EngineParameters parameters = defaults();
    parameters.highQuality = true;
    runEngine<Engine> (state, static_cast<double> (state.range (0)), parameters, {});
}

template <typename Engine> void bandSplitCase (benchmark::State& state)
{
    EngineParameters parameters = defaults();
    parameters.bandSplit = true;
    runEngine<Engine> (state, static_cast<double> (state.range (0)), parameters, {});
}

template <typename Engine> void frequencyAutomatedCase (benchmark::State& state)
{
    // A slow sweep: every block moves the frequency, so every block redesigns.
    runEngine<Engine> (state, static_cast<double> (state.range (0)), defaults(),
                       [] (EngineParameters& p, std::int64_t block)
                       {
                           p.frequency = 0.5 + 0.4 * std::sin (static_cast<double> (block) * 0.01);
                           return true;
                       });
}

template <typename Engine> void reductionAutomatedCase (benchmark::State& state)
{
    // A new target every block keeps the 10 ms glide, and with it the
    // per-sample gain-curve rebuild, running all the time.
    runEngine<Engine> (state, static_cast<double> (state.range (0)), defaults(),
                       [] (EngineParameters& p, std::int64_t block)
                       {
                           p.reductionDb = 10.0 + 9.0 * std::sin (static_cast<double> (block) * 0.05);
                           return true;
                       });
}

using Fast = dorla::DeEsserEngine;
using Plain = dorla::reference::ReferenceEngine;

BENCHMARK (defaultsCase<Fast>)->Name ("Engine/Defaults")->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (hqCase<Fast>)->Name ("Engine/HQ")->Arg (48000);
BENCHMARK (bandSplitCase<Fast>)->Name ("Engine/BandSplit")->Arg (48000);
BENCHMARK (frequencyAutomatedCase<Fast>)->Name ("Engine/FrequencyAutomated")->Arg (48000);
BENCHMARK (reductionAutomatedCase<Fast>)->Name ("Engine/ReductionAutomated")->Arg (48000);

BENCHMARK (defaultsCase<Plain>)->Name ("Reference/Defaults")->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (hqCase<Plain>)->Name ("Reference/HQ")->Arg (48000);
BENCHMARK (bandSplitCase<Plain>)->Name ("Reference/BandSplit")->Arg (48000);
BENCHMARK (frequencyAutomatedCase<Plain>)->Name ("Reference/FrequencyAutomated")->Arg (48000);
BENCHMARK (reductionAutomatedCase<Plain>)->Name ("Reference/ReductionAutomated")->Arg (48000);

} // namespace

BENCHMARK_MAIN();
