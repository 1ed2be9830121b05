/*
 * Turns the model, the parameters and sampleRate into the engine's filter coefficients: twelve
 * one-pole coefficients and four detector biquads. updateTimeConstants picks the Response profile
 * and the Speed factor, then writes the coefficients. It designs the high-pass, low-pass and two
 * peaking sections and copies them into every channel. sampleRate must be set and positive before
 * the call, since every design divides by it.
 */
#include "DeEsserEngine.h"
#include "EngineIndices.h"

#include <cmath>

namespace dorla
{

namespace
{

constexpr double pi = 3.141592653589793238462643383279502884;

} // namespace

// Returns e^(-1 / time in samples). For example, 10 ms at 48000 Hz is 480 samples, so the result
// is e^(-1/480), about 0.99792. A time of zero or below returns 0, which avoids dividing by zero
// and a result above 1.
double DeEsserEngine::onePoleCoefficient (double ms) const noexcept
{
    if (ms <= 0.0)
        return 0.0;

    return std::exp (-1.0 / (ms * 0.001 * sampleRate));
}

// a is 10^(gain/40), the square root of the linear peak gain. Every coefficient is divided by a0,
// so the leading denominator term is 1. b1 equals a1. A frequency of zero or below leaves the
// section as default-constructed.
BiquadSection DeEsserEngine::makePeakingBiquad (double frequencyHz, double gainDb, double q) const noexcept
{
    BiquadSection section;

    if (frequencyHz <= 0.0)
        return section;

    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * frequencyHz / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;

    section.b0 = (1.0 + alpha * a) / a0;
    section.b1 = -2.0 * std::cos (w) / a0;
    section.b2 = (1.0 - alpha * a) / a0;
    section.a1 = -2.0 * std::cos (w) / a0;
    section.a2 = (1.0 - alpha / a) / a0;
    return section;
}

void DeEsserEngine::updateTimeConstants() noexcept
{
    const ResponseProfile& profile = model.profiles[profileIndex (parameters.response)];
    const double speed = model.speedFactors[speedIndex (parameters.speed)];
    // speedScalesLastPair decides whether the difference pair, k[10] and k[11], follows Speed.
    const double lastPairSpeed = model.speedScalesLastPair ? speed : 1.0;
    const auto& split = model.splitFactors;
    // With Band Split off every factor is 1. Indices 2 and 3 scale the band attack and release;
    // indices 0 and 1 scale the difference pair.
    const auto splitFactor = [this, &split] (std::size_t index) { return parameters.bandSplit ? split[index] : 1.0; };

    auto& k = onePoleCoefficients;
    k[0] = onePoleCoefficient (speed * profile.bandAttackMs * splitFactor (2));
    k[1] = onePoleCoefficient (speed * profile.bandReleaseMs * splitFactor (3));
    k[2] = onePoleCoefficient (speed * profile.bandLevelAttackMs);
    k[3] = onePoleCoefficient (speed * profile.bandLevelReleaseMs);
    // The detector time constants take neither Speed nor the split factors.
    k[4] = onePoleCoefficient (profile.detectorAttackMs);
    k[5] = onePoleCoefficient (profile.detectorReleaseMs);
    k[6] = onePoleCoefficient (profile.detectorStage2AttackMs);
    k[7] = onePoleCoefficient (profile.detectorStage2ReleaseMs);
    k[8] = onePoleCoefficient (profile.detectorSmoothAttackMs);
    k[9] = onePoleCoefficient (profile.detectorSmoothReleaseMs);
    k[10] = onePoleCoefficient (lastPairSpeed * profile.differenceAttackMs * splitFactor (0));
    k[11] = onePoleCoefficient (lastPairSpeed * profile.differenceReleaseMs * splitFactor (1));

    // First-order high-pass, bilinear with prewarping.
    const double r = std::tan (pi * model.highPassHz / sampleRate);
    // r is tan(pi fc / fs). b1 = -b0 puts a zero at DC. For example, fc = fs / 4 gives r = 1, b0 =
    // 0.5 and a1 = 0.
    detectorHighPass = BiquadSection {};
    detectorHighPass.b0 = 1.0 / (r + 1.0);
    detectorHighPass.b1 = -detectorHighPass.b0;
    detectorHighPass.b2 = 0.0;
    detectorHighPass.a1 = (r - 1.0) / (r + 1.0);
    detectorHighPass.a2 = 0.0;

    // Second-order low-pass, bilinear without prewarping.
    detectorLowPass = BiquadSection {};
    // A cutoff of zero or below leaves the low-pass default-constructed. Otherwise w is the analog
    // cutoff in rad/s and h = 2 fs is the bilinear constant. z is the shared denominator, so a0
    // comes out as 1.
    if (model.detectorLowPassHz > 0.0)
    {
        const double w = 2.0 * pi * model.detectorLowPassHz;
        const double x = w * w;
        const double h = 2.0 * sampleRate;
        const double y = h * w / model.detectorLowPassQ;
        const double z = x + y + h * h;
        detectorLowPass.b0 = x / z;
        detectorLowPass.b1 = 2.0 * x / z;
        detectorLowPass.b2 = x / z;
        detectorLowPass.a1 = (2.0 * x - 2.0 * h * h) / z;
        detectorLowPass.a2 = (h * h - y + x) / z;
    }

    // Each peak with frequency zero or below comes back default-constructed from
    // makePeakingBiquad.
    detectorPeak1 = makePeakingBiquad (model.peak1Hz, model.peak1GainDb, model.peak1Q);
    detectorPeak2 = makePeakingBiquad (model.peak2Hz, model.peak2GainDb, model.peak2Q);

    // Only the coefficients: the running states continue through a redesign.
    for (auto& channel : channels)
    {
        channel.detectorHighPass.copyCoefficientsFrom (detectorHighPass);
        channel.detectorLowPass.copyCoefficientsFrom (detectorLowPass);
        channel.detectorPeak1.copyCoefficientsFrom (detectorPeak1);
        channel.detectorPeak2.copyCoefficientsFrom (detectorPeak2);
    }
}

} // namespace dorla
