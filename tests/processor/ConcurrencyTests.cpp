#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dorla;

// One thread plays the audio thread; this one plays the host's message
// thread. ThreadSanitizer (the "tsan" build) fails the run on any race.
TEST (Concurrency, StateParametersAndMeterWhileProcessing)
{
    test::ScopedTemporaryHome home;
    DorlaProcessor processor;
    test::prepare (processor, 48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        auto signal = test::makeSibilantSignal<float> (2, 256, 48000.0);
        juce::AudioBuffer<double> signal64 (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            auto block = signal;
            processor.processBlock (block, midi);
            signal64.makeCopyOf (signal);
            processor.processBlock (signal64, midi);
            ++blocks;
        }
    });

    DorlaProcessor source;
    test::setParameter (source, "reduction", 18.0f);
    test::setParameter (source, "hq", 1.0f);
    source.uiScale = 1.6f;
    juce::MemoryBlock other;
    source.getStateInformation (other);

    juce::Random random (3);
    float deepest = 0.0f;
    for (int round = 0; (round < 300 || blocks.load() < 100) && round < 100000; ++round)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto& blob = round % 2 == 0 ? other : saved;
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        auto* parameter = processor.getParameters()[random.nextInt (10)];
        parameter->setValueNotifyingHost (random.nextFloat());
        processor.autoListen = random.nextBool();
        deepest = std::min (deepest, processor.peakGainReduction.exchange (0.0f));
        processor.handleUpdateNowIfNeeded();
    }

    stop = true;
    audio.join();
    EXPECT_LT (deepest, 0.0f) << "the meter saw the audio thread's reductions";
    EXPECT_LE (processor.peakGainReduction.load(), 0.0f);
}
