#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    std::thread audio (
        [&]
        {
            auto signal = test::makeSibilantSignal<float> (2, 256, 48000.0);
            juce::AudioBuffer<double> signal64 (2, 256);
            juce::MidiBuffer midi;
            while (!stop.load())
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

// prepareToPlay may run on another thread than the message thread (a
// standalone device thread, some hosts' audio threads), while the message
// thread's latency update reads the prepared sizes. (The update itself ends
// in the framework's setLatencySamples, whose plain field is the
// framework's own affair, so the test reads the latency directly.)
TEST (Concurrency, LatencyReadWhilePreparing)
{
    test::ScopedTemporaryHome home;
    DorlaProcessor processor;
    test::prepare (processor, 48000.0, 256);

    std::atomic<bool> stop { false };
    std::thread audio (
        [&]
        {
            const double rates[] = { 44100.0, 96000.0, 48000.0 };
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            for (int i = 0; !stop.load(); ++i)
            {
                processor.prepareToPlay (rates[i % 3], 256);
                block.clear();
                processor.processBlock (block, midi);
            }
        });

    // Half the band filter, plus the lookahead with hq on, of one of the
    // three preparations: never a mixture of two.
    const int possible[] = { 32, 32 + 132, 70, 70 + 288, 35, 35 + 144 };
    for (int round = 0; round < 3000; ++round)
    {
        test::setParameter (processor, "hq", round % 2 == 0 ? 1.0f : 0.0f);
        const int latency = processor.computeLatencySamples();
        EXPECT_NE (std::find (std::begin (possible), std::end (possible), latency), std::end (possible)) << latency;
    }
    stop = true;
    audio.join();
}
