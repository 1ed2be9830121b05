#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace dorla;
using dorla::test::ScopedAllocationCounter;
using dorla::test::ScopedLockCounter;

namespace
{
class RealTimeSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::prepare (processor, 48000.0, 512);
        // The first block passes the record and settles the dry delay.
        processBoth (512);
    }

    /** One 32-bit and one 64-bit block of the given length, counted. */
    void processBoth (int length)
    {
        auto in32 = test::makeSibilantSignal<float> (2, length, 48000.0, ++seed);
        auto in64 = test::makeSibilantSignal<double> (2, length, 48000.0, ++seed);
        ScopedAllocationCounter allocations;
        ScopedLockCounter locks;
        processor.processBlock (in32, midi);
        processor.processBlock (in64, midi);
        allocationCount += allocations.allocations();
        lockCount += locks.locks();
    }

    test::ScopedTemporaryHome home;
    DorlaProcessor processor;
    juce::MidiBuffer midi;
    unsigned seed = 0;
    std::size_t allocationCount = 0;
    std::size_t lockCount = 0;
};
} // namespace

TEST_F (RealTimeSafetyTest, LockCounterSeesTheFrameworksLocks)
{
    // Proves the wrappers are in place, so zero below means something.
    juce::CriticalSection section;
    ScopedLockCounter locks;
    {
        const juce::ScopedLock lock (section);
    }
    EXPECT_EQ (locks.locks(), 1u);
}

TEST_F (RealTimeSafetyTest, SteadyStateNeitherAllocatesNorLocks)
{
    for (int i = 0; i < 20; ++i)
        processBoth (512);
    processBoth (0);
    processBoth (5000); // longer than prepared: chunked
    processBoth (17);
    EXPECT_EQ (allocationCount, 0u);
    EXPECT_EQ (lockCount, 0u);
}

TEST_F (RealTimeSafetyTest, BlocksAfterParameterChangesNeitherAllocateNorLock)
{
    juce::Random random (7);
    for (int round = 0; round < 30; ++round)
    {
        for (auto* parameter : processor.getParameters())
        {
            // hq is changed too: its asynchronous update is posted by the
            // thread that changes it, never by processBlock.
            parameter->setValueNotifyingHost (random.nextFloat());
            processBoth (256);
        }
        processor.autoListen = (round % 2) == 0;
    }
    EXPECT_EQ (allocationCount, 0u);
    EXPECT_EQ (lockCount, 0u);
}

TEST_F (RealTimeSafetyTest, HqListenerOffTheMessageThreadNeitherAllocatesNorLocks)
{
    // What a host's audio thread runs of dorla's own when it automates hq
    // (the framework's parameter and listener code around it is not ours).
    std::size_t allocations = 0;
    std::size_t locks = 0;
    const juce::String hq ("hq"); // the framework passes the parameter's own id
    std::thread audio (
        [&]
        {
            for (const float value : { 1.0f, 0.0f, 1.0f })
            {
                ScopedAllocationCounter allocationCounter;
                ScopedLockCounter lockCounter;
                processor.parameterChanged (hq, value);
                allocations += allocationCounter.allocations();
                locks += lockCounter.locks();
            }
        });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}
