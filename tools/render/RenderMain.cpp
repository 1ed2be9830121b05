// dorla_render: offline rendering and timing of the whole processor.
//
//   dorla_render in.wav out.wav [--block N] [--double] [--repeat N] [--set id=value]...
//
// Prepares a DorlaProcessor for the file's rate and channel count (mono or
// stereo) and block size, sets parameters by id to values in their own range
// (a choice by its index, a switch by 0 or 1), runs the file through
// processBlock in blocks of N samples in 32-bit or, with --double, 64-bit
// samples, and writes the output as a 32-bit float WAV file. --repeat runs
// the file through N times (the output is the last pass) for steadier
// timing. Prints the reported latency and the time spent inside processBlock
// per sample frame.
#include "processor/DorlaProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>

namespace
{
// Defaults to blocks of 512, one pass and 32-bit samples.
struct Options
{
    juce::File input, output;
    int blockSize = 512;
    int repeat = 1;
    bool doublePrecision = false;
    // Maps each parameter id to its value text. Setting an id again replaces the earlier value, so
    // the last --set for an id wins.
    juce::StringPairArray settings;
};

// Prints the message and the usage line to standard error and returns exit code 2; parse errors
// and run failures both end here.
int fail (const juce::String& message)
{
    std::cerr << "dorla_render: " << message << "\n"
              << "usage: dorla_render in.wav out.wav [--block N] [--double] [--repeat N] [--set id=value]...\n";
    return 2;
}

bool parse (const juce::StringArray& args, Options& options, juce::String& error)
{
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Advances i past the option's argument so the loop does not read it again as a file name.
        // After the last argument it gives an empty string, which --block and --repeat turn into 0
        // (refused below) and --set refuses for lacking '='.
        auto next = [&] { return i + 1 < args.size() ? args[++i] : juce::String(); };
        if (arg == "--block")
            options.blockSize = next().getIntValue();
        else if (arg == "--repeat")
            options.repeat = next().getIntValue();
        else if (arg == "--double")
            options.doublePrecision = true;
        else if (arg == "--set")
        {
            const auto setting = next();
            // Splits at the first '=' only, so "a=b=c" sets id "a" to "b=c", which applySettings
            // then refuses as not a number.
            if (!setting.containsChar ('='))
                return (error = "--set needs id=value, not \"" + setting + "\"", false);
            options.settings.set (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                  setting.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg.startsWith ("--"))
            return (error = "unknown option " + arg, false);
        else
            files.add (arg);
    }
    // Exactly two plain arguments must remain: input first, then output.
    if (files.size() != 2)
        return (error = "give one input and one output file", false);
    // getIntValue gives 0 for text that is not a number, so "--block x" is also caught here.
    if (options.blockSize < 1 || options.repeat < 1)
        return (error = "--block and --repeat need a positive number", false);

    // Relative names resolve against the working directory; absolute paths are used as given.
    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return true;
}

bool applySettings (dorla::DorlaProcessor& processor, const juce::StringPairArray& settings, juce::String& error)
{
    for (const auto& id : settings.getAllKeys())
    {
        // An unknown id yields null and stops the run before any processing.
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return (error = "no parameter with the id \"" + id + "\"", false);
        const auto text = settings[id];
        // Checks only which characters appear, not that they form a number.
        if (!text.containsOnly ("0123456789.-+eE"))
            return (error = "the value of " + id + " must be a number", false);
        // The plain value is mapped into 0 to 1 by the parameter's own range. For example, a
        // choice is given by its index and a switch by 0 or 1.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (text.getFloatValue()));
    }
    return true;
}

/** Runs the buffer through the processor in place; returns the nanoseconds
    spent inside processBlock. */
template <typename Sample>
std::int64_t render (juce::AudioProcessor& processor, juce::AudioBuffer<Sample>& audio, int blockSize)
{
    using Clock = std::chrono::steady_clock;
    // Stays empty; every call gets the same buffer.
    juce::MidiBuffer midi;
    Clock::duration spent {};
    // The last block may be shorter: 1000 samples in blocks of 512 run as 512, then 488.
    for (int pos = 0; pos < audio.getNumSamples(); pos += blockSize)
    {
        const int length = std::min (blockSize, audio.getNumSamples() - pos);
        // Refers to the channels of audio at offset pos instead of copying them, so processBlock
        // writes its result straight into audio.
        juce::AudioBuffer<Sample> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), pos, length);
        // The clock brackets only processBlock, so setting up each block view is not counted.
        const auto start = Clock::now();
        processor.processBlock (block, midi);
        spent += Clock::now() - start;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds> (spent).count();
}

// Converts the float input to Sample, renders, and converts back, so one routine serves both
// precisions.
template <typename Sample>
std::int64_t renderPasses (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                           juce::AudioBuffer<float>& output, const Options& options)
{
    juce::AudioBuffer<Sample> audio (input.getNumChannels(), input.getNumSamples());
    std::int64_t spent = 0;
    for (int pass = 0; pass < options.repeat; ++pass)
    {
        // Each pass starts again from the input, while the processor keeps its state from the pass
        // before. Only the last pass reaches the output.
        for (int c = 0; c < input.getNumChannels(); ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                audio.setSample (c, i, static_cast<Sample> (input.getSample (c, i)));
        spent += render (processor, audio, options.blockSize);
    }
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            output.setSample (c, i, static_cast<float> (audio.getSample (c, i)));
    return spent;
}

int run (const Options& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Null when the file is missing or no registered format reads it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return fail ("cannot read " + options.input.getFullPathName());

    const int channels = static_cast<int> (reader->numChannels);
    const double sampleRate = reader->sampleRate;
    if (channels != 1 && channels != 2)
        return fail ("only mono and stereo files can be rendered");
    // AudioBuffer sizes are int, so longer files cannot be held.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return fail ("the file is too long");

    const int length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> input (channels, length);
    // Reads the whole file from its start; both flags take the left and right channels as they
    // are.
    reader->read (&input, 0, length, 0, true, true);

    dorla::DorlaProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout must match the file's channel count before the processor is prepared.
    if (!processor.setBusesLayout (layout))
        return fail ("the processor refused the layout");

    juce::String error;
    if (!applySettings (processor, options.settings, error))
        return fail (error);

    processor.setProcessingPrecision (options.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                              : juce::AudioProcessor::singlePrecision);
    // Records rate and block size the way a host does, ahead of prepareToPlay.
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    juce::AudioBuffer<float> output (channels, length);
    const auto spent = options.doublePrecision ? renderPasses<double> (processor, input, output, options)
                                               : renderPasses<float> (processor, input, output, options);
    processor.releaseResources();

    // Deleted first, because a file stream opened on an existing file writes at its end.
    options.output.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (options.output.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (channels), 32, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write " + options.output.getFullPathName());
    // Ownership passes only once a writer exists. If creation failed, stream still owns the stream
    // and frees it on return.
    stream.release(); // the writer owns it now
    // A 32-bit WAV writer takes float samples as they are.
    if (!writer->writeFromAudioSampleBuffer (output, 0, length))
        return fail ("cannot write " + options.output.getFullPathName());
    // Destroying the writer finishes the file before the figures are printed.
    writer.reset();

    // Counts every pass. 48000 frames run twice in 192000000 ns give ns_per_frame=2000.00, and an
    // empty file prints 0.
    const double frames = static_cast<double> (length) * options.repeat;
    std::cout << "latency_samples=" << processor.getLatencySamples() << "\n"
              << "ns_per_frame=" << juce::String (frames > 0 ? static_cast<double> (spent) / frames : 0.0, 2) << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up the JUCE message manager for the life of the process, before any processor is built.
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;
    juce::String error;
    // Skips the program name; everything after it goes to parse.
    if (!parse (juce::StringArray (argv + 1, argc - 1), options, error))
        return fail (error);
    return run (options);
}
