#pragma once

#include "processor/DorlaProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace dorla::test
{

/** Points HOME at a new empty folder for the fixture's life, so settings
    files start from nothing and never reach the real user's folder. */
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
        : previous (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : ""),
          // A unique name: test binaries run in parallel, and a name that is
          // merely unused when checked could be taken by two of them.
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("dorla-home-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTemporaryHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    const juce::File& path() const noexcept { return folder; }

private:
    juce::String previous;
    juce::File folder;
};

/** Sets a parameter to a value in its own range, as a host would. */
inline void setParameter (DorlaProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float rawValue (const DorlaProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** Voice-like test material: a low tone with bursts of loud band-limited
    noise that the de-esser should catch, different per channel. */
template <typename Sample>
juce::AudioBuffer<Sample> makeSibilantSignal (int channels, int samples, double sampleRate, unsigned seed = 1)
{
    juce::AudioBuffer<Sample> buffer (channels, samples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    for (int c = 0; c < channels; ++c)
    {
        double previous = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / sampleRate;
            const double tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (180.0 + 40.0 * c) * t);
            // First difference of white noise: mostly high frequencies.
            const double white = noise (random);
            const double hiss = white - previous;
            previous = white;
            const bool burst = std::fmod (t, 0.2) < 0.08;
            buffer.setSample (c, i, static_cast<Sample> (tone + (burst ? 0.35 * hiss : 0.01 * hiss)));
        }
    }
    return buffer;
}

/** Runs a signal through the processor in blocks of blockSize, in place. */
template <typename Sample>
void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<Sample>& signal, int blockSize)
{
    juce::MidiBuffer midi;
    for (int pos = 0; pos < signal.getNumSamples(); pos += blockSize)
    {
        const int len = std::min (blockSize, signal.getNumSamples() - pos);
        juce::AudioBuffer<Sample> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), pos, len);
        processor.processBlock (block, midi);
    }
}

/** A processor with the given main layout (mono or stereo), prepared. */
inline void prepare (DorlaProcessor& processor, double sampleRate, int blockSize, int channels = 2)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

} // namespace dorla::test
