/*
 * Helpers shared by the host tests: they find the VST3 bundle and dorla_render through environment
 * variables, scan and instantiate the module as a JUCE host does, pump the message loop, render a
 * reference through a child process over WAV files, and make repeatable test noise. Failures go to
 * ADD_FAILURE with an empty result, and the calling test then fails at its own checks.
 */
#include "HostedDorla.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace dorla::host
{

namespace
{
// An unset variable fails the current test but still returns, so the caller fails later on the
// unusable file.
juce::File fileFromEnvironment (const char* name)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (name, {});
    if (path.isEmpty())
        ADD_FAILURE() << name << " is not set; run the host tests through ctest";
    return juce::File (path);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // createOutputStream appends to an existing file, so an old file is removed first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream, so ours is released to avoid a double delete;
    // when creation fails, the unique_ptr still frees the stream.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

juce::File moduleBundle() { return fileFromEnvironment ("DORLA_VST3"); }

juce::PluginDescription describeModule()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, moduleBundle().getFullPathName());
    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << moduleBundle().getFullPathName() << ", found " << found.size();
        return {};
    }
    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, int channels)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::String error;
    auto instance =
        formats.createPluginInstance (describeModule(), sampleRate > 0 ? sampleRate : 48000.0, blockSize, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << "the module did not instantiate: " << error;
        return nullptr;
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // Set before prepareToPlay, so preparation sees the final layout.
    if (!instance->setBusesLayout (layout))
        ADD_FAILURE() << "the module refused " << channels << " channels";

    if (sampleRate > 0)
    {
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
    }
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Compares the whole name, up to 100 characters; the first match is returned.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    // done() is checked between 10 ms dispatch slices, so the wait can run one slice past the
    // timeout; the last done() gives the state after the final slice.
    while (!done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                          const juce::StringArray& settings, bool doublePrecision)
{
    const juce::TemporaryFile in (".wav"), out (".wav");
    if (!writeWav (in.getFile(), input, sampleRate))
    {
        ADD_FAILURE() << "cannot write " << in.getFile().getFullPathName();
        return {};
    }

    // For example, block 512, double precision and {"hq=1"} give: render in out --block 512
    // --double --set hq=1.
    juce::StringArray command { fileFromEnvironment ("DORLA_RENDER").getFullPathName(), in.getFile().getFullPathName(),
                                out.getFile().getFullPathName(), "--block", juce::String (blockSize) };
    if (doublePrecision)
        command.add ("--double");
    for (const auto& setting : settings)
        command.addArray ({ "--set", setting });

    juce::ChildProcess render;
    // A failed start, a run over 60 s and a non-zero exit all give an empty buffer, with the
    // process output in the failure.
    if (!render.start (command) || !render.waitForProcessToFinish (60000) || render.getExitCode() != 0)
    {
        ADD_FAILURE() << "dorla_render failed: " << command.joinIntoString (" ") << "\n"
                      << render.readAllProcessOutput();
        return {};
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out.getFile()));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read the rendered file";
        return {};
    }
    juce::AudioBuffer<float> output (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    reader->read (&output, 0, output.getNumSamples(), 0, true, true);
    return output;
}

juce::AudioBuffer<float> makeTestSignal (int channels, int samples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // Fixed seed: every call gives the same samples; the channels draw from one sequence, so their
    // noise differs.
    std::mt19937 random (5);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    for (int c = 0; c < channels; ++c)
    {
        double previous = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / sampleRate;
            const double white = noise (random);
            // First difference of white noise, whose spectrum rises with frequency.
            const double hiss = white - previous;
            previous = white;
            // Loud for the first 80 ms of every 200 ms: t = 0.25 s gives 0.05, loud; t = 0.15 s
            // gives 0.15, quiet.
            const double level = std::fmod (t, 0.2) < 0.08 ? 0.35 : 0.01;
            buffer.setSample (
                c, i,
                static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (180.0 + 40.0 * c) * t) +
                                    level * hiss));
        }
    }
    return buffer;
}

} // namespace dorla::host
