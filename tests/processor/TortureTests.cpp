/*
 * Drives DorlaProcessor through extreme settings and hostile input at each of the twelve rate and
 * layout cases listed at the end, and fails if any output sample is NaN, infinite or subnormal.
 * The first test builds a new processor for each of five block sizes. It runs four phases of about
 * 60 ms: every parameter at minimum, every parameter at maximum, then two phases of random values.
 * Blocks alternate between float and double buffers, and the input is noise, near-subnormal noise
 * or a full-scale pattern. The second test feeds one block of NaN and infinity, then ordinary
 * material, and expects finite output that still carries signal.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorla;
using dorla::test::ScopedTemporaryHome;

namespace
{
/** First sample that is not a finite normal number or zero, or -1. */
template <typename Sample> int firstBadSample (const juce::AudioBuffer<Sample>& buffer, int& channel)
{
    // The outer loop leaves channel pointing at the first channel that holds a bad sample, or at
    // the channel count when every sample passes. Zero passes because fpclassify reports it as
    // FP_ZERO, not FP_SUBNORMAL.
    for (channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (channel, i);
            if (!std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
                return i;
        }
    return -1;
}

void setAll (DorlaProcessor& processor, bool toMaximum)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (toMaximum ? 1.0f : 0.0f);
}

void setRandom (DorlaProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
    {
        // Extremes come up often; they are where ranges break.
        const int pick = random.nextInt (6);
        // Picks 0 and 1 each give an extreme, and picks 2 to 5 give a uniform value, so each
        // extreme comes up about one time in six.
        const float value = pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat();
        parameter->setValueNotifyingHost (value);
    }
}

// kind 0 leaves uniform noise in [-1, 1). kind 1 scales that noise down to at most eight times the
// smallest subnormal. kind 2 overwrites it with +1 on every third sample and -1 on the others. A
// random number is drawn for every sample whatever the kind, so the random sequence advances the
// same way for each kind.
template <typename Sample> void fillBlock (juce::AudioBuffer<Sample>& block, juce::Random& random, int kind)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            Sample x = static_cast<Sample> (random.nextDouble() * 2.0 - 1.0);
            if (kind == 1)
                x *= std::numeric_limits<Sample>::denorm_min() * 8; // subnormal input
            else if (kind == 2)
                x = i % 3 == 0 ? Sample (1) : Sample (-1); // full-scale square wave
            block.setSample (c, i, x);
        }
}

struct TortureCase
{
    double sampleRate;
    int channels;
};

class TortureTest : public ::testing::TestWithParam<TortureCase>
{
protected:
    // As a fixture member it exists for the whole of each test body.
    ScopedTemporaryHome home;
};
} // namespace

TEST_P (TortureTest, OutputStaysFiniteAndNormalAtEveryExtreme)
{
    const auto [sampleRate, channels] = GetParam();
    const int preparedBlock = 512;
    // The seed depends on the case, so each case replays the same random sequence. For example,
    // 44100 Hz stereo seeds 441002.
    juce::Random random (static_cast<juce::int64> (sampleRate) * 10 + channels);
    juce::MidiBuffer midi;

    for (const int blockSize : { 1, 64, 250, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        // A new processor for each block size keeps state from one size out of the next. It is
        // always prepared for 512-sample blocks, so the 4096-sample blocks exceed the prepared
        // size.
        DorlaProcessor processor;
        test::prepare (processor, sampleRate, preparedBlock, channels);

        // Roughly 60 ms per phase, whatever the block size.
        const int blocksPerPhase = std::max (2, static_cast<int> (sampleRate * 0.06) / blockSize);
        juce::AudioBuffer<float> block32 (channels, blockSize);
        juce::AudioBuffer<double> block64 (channels, blockSize);

        for (int phase = 0; phase < 4; ++phase)
        {
            // Phases 0 and 1 set every parameter once, at their first block. Phases 2 and 3
            // randomise on blocks that start at or cross a multiple of 256 samples. With 64-sample
            // blocks that is b = 0, 4 and 8; with blocks of 512 or more it is every block.
            for (int b = 0; b < blocksPerPhase; ++b)
            {
                // Random values change about every 256 samples, so tiny
                // blocks do not turn the run into filter redesigns alone.
                if (phase < 2 && b == 0)
                    setAll (processor, phase == 1);
                else if (phase >= 2 && (b * blockSize) % 256 < blockSize)
                    setRandom (processor, random);

                const int kind = random.nextInt (3);
                int channel = 0, bad = 0;
                // Even blocks take the float path and odd blocks the double path, so both
                // processBlock overloads run on the same processor state.
                if (b % 2 == 0)
                {
                    fillBlock (block32, random, kind);
                    processor.processBlock (block32, midi);
                    bad = firstBadSample (block32, channel);
                }
                else
                {
                    fillBlock (block64, random, kind);
                    processor.processBlock (block64, midi);
                    bad = firstBadSample (block64, channel);
                }
                // ASSERT stops the test at the first bad block, and the message locates it.
                ASSERT_EQ (bad, -1) << "phase " << phase << " block " << b << " channel " << channel;
            }
            // Delivers any pending asynchronous update at once. No message loop runs between the
            // blocks of this test.
            processor.handleUpdateNowIfNeeded();
        }
    }
}

TEST_P (TortureTest, ANanBlockIsFollowedByNormalOutput)
{
    const auto [sampleRate, channels] = GetParam();
    for (const bool hq : { false, true })
    {
        SCOPED_TRACE (hq);
        DorlaProcessor processor;
        // Reduction is set before prepare, and both values of hq are tried, so the poison block
        // passes through each setting of that switch.
        test::setParameter (processor, "reduction", 15.0f);
        test::setParameter (processor, "hq", hq ? 1.0f : 0.0f);
        test::prepare (processor, sampleRate, 256, channels);
        juce::MidiBuffer midi;

        // On every channel, even samples are quiet NaN and odd samples are positive infinity.
        juce::AudioBuffer<float> poison (channels, 256);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 256; ++i)
                poison.setSample (c, i,
                                  i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                             : std::numeric_limits<float>::infinity());
        processor.processBlock (poison, midi);

        // Then ordinary material: after the delay lines have flushed, the
        // output must be finite and carry signal.
        auto signal = test::makeSibilantSignal<float> (channels, static_cast<int> (sampleRate * 0.1), sampleRate);
        test::processInBlocks (processor, signal, 256);
        int channel = 0;
        EXPECT_EQ (firstBadSample (signal, channel), -1) << "channel " << channel;
        // Only the second half is measured, which leaves the first 50 ms for flushing. Its peak
        // must exceed 0.05.
        EXPECT_GT (signal.getMagnitude (signal.getNumSamples() / 2, signal.getNumSamples() / 2), 0.05f);
        // A NaN fails this comparison, so a non-finite meter value also fails the test.
        EXPECT_LE (processor.peakGainReduction.load(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndLayouts, TortureTest,
                          ::testing::Values (TortureCase { 22050.0, 1 }, TortureCase { 22050.0, 2 },
                                             TortureCase { 44100.0, 1 }, TortureCase { 44100.0, 2 },
                                             TortureCase { 48000.0, 1 }, TortureCase { 48000.0, 2 },
                                             TortureCase { 88200.0, 1 }, TortureCase { 88200.0, 2 },
                                             TortureCase { 96000.0, 1 }, TortureCase { 96000.0, 2 },
                                             TortureCase { 192000.0, 1 }, TortureCase { 192000.0, 2 }),
                          [] (const auto& info)
                          {
                              // Each test name is built from the rate, truncated to an integer,
                              // and the layout, for example 44100HzStereo. gtest requires these
                              // names to be unique within the suite.
                              return std::to_string (static_cast<int> (info.param.sampleRate)) + "Hz" +
                                     (info.param.channels == 1 ? "Mono" : "Stereo");
                          });
