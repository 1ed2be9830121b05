/*
 * Checks DorlaProcessor's block handling against three kinds of reference: a DeEsserEngine run
 * directly over the same input, a second processor fed the same audio in other block sizes or
 * never bypassed, and the input delayed by the reported latency. Most tests run twice through the
 * fixture, whose bool parameter turns hq off and on; configure gives every processor the same
 * settings before test::prepare. Buffers are cut into views over shared memory so parameters
 * change between blocks exactly where a host would change them.
 */
#include "ProcessorTestSupport.h"

#include "engine/DeEsserEngine.h"

#include <gtest/gtest.h>

#include <map>

using namespace dorla;
using dorla::test::makeSibilantSignal;
using dorla::test::processInBlocks;
using dorla::test::ScopedTemporaryHome;
using dorla::test::setParameter;

namespace
{
constexpr double rate = 48000.0;

/** The engine alone over the same input, in chunks of chunk samples, given
    each record before the chunk of the same index (chunk 0 needs one). */
juce::AudioBuffer<double> engineReference (const std::map<int, EngineParameters>& recordsByChunk,
                                           const juce::AudioBuffer<double>& input, double sampleRate, int chunk)
{
    // A fresh engine per call, prepared with the input's channel count, so the result depends only
    // on the records and the chunk size.
    DeEsserEngine engine (getDeEsserModel());
    engine.prepare (sampleRate, input.getNumChannels());

    juce::AudioBuffer<double> output (input.getNumChannels(), input.getNumSamples());
    std::vector<const double*> in (static_cast<size_t> (input.getNumChannels()));
    std::vector<double*> out (in.size());
    // Each pass points the channel arrays at offset pos in both buffers and processes at most
    // chunk samples; 24000 samples in chunks of 512 make 46 full chunks and a last one of 448.
    for (int pos = 0; pos < input.getNumSamples(); pos += chunk)
    {
        // pos is always a multiple of chunk, so pos / chunk is the chunk index; chunks without a
        // record keep the parameters last set.
        if (const auto record = recordsByChunk.find (pos / chunk); record != recordsByChunk.end())
            engine.setParameters (record->second);
        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            in[static_cast<size_t> (c)] = input.getReadPointer (c, pos);
            out[static_cast<size_t> (c)] = output.getWritePointer (c, pos);
        }
        engine.process (in.data(), out.data(), std::min (chunk, input.getNumSamples() - pos));
    }
    return output;
}

// Per-sample static_cast: float to double is exact, double to float rounds each sample once to the
// nearest float.
template <typename To, typename From> juce::AudioBuffer<To> convert (const juce::AudioBuffer<From>& source)
{
    juce::AudioBuffer<To> result (source.getNumChannels(), source.getNumSamples());
    for (int c = 0; c < source.getNumChannels(); ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            result.setSample (c, i, static_cast<To> (source.getSample (c, i)));
    return result;
}

/** Largest |a - b| over all samples. */
template <typename Sample>
double maxDifference (const juce::AudioBuffer<Sample>& a, const juce::AudioBuffer<Sample>& b, int from = 0, int to = -1)
{
    // A negative to means the end of the buffer; channels and length come from a, so b must be at
    // least as large over the range.
    double worst = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = from; i < (to < 0 ? a.getNumSamples() : to); ++i)
            worst = std::max (worst, std::abs (static_cast<double> (a.getSample (c, i)) - b.getSample (c, i)));
    return worst;
}

class BlockProcessingTest : public ::testing::TestWithParam<bool> // hq
{
protected:
    void configure (DorlaProcessor& p) const
    {
        setParameter (p, "reduction", 12.0f);
        setParameter (p, "hq", GetParam() ? 1.0f : 0.0f);
    }

    // Expected latency at 48 kHz: 35 samples, plus 144 with hq, so 179.
    int latency() const { return GetParam() ? 35 + 144 : 35; }

    // Constructed with each fixture instance, so every test runs with its own temporary home.
    ScopedTemporaryHome home;
};
} // namespace

TEST_P (BlockProcessingTest, OutputIsTheEnginesOutputInBothSampleFormats)
{
    const auto input32 = makeSibilantSignal<float> (2, 24000, rate);
    const auto input64 = convert<double> (input32);

    DorlaProcessor p32, p64;
    for (auto* p : { &p32, &p64 })
    {
        configure (*p);
        test::prepare (*p, rate, 512);
    }
    // One record at chunk 0 suffices because no parameter changes; p64's parameters equal p32's
    // after the same configure.
    const auto reference = engineReference ({ { 0, p64.makeEngineParameters() } }, input64, rate, 512);

    auto out32 = input32;
    auto out64 = input64;
    processInBlocks (p32, out32, 512);
    processInBlocks (p64, out64, 512);

    // Exact equality: any extra gain, chunking or latency handling inside the processor would show
    // here.
    EXPECT_EQ (maxDifference (out64, reference), 0.0) << "the processor adds nothing";
    EXPECT_EQ (maxDifference (out32, convert<float> (reference)), 0.0) << "32-bit is the same, rounded once";
    // Keeps the equalities from passing vacuously: the output must differ from the input by more
    // than 0.01 somewhere.
    EXPECT_GT (maxDifference (out64, input64), 0.01) << "the material is de-essed";
}

TEST_P (BlockProcessingTest, LongBlocksAreCutIntoSeamlessChunks)
{
    // prepared is the size given to prepare, hostBlock the size fed to the processor under test,
    // referenceBlock the size fed to the second processor, matching the chunks the first should
    // cut its blocks into.
    const struct
    {
        int prepared, hostBlock, referenceBlock;
    } cases[] = {
        { 64, 960, 64 },  // blocks 15 times the prepared size
        { 64, 1000, 64 }, // and not a multiple of it
        { 4, 100, 16 },   // chunks never shrink below 16 samples
    };
    const auto input = makeSibilantSignal<double> (2, 9600, rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostBlock);
        DorlaProcessor chunked, reference;
        for (auto* p : { &chunked, &reference })
        {
            configure (*p);
            test::prepare (*p, rate, c.prepared);
        }

        // The bypass switches at a block start that both see, so the
        // crossfade runs on across the chunk boundaries.
        const int switchAt = c.hostBlock * 3;
        auto a = input, b = input;
        // These views refer to a's and b's channel memory without copying, so processing them
        // writes into a and b.
        juce::AudioBuffer<double> headA (a.getArrayOfWritePointers(), 2, 0, switchAt);
        juce::AudioBuffer<double> tailA (a.getArrayOfWritePointers(), 2, switchAt, a.getNumSamples() - switchAt);
        juce::AudioBuffer<double> headB (b.getArrayOfWritePointers(), 2, 0, switchAt);
        juce::AudioBuffer<double> tailB (b.getArrayOfWritePointers(), 2, switchAt, b.getNumSamples() - switchAt);

        processInBlocks (chunked, headA, c.hostBlock);
        processInBlocks (reference, headB, c.referenceBlock);
        setParameter (chunked, "bypass", 1.0f);
        setParameter (reference, "bypass", 1.0f);
        processInBlocks (chunked, tailA, c.hostBlock);
        processInBlocks (reference, tailB, c.referenceBlock);

        EXPECT_EQ (maxDifference (a, b, 0, switchAt), 0.0);
        // The crossfade's position is carried from chunk to chunk in one
        // step per chunk, which rounds a little differently.
        EXPECT_LT (maxDifference (a, b, switchAt), 1e-12);
    }
}

TEST_P (BlockProcessingTest, BypassCrossfadesOverTwentyMillisecondsToTheDelayedInput)
{
    for (const double sampleRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (sampleRate);
        // 20 ms: 960 samples at 48 kHz, 882 at 44.1 kHz.
        const int rampLength = static_cast<int> (sampleRate * 0.02);
        const bool at48k = sampleRate == 48000.0;
        // At 44.1 kHz the latency is 32, plus 132 with hq; at 48 kHz 35, plus 144.
        const int lat = (at48k ? 35 : 32) + (GetParam() ? (at48k ? 144 : 132) : 0);
        const int block = 480;
        // Bypass turns on at sample 4800 and off at 9600 of 14400, each on a block start.
        const int onAt = block * 10, offAt = block * 20, total = block * 30;

        // Listen to the band so the processed signal is far from the dry one
        // and the mix can be read off every sample.
        DorlaProcessor bypassed, processed;
        for (auto* p : { &bypassed, &processed })
        {
            configure (*p);
            setParameter (*p, "listenMode", 1.0f);
            setParameter (*p, "listenType", 1.0f);
            test::prepare (*p, sampleRate, block);
        }
        ASSERT_EQ (bypassed.getLatencySamples(), lat);

        const auto input = makeSibilantSignal<double> (1, total, sampleRate);
        // The mono input goes to both channels, so the two output channels must come out
        // identical.
        juce::AudioBuffer<double> a (2, total), b (2, total);
        for (auto* buffer : { &a, &b })
            for (int c = 0; c < 2; ++c)
                buffer->copyFrom (c, 0, input, 0, 0, total);

        juce::MidiBuffer midi;
        for (int pos = 0; pos < total; pos += block)
        {
            if (pos == onAt || pos == offAt)
                setParameter (bypassed, "bypass", pos == onAt ? 1.0f : 0.0f);
            juce::AudioBuffer<double> blockA (a.getArrayOfWritePointers(), 2, pos, block);
            juce::AudioBuffer<double> blockB (b.getArrayOfWritePointers(), 2, pos, block);
            bypassed.processBlock (blockA, midi);
            processed.processBlock (blockB, midi);
        }

        // dryAt is the input delayed by exactly the latency, zero before it; mixAt solves a = wet
        // + (dry - wet) * m for m, giving 0 when fully processed and 1 when fully dry.
        auto dryAt = [&] (int i) { return i >= lat ? input.getSample (0, i - lat) : 0.0; };
        auto mixAt = [&] (int i)
        {
            const double wet = b.getSample (0, i);
            return (a.getSample (0, i) - wet) / (dryAt (i) - wet);
        };

        for (int i = 0; i < onAt; ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;

        // The first sample already carries one step; halfway is half.
        for (int k : { 0, rampLength / 2 - 1, rampLength - 3 })
        {
            // Samples where dry and wet lie within 1e-3 of each other are skipped, because the
            // division in mixAt would magnify rounding there.
            if (std::abs (dryAt (onAt + k) - b.getSample (0, onAt + k)) > 1e-3)
            {
                // At 48 kHz, k = 0 expects 1/960 and k = 479 expects 480/960 = 0.5: the mix moves
                // by 1/rampLength per sample and the first step lands on the first sample.
                EXPECT_NEAR (mixAt (onAt + k), (k + 1.0) / rampLength, 1e-6) << k;
            }
        }

        // Fully bypassed: the input delayed by exactly the latency.
        double worst = 0.0, worstShifted = 0.0;
        // Starts one sample past the ramp; worst near zero together with worstShifted well above
        // zero shows the delay is exactly lat and not lat + 1.
        for (int i = onAt + rampLength + 1; i < offAt; ++i)
        {
            worst = std::max (worst, std::abs (a.getSample (0, i) - dryAt (i)));
            worstShifted = std::max (worstShifted, std::abs (a.getSample (0, i) - dryAt (i - 1)));
            ASSERT_EQ (a.getSample (0, i), a.getSample (1, i));
        }
        EXPECT_LT (worst, 1e-15);
        EXPECT_GT (worstShifted, 1e-3);

        // Back: the ramp down takes as long, then the processed signal exactly.
        for (int k : { 0, rampLength / 2 - 1 })
        {
            if (std::abs (dryAt (offAt + k) - b.getSample (0, offAt + k)) > 1e-3)
            {
                EXPECT_NEAR (mixAt (offAt + k), 1.0 - (k + 1.0) / rampLength, 1e-6) << k;
            }
        }
        // Bit-identical to the never-bypassed processor after the fade back, which needs the
        // engine's state to have run on unchanged through the bypass.
        for (int i = offAt + rampLength + 1; i < total; ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
    }
}

TEST_P (BlockProcessingTest, DryDelayHoldsForChunksOfEveryLength)
{
    // Chunks around the delay (35, or 179 with HQ) and the ring's length
    // (180): shorter ones wrap the ring within one chunk or take all their
    // dry signal from earlier chunks. Each host block is a chunk and three
    // samples, so short remainders come between them.
    const int d = latency();
    // Per-sample fade step at 48 kHz, where the 20 ms fade is 960 samples.
    const double step = 1.0 / 960.0;
    for (const int chunk : { 16, 34, 35, 36, 100, 179, 180, 181, 300 })
    {
        SCOPED_TRACE (chunk);
        DorlaProcessor bypassed, processed;
        for (auto* p : { &bypassed, &processed })
        {
            configure (*p);
            test::prepare (*p, rate, chunk);
        }

        // The switch comes after the ring filled while the output was
        // fully processed, so the fade starts from what that path stored.
        const int hostBlock = chunk + 3;
        // The smallest multiple of hostBlock above 400: chunk 16 gives 19 × 22 = 418, chunk 300
        // gives 303 × 2 = 606; both exceed the ring's 180 samples and fall on a block start.
        const int switchAt = hostBlock * (1 + 400 / hostBlock);
        // The 1500 samples after the switch cover the 960-sample fade and 540 fully dry samples.
        const auto input = makeSibilantSignal<double> (2, switchAt + 1500, rate);
        auto a = input, b = input;
        const int total = input.getNumSamples();
        juce::AudioBuffer<double> headA (a.getArrayOfWritePointers(), 2, 0, switchAt);
        juce::AudioBuffer<double> tailA (a.getArrayOfWritePointers(), 2, switchAt, total - switchAt);
        processInBlocks (bypassed, headA, hostBlock);
        setParameter (bypassed, "bypass", 1.0f);
        processInBlocks (bypassed, tailA, hostBlock);
        // The whole buffer in the same host blocks; since switchAt is a block start, both
        // processors see the same block boundaries.
        processInBlocks (processed, b, hostBlock);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < switchAt; ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << i;
            for (int i = switchAt; i < total; ++i)
            {
                const double dry = i >= d ? input.getSample (c, i - d) : 0.0;
                const double wet = b.getSample (c, i);
                // Expected mix: 1/960 on the first sample after the switch, reaching 1 at the
                // 960th and staying there.
                const double m = std::min (1.0, (i - switchAt + 1) * step);
                ASSERT_NEAR (a.getSample (c, i), wet + (dry - wet) * m, 1e-12) << c << " " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HqOffAndOn, BlockProcessingTest, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Hq" : "NoHq"; });

TEST (BlockProcessing, PreparingWhileBypassedStartsFullyDry)
{
    ScopedTemporaryHome home;
    DorlaProcessor processor;
    // Bypass is set before prepare, so the output must be dry from the first sample, with no fade
    // in.
    setParameter (processor, "bypass", 1.0f);
    setParameter (processor, "reduction", 20.0f);
    test::prepare (processor, rate, 256);

    const auto input = makeSibilantSignal<double> (2, 2048, rate);
    auto output = input;
    processInBlocks (processor, output, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (c, i), i >= 35 ? input.getSample (c, i - 35) : 0.0, 1e-15) << i;
    EXPECT_EQ (processor.peakGainReduction.load(), 0.0f) << "fully bypassed blocks are not metered";
}

TEST (BlockProcessing, PeakGainReductionHoldsTheDeepestValueUntilTaken)
{
    ScopedTemporaryHome home;
    DorlaProcessor processor;
    setParameter (processor, "reduction", 20.0f);
    test::prepare (processor, rate, 512);

    auto signal = makeSibilantSignal<float> (2, 24000, rate);
    processInBlocks (processor, signal, 512);
    // The meter holds negative values, so a deeper reduction is a smaller number and the held peak
    // is the minimum seen.
    const float peak = processor.peakGainReduction.load();
    EXPECT_LT (peak, -3.0f);

    // Quieter material lowers nothing further, and nothing raises the value
    // until the meter takes it.
    juce::AudioBuffer<float> quiet (2, 512);
    quiet.clear();
    for (int i = 0; i < 20; ++i)
        processInBlocks (processor, quiet, 512);
    // exchange returns the held value and resets it to 0; equality with peak shows the silent
    // blocks neither lowered nor raised it.
    EXPECT_EQ (processor.peakGainReduction.exchange (0.0f), peak);

    // An empty block runs no audio and changes nothing.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    // The exchange above already left 0, so 0 here shows the empty block wrote nothing to the
    // meter.
    EXPECT_EQ (processor.peakGainReduction.load(), 0.0f);
}

TEST (BlockProcessing, BlocksThatDoNotMatchThePreparationPassUntouched)
{
    ScopedTemporaryHome home;
    const struct
    {
        int preparedChannels; // 0: never prepared
        int blockChannels;
        const char* label;
    } cases[] = {
        { 0, 2, "before the first preparation" }, { 2, 1, "fewer channels than prepared" }, { 2, 0, "no channels" },
        { 1, 2, "more channels than prepared" },  { 2, 10, "more than eight channels" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DorlaProcessor processor;
        setParameter (processor, "reduction", 20.0f);
        if (c.preparedChannels > 0)
            test::prepare (processor, rate, 64, c.preparedChannels);

        const auto input = makeSibilantSignal<float> (c.blockChannels, 300, rate);
        auto block = input;
        juce::MidiBuffer midi;
        // A 300-sample block, longer than the 64 prepared, in the case's channel layout.
        processor.processBlock (block, midi);

        // Channels beyond the inputs are output-only and come back silent.
        const int inputs = processor.getTotalNumInputChannels();
        for (int ch = 0; ch < c.blockChannels; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                ASSERT_EQ (block.getSample (ch, i), ch < inputs ? input.getSample (ch, i) : 0.0f) << ch;
        EXPECT_EQ (processor.peakGainReduction.load(), 0.0f);
    }
}

TEST (BlockProcessing, ParameterChangesReachTheEngineAtTheNextBlock)
{
    ScopedTemporaryHome home;
    DorlaProcessor processor;
    test::prepare (processor, rate, 512);

    // Changes made before the block of the given index, as a host's
    // automation would make them between blocks.
    const std::map<int, std::vector<std::pair<const char*, float>>> changes {
        { 0, { { "reduction", 6.0f } } },
        { 8, { { "reduction", 18.0f }, { "freq", 0.7f } } },
        { 16, { { "response", 0.0f }, { "speed", 4.0f }, { "split", 1.0f } } },
        { 24, { { "wet", 5.0f }, { "hq", 1.0f } } },
        { 32, { { "listenMode", 1.0f }, { "listenType", 1.0f } } },
    };
    const int blocks = 40;
    const auto input = makeSibilantSignal<double> (2, 512 * blocks, rate);

    // Each record is the full parameter set after a batch of changes, keyed by block index, so
    // engineReference applies it before the same 512-sample chunk.
    std::map<int, EngineParameters> records;
    auto output = input;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        if (const auto change = changes.find (b); change != changes.end())
        {
            for (const auto& [id, value] : change->second)
                setParameter (processor, id, value);
            // The processor must hand exactly these parameters to its engine before block b.
            records[b] = processor.makeEngineParameters();
        }
        juce::AudioBuffer<double> block (output.getArrayOfWritePointers(), 2, b * 512, 512);
        processor.processBlock (block, midi);
    }

    // Bit-identical output shows each change took effect exactly at its block, including hq at
    // block 24 and the listen settings at 32.
    EXPECT_EQ (maxDifference (output, engineReference (records, input, rate, 512)), 0.0);
}

TEST (BlockProcessing, SwitchingHqRestartsTheDryDelayFromTheNextBlock)
{
    ScopedTemporaryHome home;
    DorlaProcessor processor;
    setParameter (processor, "bypass", 1.0f);
    test::prepare (processor, rate, 256);

    // Fully bypassed, so the output is the dry delay line itself. Each
    // switch empties the line: silence for the new delay, then the input
    // that late. The host hears of the latency only later.
    const struct
    {
        // Each segment: the block at which hq is set, and the dry delay expected from that block
        // on.
        int fromBlock;
        bool hq;
        int delay;
    } segments[] = { { 0, false, 35 }, { 4, true, 35 + 144 }, { 8, false, 35 }, { 10, true, 35 + 144 } };
    const int blocks = 14;
    const auto input = makeSibilantSignal<double> (2, 256 * blocks, rate);
    auto output = input;

    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (const auto& s : segments)
            if (s.fromBlock == b)
                setParameter (processor, "hq", s.hq ? 1.0f : 0.0f);
        juce::AudioBuffer<double> block (output.getArrayOfWritePointers(), 2, b * 256, 256);
        processor.processBlock (block, midi);
    }
    EXPECT_EQ (processor.getLatencySamples(), 35) << "no update has run";

    for (size_t k = 0; k < std::size (segments); ++k)
    {
        const int start = segments[k].fromBlock * 256;
        // Segments span samples 0–1024, 1024–2048, 2048–2560 and 2560–3584; the third is only two
        // blocks long.
        const int end = k + 1 < std::size (segments) ? segments[k + 1].fromBlock * 256 : output.getNumSamples();
        const int d = segments[k].delay;
        for (int c = 0; c < 2; ++c)
            for (int i = start; i < end; ++i)
            {
                // In segment 1 (start 1024, delay 179) samples 1024 to 1202 must be silent and
                // from 1203 on equal the input 179 samples earlier.
                if (i < start + d)
                    ASSERT_EQ (output.getSample (c, i), 0.0) << "segment " << k << " sample " << i;
                else
                    ASSERT_NEAR (output.getSample (c, i), input.getSample (c, i - d), 1e-15)
                        << "segment " << k << " sample " << i;
            }
    }
}

TEST (BlockProcessing, MeterFollowsTheCrossfadeNotTheSwitch)
{
    ScopedTemporaryHome home;
    DorlaProcessor processor;
    setParameter (processor, "reduction", 20.0f);
    test::prepare (processor, rate, 240);

    // Steady loud hiss: every block of it is reduced.
    juce::AudioBuffer<float> hiss (2, 240);
    // A fixed seed makes the noise and the test repeatable; each sample is half the difference of
    // two uniform values, so within ±0.5.
    juce::Random random (11);
    juce::MidiBuffer midi;
    // Fills the block with fresh noise, processes it and takes the meter's value while resetting
    // it, so each call reports that block alone.
    auto nextBlockReduction = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 240; ++i)
                hiss.setSample (c, i, 0.5f * (random.nextFloat() - random.nextFloat()));
        processor.processBlock (hiss, midi);
        return processor.peakGainReduction.exchange (0.0f);
    };
    for (int b = 0; b < 40; ++b)
        ASSERT_LT (nextBlockReduction(), 0.0f) << "settling, block " << b;

    // A block is metered unless the mix stands fully dry at its end; the
    // fade takes 960 samples, four of these blocks.
    setParameter (processor, "bypass", 1.0f);
    // The mix is not fully dry at the end of the first 240-sample block of the fade, so that block
    // is metered.
    EXPECT_LT (nextBlockReduction(), 0.0f) << "the first block of the fade to dry";
    for (int b = 0; b < 3; ++b)
        nextBlockReduction();
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ (nextBlockReduction(), 0.0f) << "fully bypassed, block " << b;

    setParameter (processor, "bypass", 0.0f);
    // Turning bypass off starts the fade back, so the very next block is metered again.
    EXPECT_LT (nextBlockReduction(), 0.0f) << "the first block of the fade back";
}
