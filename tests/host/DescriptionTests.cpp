/*
 * Checks what JUCE's VST3 scanner reports for the bundle, what a hosted instance answers about
 * MIDI, precision, tail and editor, and which bus layouts it accepts.
 */
#include "HostedDorla.h"

#include <gtest/gtest.h>

using namespace dorla::host;

TEST (ModuleDescription, ScannerSeesDorlaFromDorlaAudio)
{
    // Empty when the scan finds other than one plug-in, with the failure already recorded, so each
    // field check below fails too.
    const auto description = describeModule();
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "dorla");
    EXPECT_EQ (description.manufacturerName, "dorla audio");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx|Dynamics");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (ModuleDescription, InstanceAnswersAsTheProcessorDoes)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "dorla");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->supportsDoublePrecisionProcessing());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->hasEditor());
}

TEST (ModuleDescription, AcceptsMonoAndStereoOnly)
{
    auto instance = createInstance (0.0);
    ASSERT_NE (instance, nullptr);
    using Set = juce::AudioChannelSet;
    // Each case gives one input and one output bus; only matching mono or stereo pairs are
    // accepted.
    const struct
    {
        Set input, output;
        bool accepted;
        const char* label;
    } cases[] = {
        { Set::mono(), Set::mono(), true, "mono" },
        { Set::stereo(), Set::stereo(), true, "stereo" },
        { Set::mono(), Set::stereo(), false, "mono in, stereo out" },
        { Set::stereo(), Set::mono(), false, "stereo in, mono out" },
        { Set::create5point1(), Set::create5point1(), false, "5.1" },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // checkBusesLayoutSupported is const, so one case never changes the layout the next is
        // checked against.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted) << c.label;
    }
}
