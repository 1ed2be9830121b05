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

/** Copies count samples out of a ring of the given length from position
    start on, wrapping at its end. */
void readFromRing (const double* ring, int length, int start, double* destination, int count) noexcept
{
    for (int i = 0, r = start; i < count; r = 0)
    {
        const int run = std::min (count - i, length - r);
        std::copy (ring + r, ring + r + run, destination + i);
        i += run;
    }
}

/** Stores count samples into a ring of the given length from writePosition
    on, wrapping at its end, leaving it as storing them one by one would. */
void storeInRing (double* ring, int length, const double* source, int count, int writePosition) noexcept
{
    // Of a chunk longer than the ring only the last length samples would
    // survive the wrap, so only those are copied.
    const int skipped = std::max (0, count - length);
    for (int i = skipped, w = (writePosition + skipped) % length; i < count; w = 0)
    {
        const int run = std::min (count - i, length - w);
        std::copy (source + i, source + i + run, ring + w);
        i += run;
    }
}

/** The engine's output as it is, in the block's sample type. */
template <typename Sample> void copyWet (const double* wet, Sample* destination, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        destination[k] = static_cast<Sample> (wet[k]);
}

/** The crossfade standing at m for the whole chunk (fully dry while
    bypassed): one independent mix per sample, which the compiler vectorises. */
template <typename Sample>
void mixAtFixedPosition (const double* wet, const double* dry, Sample* destination, int count, double m) noexcept
{
    for (int k = 0; k < count; ++k)
        destination[k] = static_cast<Sample> (wet[k] + (dry[k] - wet[k]) * m);
}

/** The crossfade on the move: m takes one step toward target before each
    sample is mixed. */
template <typename Sample>
void mixAlongRamp (const double* wet, const double* dry, Sample* destination, int count, double m, double target,
                   double step) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        m = stepToward (m, target, step);
        destination[k] = static_cast<Sample> (wet[k] + (dry[k] - wet[k]) * m);
    }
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
    delayedDry.assign (static_cast<size_t> (chunkSize), 0.0);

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

    // The same result as storing each sample and then reading the one
    // dryDelaySamples back, in block copies: the first delayed samples come
    // from before this chunk and are still in the ring, the rest is the
    // chunk's own start. They are read before the chunk is stored over them.
    double* ring = dryDelayLines[static_cast<size_t> (channel)].data();
    if (destination != nullptr)
    {
        const int fromRing = std::min (dryDelaySamples, count);
        int start = writePosition - dryDelaySamples;
        if (start < 0)
            start += dryDelayLength;
        readFromRing (ring, dryDelayLength, start, destination, fromRing);
        std::copy (source, source + count - fromRing, destination + fromRing);
    }
    storeInRing (ring, dryDelayLength, source, count, writePosition);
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
            const double* dry = in[static_cast<size_t> (j)];
            const double* wet = out[static_cast<size_t> (j)];
            Sample* destination = buffer.getWritePointer (j, pos);

            if (m0 <= 0.0 && target <= 0.0)
            {
                processDryDelay (j, dry, nullptr, len, dryDelayWritePos);
                copyWet (wet, destination, len);
            }
            else
            {
                double* delayed = delayedDry.data();
                processDryDelay (j, dry, delayed, len, dryDelayWritePos);
                // A mix at its target never moves (stepToward), so the
                // steady mix gives the very samples the ramp would.
                if (m0 == target)
                    mixAtFixedPosition (wet, delayed, destination, len, m0);
                else
                    mixAlongRamp (wet, delayed, destination, len, m0, target, bypassStep);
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
