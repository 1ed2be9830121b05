#include "HostedDorla.h"

#include <gtest/gtest.h>

using namespace dorla::host;

TEST (HostLatency, ReportedAtPreparationAndAfterHqChanges)
{
    auto instance = createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    // JUCE's host asks for the latency just before it activates the module,
    // which is when the processor is prepared: the value arrives by the
    // module's latency notice, through the host's message loop.
    EXPECT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == 35; }))
        << "latency " << instance->getLatencySamples();

    auto* hq = findParameter (*instance, "HQ");
    ASSERT_NE (hq, nullptr);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();

    hq->setValueNotifyingHost (1.0f);
    processInBlocks (*instance, block, 512);
    EXPECT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == 179; }))
        << "latency " << instance->getLatencySamples();

    hq->setValueNotifyingHost (0.0f);
    processInBlocks (*instance, block, 512);
    EXPECT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == 35; }))
        << "latency " << instance->getLatencySamples();
}
