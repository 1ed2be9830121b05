#include "EngineTestSupport.h"

#include "engine/DeEsserEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dorla::test
{
namespace
{

constexpr double rate = 48000.0;
constexpr std::size_t length = 28800;
constexpr std::size_t burstStart = 9600;
constexpr std::size_t burstEnd = 24000;
constexpr std::size_t window = 8192;
// Measured well inside the burst, after the detector has settled.
constexpr std::size_t measureStart = burstEnd - window - 600;
constexpr double sibilantLoHz = 6000.0;
constexpr double sibilantHiHz = 8000.0;

/** A voiced tone (300 Hz with two weaker harmonics) throughout, and a
    sibilant burst of band-limited noise around 6 to 8 kHz in the middle. */
Signal voiceWithSibilance (double sibilantRms)
{
    Signal s =
        add (add (sine (length, rate, 300.0, 0.25), sine (length, rate, 600.0, 0.1)), sine (length, rate, 900.0, 0.05));
    const Signal hiss = bandNoise (length, rate, sibilantLoHz, sibilantHiHz, sibilantRms, 51);
    for (std::size_t i = burstStart; i < burstEnd; ++i)
        s[i] += hiss[i];
    return s;
}

struct Measurement
{
    double sibilantReductionDb; // drop of the 6-8 kHz energy during the burst
    double toneChangeDb;        // change of the energy below 1 kHz during the burst
    double quietToneChangeDb;   // change of the energy below 1 kHz before the burst
    double deepestGainDb;
};

Measurement measure (const Signal& input, std::int32_t response, bool bandSplit, double reductionDb)
{
    EngineParameters parameters;
    parameters.response = response;
    parameters.bandSplit = bandSplit;
    parameters.reductionDb = reductionDb;
    DeEsserEngine engine = makeEngine (getDeEsserModel(), parameters);
    const Signal output = runMono (engine, input);
    const auto delay = static_cast<std::size_t> (engine.firLength / 2);

    const auto change = [&] (std::size_t start, double lo, double hi)
    {
        return bandEnergyDb (output, start + delay, window, rate, lo, hi) -
               bandEnergyDb (input, start, window, rate, lo, hi);
    };

    return { -change (measureStart, sibilantLoHz, sibilantHiHz), change (measureStart, 100.0, 1000.0),
             change (200, 100.0, 1000.0), engine.blockMinGainDb };
}

TEST (DeEssing, SibilanceIsLoweredMoreTheHigherTheReductionAndTheToneIsSpared)
{
    const Signal input = voiceWithSibilance (0.2);
    const double limitDb = getDeEsserModel().maxReductionDb;

    for (std::int32_t response = 0; response < 3; ++response)
    {
        for (const bool bandSplit : { false, true })
        {
            double previous = 0.0;
            for (const double reduction : { 0.0, 5.0, 10.0, 15.0, 20.0 })
            {
                SCOPED_TRACE (::testing::Message()
                              << "response " << response << " band split " << bandSplit << " reduction " << reduction);
                const Measurement m = measure (input, response, bandSplit, reduction);

                if (reduction == 0.0)
                    EXPECT_LT (std::abs (m.sibilantReductionDb), 0.1);
                else if (reduction > 5.0)
                    EXPECT_GT (m.sibilantReductionDb, previous + 0.5);
                else
                    EXPECT_GE (m.sibilantReductionDb, previous - 0.01);
                previous = m.sibilantReductionDb;

                EXPECT_LE (m.sibilantReductionDb, limitDb);
                EXPECT_GE (m.deepestGainDb, -limitDb);

                // Band Split lowers only the split band: the voice below 1 kHz
                // passes; otherwise the whole signal goes down together.
                if (bandSplit)
                    EXPECT_LT (std::abs (m.toneChangeDb), 0.1);
                else
                    EXPECT_NEAR (m.toneChangeDb, -m.sibilantReductionDb, 0.1);

                // Without sibilance nothing is touched.
                EXPECT_LT (std::abs (m.quietToneChangeDb), 0.01);
            }
            EXPECT_GT (previous, 8.0) << "response " << response << " band split " << bandSplit;
        }
    }
}

} // namespace
} // namespace dorla::test
