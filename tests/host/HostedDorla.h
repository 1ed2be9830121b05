#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace dorla::host
{

/** The built dorla.vst3 bundle named by the DORLA_VST3 environment variable
    (set by ctest). */
juce::File moduleBundle();

/** What JUCE's VST3 scanner reports for the bundle: exactly one plug-in is
    expected; a failed test otherwise. */
juce::PluginDescription describeModule();

/** A new instance of the plug-in as a host creates it, laid out for the given
    channel count (1 or 2) and prepared when sampleRate > 0. */
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0, int blockSize = 512,
                                                           int channels = 2);

/** The host parameter of the given name, or nullptr. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

/** Runs the host's message loop until done() holds or the time is up;
    returns done(). */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000);

/** Renders the input in process with dorla_render (DORLA_RENDER): the same
    processor, called directly. Settings are "id=value" texts. */
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                          const juce::StringArray& settings, bool doublePrecision);

/** Voice-like test material with strong high-frequency bursts. */
juce::AudioBuffer<float> makeTestSignal (int channels, int samples, double sampleRate);

/** Runs audio through a hosted instance in blocks, in place. */
template <typename Sample>
void processInBlocks (juce::AudioProcessor& instance, juce::AudioBuffer<Sample>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int pos = 0; pos < audio.getNumSamples(); pos += blockSize)
    {
        const int length = std::min (blockSize, audio.getNumSamples() - pos);
        juce::AudioBuffer<Sample> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), pos, length);
        instance.processBlock (block, midi);
    }
}

} // namespace dorla::host
