/*
 * Plays generated test material through the module loaded by JUCE's VST3 host and compares the
 * result with references: the in-process render of the same settings in 32- and 64-bit precision,
 * and the plain input, delayed, under host bypass.
 */
#include "HostedDorla.h"

#include <gtest/gtest.h>

using namespace dorla::host;

namespace
{
// Shared by the hosted instance and dorla_render, so both cut the signal into the same blocks.
constexpr double rate = 48000.0;
constexpr int block = 512;

// ASSERT_NE here returns only from this helper: a missing name records a failure and the test goes
// on with that parameter unset.
void setByName (juce::AudioPluginInstance& instance, const char* name, float normalised)
{
    auto* parameter = findParameter (instance, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (normalised);
}

// Peak absolute difference over a's channels and samples; b must have at least as many of each.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

TEST (HostAudio, ModuleOutputEqualsTheProcessorsInProcessOutput)
{
    const auto input = makeTestSignal (2, 48000, rate);
    // Plain values for dorla_render; the setByName calls below set the same controls by normalised
    // value, and the exact comparison holds only if each pair agrees.
    const juce::StringArray settings { "reduction=10", "freq=0.6", "response=0", "hq=1" };

    for (const bool doublePrecision : { false, true })
    {
        SCOPED_TRACE (doublePrecision ? "64-bit" : "32-bit");
        const auto reference = renderInProcess (input, rate, block, settings, doublePrecision);
        ASSERT_EQ (reference.getNumSamples(), input.getNumSamples());

        // Rate 0 leaves the instance unprepared, so the precision is chosen before prepareToPlay
        // below.
        auto instance = createInstance (0.0);
        ASSERT_NE (instance, nullptr);
        setByName (*instance, "Reduction", 0.5f);
        setByName (*instance, "Frequency", 0.6f);
        setByName (*instance, "Response", 0.0f);
        setByName (*instance, "HQ", 1.0f);
        instance->setProcessingPrecision (doublePrecision ? juce::AudioProcessor::doublePrecision
                                                          : juce::AudioProcessor::singlePrecision);
        instance->setRateAndBufferSizeDetails (rate, block);
        instance->prepareToPlay (rate, block);

        juce::AudioBuffer<float> hosted;
        if (doublePrecision)
        {
            juce::AudioBuffer<double> audio;
            audio.makeCopyOf (input);
            processInBlocks (*instance, audio, block);
            hosted.makeCopyOf (audio);
        }
        else
        {
            hosted.makeCopyOf (input);
            processInBlocks (*instance, hosted, block);
        }

        EXPECT_EQ (largestDifference (hosted, reference), 0.0f);
        EXPECT_GT (largestDifference (hosted, input), 0.05f) << "the module de-esses";
        instance->releaseResources();
    }
}

TEST (HostAudio, HostBypassGivesTheInputDelayedByTheLatency)
{
    // Prepared at creation, at the same rate and block size that processInBlocks uses below.
    auto instance = createInstance (rate, block);
    ASSERT_NE (instance, nullptr);
    setByName (*instance, "Reduction", 1.0f);
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);

    const auto input = makeTestSignal (2, 24000, rate);
    auto output = input;
    processInBlocks (*instance, output, block);

    // The latency reaches the host only through its message loop, so the loop is pumped before the
    // latency is read.
    ASSERT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == 35; }));
    const int latency = instance->getLatencySamples();
    // The bypass arrives with the first block; after the 20 ms crossfade the
    // output is the input, late by exactly the reported latency.
    for (int c = 0; c < 2; ++c)
        for (int i = 2048; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (c, i), input.getSample (c, i - latency), 1e-6f) << c << " " << i;
}
