// The built dorla.vst3 driven through the VST3 interfaces themselves, on an
// audio thread of the test's own: no heap allocation may happen inside
// IAudioProcessor::process, whatever the sample size, channel count, block
// size or parameter changes from the host.
#include "CountingAllocator.h"
#include "HostedComponent.h"
#include "ParameterChanges.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace dorla::host;

namespace
{
// With every third block carrying a change, 2400 blocks give 800 changes, which is 80 for each of
// ten parameters.
constexpr double sampleRate = 48000.0;
// Matches the largest entry in assortedSizes; every buffer is allocated at this size.
constexpr int maxBlockSize = 512;
constexpr int blocksPerCase = 2400;
// Output may rightly be silent for the latency and while a changed dry delay
// refills; far longer means processing stopped.
constexpr int longestRightfulSilence = 8192;

Vst3Module& dorlaModule()
{
    // A function-local static, so the module loads once and all tests share it. Without DORLA_VST3
    // the path is empty, and the failure shows in module.error().
    static Vst3Module module (std::getenv ("DORLA_VST3") != nullptr ? std::getenv ("DORLA_VST3") : "");
    return module;
}

/** A hosted dorla, or a test failure saying why not. */
std::unique_ptr<HostedComponent> makeInstance()
{
    auto& module = dorlaModule();
    TUID audioClass;
    if (module.factory() == nullptr || !module.findAudioModuleClass (audioClass))
    {
        // ADD_FAILURE does not end the test, so callers stop it with their own ASSERT on the null
        // result.
        ADD_FAILURE() << "cannot load DORLA_VST3: " << module.error();
        return nullptr;
    }
    auto instance = std::make_unique<HostedComponent> (*module.factory(), audioClass);
    if (!instance->error().empty())
    {
        ADD_FAILURE() << instance->error();
        return nullptr;
    }
    return instance;
}

/** Allocations inside process, by what the block carried. */
struct RunResult
{
    // Also counts the block on which a fault was found, since the loop stops only after it.
    int blocks = 0;
    // A block with an HQ change goes only into withHqChange, never into withChanges as well.
    AllocationCount withoutChanges, withChanges, withHqChange;
    std::string fault; // the first wrong result or output, if any

    std::size_t total() const { return withoutChanges.total() + withChanges.total() + withHqChange.total(); }
};

/** Which normalised value the host sends a parameter on its n-th change.
    Listen alternates between "off" and "auto" (which sounds like "off" while
    no knob is held), so that the output always carries the processed signal. */
double changeValue (const ParameterInfo& info, int n)
{
    // By parity: even n sends 0.0 and odd n sends 1.0.
    if (info.title == "Listen")
        return n % 2 == 0 ? 0.0 : 1.0;
    // Every other parameter cycles 1.0, 0.0, 0.6; for example, n = 4 gives cycle[1], which is 0.0.
    static constexpr double cycle[] = { 1.0, 0.0, 0.6 };
    return cycle[n % 3];
}

/** Runs blocksPerCase blocks through process on the calling thread. */
template <typename Sample> class BlockRunner
{
public:
    // The pointer arrays hold two entries, so channels must be 1 or 2. Each channel gets
    // maxBlockSize samples in and out.
    BlockRunner (HostedComponent& hostedIn, int channelsIn, std::vector<int> blockSizesIn)
        : hosted (hostedIn),
          channels (channelsIn),
          blockSizes (std::move (blockSizesIn)),
          input (static_cast<size_t> (channels), std::vector<Sample> (maxBlockSize)),
          output (static_cast<size_t> (channels), std::vector<Sample> (maxBlockSize))
    {
        for (int c = 0; c < channels; ++c)
        {
            inputPointers[c] = input[static_cast<size_t> (c)].data();
            outputPointers[c] = output[static_cast<size_t> (c)].data();
        }
        setBusPointers (inputBus, inputPointers);
        setBusPointers (outputBus, outputPointers);
        data.processMode = Vst::kRealtime;
        // Has to agree with the buffer field that setBusPointers fills and with the sample size
        // passed to startProcessing.
        data.symbolicSampleSize = sizeof (Sample) == sizeof (double) ? Vst::kSample64 : Vst::kSample32;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        // inputParameterChanges is set afresh for every block in run, but output changes always go
        // to the same object.
        data.outputParameterChanges = &outputChanges;
    }

    RunResult run()
    {
        RunResult result;
        const auto& parameters = hosted.parameters();
        const auto* hq = hosted.parameter ("HQ");
        int silentSamples = 0;
        std::vector<int> changeCounts (parameters.size(), 0);

        // Stops at the first fault, so result.blocks falls short of blocksPerCase when one is
        // found.
        for (int b = 0; b < blocksPerCase && result.fault.empty(); ++b)
        {
            // Block sizes repeat in list order; with the 16 assortedSizes, block 17 uses 17 % 16 =
            // 1, which is a size of 2.
            const int length = blockSizes[static_cast<size_t> (b) % blockSizes.size()];
            fillInput (length);

            // Every third block carries a change of the next parameter in
            // turn; every other such change comes as two points, of which
            // the last one counts.
            inputChanges.clear();
            bool hqChanged = false;
            if (b % 3 == 1 && !parameters.empty())
            {
                // Changes fall on blocks 1, 4, 7 and so on, each taking the next parameter; with
                // ten parameters, block 31 gives 31 / 3 = 10, which is 10 % 10 = 0, the first
                // parameter again.
                const auto index = static_cast<size_t> (b / 3) % parameters.size();
                const auto& info = parameters[index];
                const int n = changeCounts[index]++;
                // On odd n the first point, at offset 0, carries the value for n + 1, and the last
                // sample carries the value for n. For n = 1 on a knob that is 0.6 then 0.0. With a
                // block length of 1, both points sit at offset 0.
                if (n % 2 == 1)
                    inputChanges.add (info.id, 0, changeValue (info, n + 1));
                inputChanges.add (info.id, length - 1, changeValue (info, n));
                hqChanged = hq != nullptr && info.id == hq->id;
            }
            // Emptied before each call so that the plug-in writes into an empty set.
            outputChanges.clear();
            data.numSamples = length;
            // A block without changes passes nullptr rather than an empty set, so both forms of
            // input reach the plug-in.
            data.inputParameterChanges = inputChanges.getParameterCount() > 0 ? &inputChanges : nullptr;

            tresult answer;
            AllocationCount counted;
            {
                // Only process runs while counting; filling, checking and building strings happen
                // outside. The count is read before the counter's destructor runs.
                const ScopedAllocationCounter allocations;
                answer = hosted.processor().process (data);
                counted = allocations.count();
            }

            auto& bucket = hqChanged
                               ? result.withHqChange
                               : (data.inputParameterChanges != nullptr ? result.withChanges : result.withoutChanges);
            bucket.operatorNew += counted.operatorNew;
            bucket.cHeap += counted.cHeap;
            ++result.blocks;

            if (answer != kResultOk)
                result.fault = "process answered " + std::to_string (answer) + " at block " + std::to_string (b);
            else
                checkOutput (length, b, silentSamples, result.fault);
        }
        return result;
    }

private:
    // Picks the 64-bit or 32-bit buffer field from the width of Sample.
    void setBusPointers (Vst::AudioBusBuffers& bus, Sample** pointers)
    {
        bus.numChannels = channels;
        bus.silenceFlags = 0;
        if constexpr (sizeof (Sample) == sizeof (double))
            bus.channelBuffers64 = pointers;
        else
            bus.channelBuffers32 = pointers;
    }

    /** A tone with broadband noise, never silent; the output is set to NaN so
        that samples the plug-in leaves alone show. */
    void fillInput (int length)
    {
        for (int i = 0; i < length; ++i, ++position)
        {
            // A linear congruential step, which wraps modulo 2^32 in unsigned arithmetic.
            noiseState = noiseState * 1664525u + 1013904223u;
            // The top 24 bits scaled by 2^23, minus 1, give a value from −1 up to just under 1.
            const double noise = static_cast<double> (noiseState >> 8) / 8388608.0 - 1.0;
            // position runs on across blocks, so the 220 Hz tone has no phase jump at block edges.
            const double tone = 0.3 * std::sin (2.0 * 3.141592653589793 * 220.0 * position / sampleRate);
            for (int c = 0; c < channels; ++c)
            {
                input[static_cast<size_t> (c)][static_cast<size_t> (i)] =
                    static_cast<Sample> (tone + (c == 0 ? 0.2 : -0.2) * noise);
                // Any output sample that process leaves untouched stays NaN and fails the
                // finiteness check.
                output[static_cast<size_t> (c)][static_cast<size_t> (i)] = std::numeric_limits<Sample>::quiet_NaN();
            }
        }
    }

    void checkOutput (int length, int block, int& silentSamples, std::string& fault) const
    {
        for (int i = 0; i < length; ++i)
        {
            bool sounding = false;
            for (int c = 0; c < channels; ++c)
            {
                const auto sample = output[static_cast<size_t> (c)][static_cast<size_t> (i)];
                // A NaN left over from fillInput or an infinity ends the check at once.
                if (!std::isfinite (sample))
                {
                    fault = "non-finite output in block " + std::to_string (block) + ", channel " + std::to_string (c) +
                            ", sample " + std::to_string (i);
                    return;
                }
                // A frame counts as sounding if any of its channels is above 1e-6 in magnitude.
                sounding = sounding || std::abs (sample) > Sample (1.0e-6);
            }
            // The count runs on across blocks through the reference; 17 silent blocks of 512
            // samples make 8704 frames, which is more than 8192.
            silentSamples = sounding ? 0 : silentSamples + 1;
            if (silentSamples > longestRightfulSilence)
            {
                fault = "output silent for " + std::to_string (silentSamples) + " samples up to block " +
                        std::to_string (block);
                return;
            }
        }
    }

    HostedComponent& hosted;
    const int channels;
    const std::vector<int> blockSizes;
    std::vector<std::vector<Sample>> input, output;
    Sample* inputPointers[2] {};
    Sample* outputPointers[2] {};
    Vst::AudioBusBuffers inputBus {}, outputBus {};
    Vst::ProcessData data;
    ParameterChanges inputChanges, outputChanges;
    long position = 0;
    // A fixed seed, so every case and every run feeds the plug-in the same input.
    unsigned noiseState = 12345u;
};

struct ProcessCase
{
    const char* label;
    bool doublePrecision;
    int channels;
    std::vector<int> blockSizes;
};

// Covers 1, 512, powers of two and their neighbours, so sizes that are odd or not a multiple of
// any vector width also occur.
const std::vector<int> assortedSizes { 1, 2, 3, 16, 17, 63, 64, 100, 127, 128, 255, 256, 300, 500, 511, 512 };

const ProcessCase processCases[] = {
    { "32-bit stereo, 512", false, 2, { 512 } },
    { "32-bit stereo, 1", false, 2, { 1 } },
    { "32-bit stereo, 1 to 512", false, 2, assortedSizes },
    { "32-bit mono, 1 to 512", false, 1, assortedSizes },
    { "64-bit stereo, 512", true, 2, { 512 } },
    { "64-bit stereo, 1 to 512", true, 2, assortedSizes },
    { "64-bit mono, 1", true, 1, { 1 } },
    { "64-bit mono, 1 to 512", true, 1, assortedSizes },
};

// gtest calls this to print a case by its label.
void PrintTo (const ProcessCase& c, std::ostream* out) { *out << c.label; }

std::string describe (const AllocationCount& count)
{
    return std::to_string (count.total()) + " (new " + std::to_string (count.operatorNew) + ", C heap " +
           std::to_string (count.cHeap) + ")";
}
} // namespace

TEST (Vst3ProcessAllocations, CounterSeesTheModulesAllocations)
{
    // Zero below means nothing unless the module's own operator new and C
    // heap calls reach the counter: creating an instance makes both.
    auto& module = dorlaModule();
    TUID audioClass;
    ASSERT_NE (module.factory(), nullptr) << module.error();
    ASSERT_TRUE (module.findAudioModuleClass (audioClass));

    void* made = nullptr;
    AllocationCount counted;
    {
        const ScopedAllocationCounter allocations;
        // If this ASSERT fails, the test returns inside the scope and the counter's destructor
        // still runs.
        ASSERT_EQ (module.factory()->createInstance (audioClass, Vst::IComponent_iid, &made), kResultOk);
        counted = allocations.count();
    }
    ASSERT_NE (made, nullptr);
    // Released without initialize, as it was only made to be counted.
    static_cast<Vst::IComponent*> (made)->release();

    std::cout << "[ counter  ] createInstance: " << describe (counted) << std::endl;
    EXPECT_GT (counted.operatorNew, 0u);
    EXPECT_GT (counted.cHeap, 0u);
}

class Vst3ProcessAllocationCase : public ::testing::TestWithParam<ProcessCase>
{
};

TEST_P (Vst3ProcessAllocationCase, ProcessNeverAllocates)
{
    const auto& c = GetParam();
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    // The block schedule's arithmetic, and the later HQ lookup, assume exactly ten parameters with
    // one titled "HQ".
    ASSERT_EQ (instance->parameters().size(), 10u);
    ASSERT_NE (instance->parameter ("HQ"), nullptr);
    ASSERT_EQ (instance->startProcessing (c.doublePrecision ? Vst::kSample64 : Vst::kSample32, c.channels, maxBlockSize,
                                          sampleRate),
               "");

    // A fresh thread per case: the first parameter change on a new audio
    // thread is one of the places that used to allocate.
    RunResult result;
    // The lambda captures by reference; result is read only after join.
    std::thread audio (
        [&]
        {
            if (c.doublePrecision)
                result = BlockRunner<double> (*instance, c.channels, c.blockSizes).run();
            else
                result = BlockRunner<float> (*instance, c.channels, c.blockSizes).run();
        });
    audio.join();

    std::cout << "[ process  ] " << c.label << ": " << result.blocks
              << " blocks; allocations in blocks without changes " << describe (result.withoutChanges)
              << ", with parameter changes " << describe (result.withChanges) << ", with an HQ change "
              << describe (result.withHqChange) << std::endl;
    EXPECT_EQ (result.fault, "");
    EXPECT_EQ (result.blocks, blocksPerCase);
    EXPECT_EQ (result.total(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, Vst3ProcessAllocationCase, ::testing::ValuesIn (processCases),
                          [] (const ::testing::TestParamInfo<ProcessCase>& info)
                          {
                              // Keeps only letters and digits, since gtest names allow no spaces
                              // or punctuation; "32-bit stereo, 1 to 512" becomes
                              // "32bitstereo1to512".
                              std::string name;
                              for (const char* p = info.param.label; *p != 0; ++p)
                                  if (std::isalnum (static_cast<unsigned char> (*p)))
                                      name += *p;
                              return name;
                          });

TEST (Vst3ProcessAllocations, HqFromTheAudioThreadReachesTheHostsLatency)
{
    // The audio thread only notes the change; the plug-in's message thread
    // must still tell the host.
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->startProcessing (Vst::kSample32, 2, maxBlockSize, sampleRate), "");
    // The latency reported before HQ is switched on; the check at the end expects 144 samples
    // more.
    ASSERT_EQ (instance->processor().getLatencySamples(), 35u);
    const int noticesBefore = instance->latencyNotices();

    std::thread audio (
        [&]
        {
            std::vector<float> left (64, 0.1f), right (64, 0.1f);
            float* channels[] { left.data(), right.data() };
            Vst::AudioBusBuffers bus {};
            bus.numChannels = 2;
            bus.channelBuffers32 = channels;
            ParameterChanges changes;
            changes.add (instance->parameter ("HQ")->id, 0, 1.0);
            Vst::ProcessData data;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = 64;
            data.numInputs = data.numOutputs = 1;
            // Input and output share one bus, so the plug-in processes in place.
            data.inputs = data.outputs = &bus;
            data.inputParameterChanges = &changes;
            instance->processor().process (data);
        });
    audio.join();

    // Polls every 5 ms for up to 5 s until both the new latency and a new notice have appeared;
    // the checks after the loop then report whichever did not.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while ((instance->processor().getLatencySamples() != 35u + 144u || instance->latencyNotices() == noticesBefore) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (instance->processor().getLatencySamples(), 35u + 144u);
    EXPECT_GT (instance->latencyNotices(), noticesBefore) << "the host was told through restartComponent";
}
