// The audio path of DorlaProcessor: preparation, block processing around the
// engine, the dry delay line and the bypass crossfade.
#include "processor/DorlaProcessor.h"

#include "engine/DeEsserEngine.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dorla
{

namespace
{
template <typename T> bool sameBits (const T& a, const T& b) noexcept { return std::memcmp (&a, &b, sizeof (T)) == 0; }

// Field by field: the record has padding, whose bytes mean nothing.
bool sameRecord (const EngineParameters& a, const EngineParameters& b) noexcept
{
    return sameBits (a.reductionDb, b.reductionDb) && sameBits (a.frequency, b.frequency) &&
           sameBits (a.dryWet, b.dryWet) && sameBits (a.bandSplit, b.bandSplit) &&
           sameBits (a.listenOutput, b.listenOutput) && sameBits (a.response, b.response) &&
           sameBits (a.speed, b.speed) && sameBits (a.dryMinusWetListen, b.dryMinusWetListen) &&
           sameBits (a.outputGainDb, b.outputGainDb) && sameBits (a.highQuality, b.highQuality);
}

/** One crossfade step of size s from m toward target; a mix at its target stays. */
double stepToward (double m, double target, double s) noexcept
{
    if (target > m)
        return std::min (m + s, target);
    return std::max (m - s, target);
}
} // namespace

void DorlaProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channelCount = std::max (1, getTotalNumOutputChannels());
    engine->prepare (sampleRate, channelCount);
    latencySizes.store (packLatencySizes (engine->firLength, engine->lookaheadSamples), std::memory_order_relaxed);
    forceParameterUpdate = true;

    chunkSize = std::max (16, maximumExpectedSamplesPerBlock);
    scratchBuffer.assign (static_cast<size_t> (channelCount) * static_cast<size_t> (chunkSize) * 2, 0.0);

    // One more than the largest latency the processor can report.
    dryDelayLength = engine->lookaheadSamples + engine->firLength / 2 + 1;
    dryDelayLines.resize (static_cast<size_t> (channelCount));
    for (auto& ring : dryDelayLines)
        ring.assign (static_cast<size_t> (dryDelayLength), 0.0);
    dryDelayWritePos = 0;
    dryDelaySamples = -1;

    bypassStep = 1.0 / std::max (1.0, 0.02 * sampleRate);
    // The first block after preparation starts at the bypass state, no ramp.
    bypassMix = bypassParameter->get() ? 1.0 : 0.0;

    setLatencySamples (computeLatencySamples());
}

EngineParameters DorlaProcessor::makeEngineParameters() const noexcept
{
    EngineParameters record;
    record.reductionDb = static_cast<double> (raw.reduction->load());
    record.frequency = static_cast<double> (raw.freq->load());
    record.dryWet = static_cast<double> (raw.wet->load());
    record.bandSplit = raw.split->load() > 0.5f;

    const int mode = static_cast<int> (raw.listenMode->load());
    const bool listening = mode == 1 || (mode == 0 && autoListen.load());
    if (listening)
        record.listenOutput = static_cast<int> (raw.listenType->load()) == 1 ? 1 : 2;
    else
        record.listenOutput = 0;

    record.response = static_cast<int> (raw.response->load());
    record.speed = static_cast<int> (raw.speed->load());
    record.dryMinusWetListen = false;
    record.outputGainDb = 0.0;
    record.highQuality = raw.hq->load() > 0.5f;
    return record;
}

int DorlaProcessor::updateDryDelay() noexcept
{
    // Follows hq from this block on, before the host hears of the new latency.
    const int d = std::min (dryDelayLength - 1, computeLatencySamples());
    if (d != dryDelaySamples)
    {
        for (auto& ring : dryDelayLines)
            std::fill (ring.begin(), ring.end(), 0.0);
        dryDelaySamples = d;
    }
    return d;
}

void DorlaProcessor::processDryDelay (int channel, const double* source, double* destination, int count,
                                      int writePosition) noexcept
{
    if (channel >= static_cast<int> (dryDelayLines.size()) || dryDelayLength <= 1)
    {
        if (destination != nullptr && destination != source)
            std::copy (source, source + count, destination);
        return;
    }

    // Each sample is stored before the delayed one is read, so the source and
    // the destination may be the same array.
    double* ring = dryDelayLines[static_cast<size_t> (channel)].data();
    int w = writePosition;
    for (int i = 0; i < count; ++i)
    {
        ring[w] = source[i];
        if (destination != nullptr)
        {
            int r = w - dryDelaySamples;
            if (r < 0)
                r += dryDelayLength;
            destination[i] = ring[r];
        }
        if (++w == dryDelayLength)
            w = 0;
    }
}

template <typename Sample> void DorlaProcessor::processSamples (juce::AudioBuffer<Sample>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    const int n = std::min (buffer.getNumChannels(), DeEsserEngine::maxChannels);

    // The framework never sends a block before preparation or with other
    // channels than prepared; should one come anyway, the audio passes
    // untouched rather than the engine reading past its buffers.
    if (chunkSize <= 0 || n != engine->numChannels)
        return;

    const auto record = makeEngineParameters();
    if (forceParameterUpdate || !sameRecord (record, lastParameters))
    {
        engine->setParameters (record);
        lastParameters = record;
        forceParameterUpdate = false;
    }

    const double target = bypassParameter->get() ? 1.0 : 0.0;
    const int d = updateDryDelay();

    std::array<double*, DeEsserEngine::maxChannels> in {};
    std::array<double*, DeEsserEngine::maxChannels> out {};
    for (int j = 0; j < n; ++j)
    {
        in[static_cast<size_t> (j)] = scratchBuffer.data() + static_cast<size_t> (j * chunkSize);
        out[static_cast<size_t> (j)] = scratchBuffer.data() + static_cast<size_t> ((n + j) * chunkSize);
    }

    for (int pos = 0; pos < numSamples; pos += chunkSize)
    {
        const int len = std::min (numSamples - pos, chunkSize);

        for (int j = 0; j < n; ++j)
        {
            const Sample* source = buffer.getReadPointer (j, pos);
            double* input = in[static_cast<size_t> (j)];
            for (int k = 0; k < len; ++k)
                input[k] = static_cast<double> (source[k]);
        }

        engine->process (in.data(), out.data(), len);

        const double m0 = bypassMix;
        for (int j = 0; j < n; ++j)
        {
            double* dry = in[static_cast<size_t> (j)];
            const double* wet = out[static_cast<size_t> (j)];
            Sample* destination = buffer.getWritePointer (j, pos);

            if (m0 <= 0.0 && target <= 0.0)
            {
                processDryDelay (j, dry, nullptr, len, dryDelayWritePos);
                for (int k = 0; k < len; ++k)
                    destination[k] = static_cast<Sample> (wet[k]);
            }
            else
            {
                // Afterwards dry holds the input delayed by d.
                processDryDelay (j, dry, dry, len, dryDelayWritePos);
                double m = m0;
                for (int k = 0; k < len; ++k)
                {
                    m = stepToward (m, target, bypassStep);
                    destination[k] = static_cast<Sample> (wet[k] + (dry[k] - wet[k]) * m);
                }
            }
        }

        if (target != bypassMix)
            bypassMix = stepToward (m0, target, len * bypassStep);
        if (d > 0)
            dryDelayWritePos = (dryDelayWritePos + len) % dryDelayLength;
    }

    const auto g = static_cast<float> (engine->blockMinGainDb);
    engine->blockMinGainDb = 0.0;

    // Fully bypassed blocks are not metered.
    if (bypassMix < 1.0)
    {
        float current = peakGainReduction.load();
        while (current > g && !peakGainReduction.compare_exchange_weak (current, g))
        {
        }
    }
}

void DorlaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { processSamples (buffer); }

void DorlaProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { processSamples (buffer); }

} // namespace dorla
