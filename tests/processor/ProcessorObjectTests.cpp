/*
 * Exercises the processor as a host sees it: its defaults, which bus layouts it accepts, its
 * latency in normal and HQ modes, and how latency changes reach the host. A change made on the
 * test thread is reported through one asynchronous update, which handleUpdateNowIfNeeded runs at
 * once. A change made on another thread posts nothing and is reported by a timer, which
 * pumpMessagesUntil waits for. The remaining tests cover which parameter id triggers an update,
 * how listen settings map to the engine record's listenOutput, the other record fields and the
 * factory function.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace juce
{
// The shared code is built without modal loops, so the message manager's
// runDispatchLoopUntil is not there; this is the step it is made of.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace dorla;
using dorla::test::ScopedTemporaryHome;

namespace
{
/** Runs the message loop (timers, asynchronous updates) until done() holds or
    the time is up; returns done(). */
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    // The deadline is in the unsigned 32-bit millisecond counter. The default 5000 ms bounds a
    // wait that never succeeds.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    // done() is checked once more, so the result reflects the final state even when time ran out.
    return done();
}

/** Counts the latency notices the processor gives its host. */
struct LatencyNoticeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only latency changes are counted; other change notices from the processor are ignored.
        if (details.latencyChanged)
            ++notices;
    }
    int notices = 0;
};

class ProcessorTest : public ::testing::Test
{
protected:
    // Set before processor is built and removed after it is destroyed, for the same reason as in
    // the parameter tests.
    ScopedTemporaryHome home;
    DorlaProcessor processor;
};
} // namespace

TEST_F (ProcessorTest, FreshProcessorAnswersAsAHostExpects)
{
    EXPECT_EQ (processor.getName(), "dorla");
    EXPECT_EQ (processor.peakGainReduction.load(), 0.0f);
    EXPECT_FALSE (processor.autoListen.load());
    EXPECT_FALSE (processor.editorOpen.load());
    EXPECT_EQ (processor.uiScale.load(), 1.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getLatencySamples(), 0);

    ASSERT_NE (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));

    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST_F (ProcessorTest, AcceptsOnlyMatchingMonoOrStereoMainBuses)
{
    using Set = juce::AudioChannelSet;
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
        { Set::disabled(), Set::stereo(), false, "disabled input" },
        { Set::disabled(), Set::disabled(), false, "both disabled" },
        { Set::create5point1(), Set::create5point1(), false, "5.1" },
        { Set::discreteChannels (1), Set::discreteChannels (1), false, "one discrete channel" },
    };
    // Each case is a fresh layout with one main input and one output bus, so only the matched mono
    // and stereo pairs pass.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.label;
    }

    // A layout with no buses at all is refused.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses));
}

TEST_F (ProcessorTest, LatencyIsHalfTheFilterPlusTheLookaheadInHq)
{
    // Before any preparation the engine's construction values apply.
    EXPECT_EQ (processor.computeLatencySamples(), 35);
    test::setParameter (processor, "hq", 1.0f);
    EXPECT_EQ (processor.computeLatencySamples(), 35 + 96);
    // Runs the pending asynchronous update now, so the reported latency catches up with the
    // computed one.
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.getLatencySamples(), 35 + 96);

    test::prepare (processor, 48000.0, 512);
    // Preparing updates the reported latency by itself, without a separate update.
    EXPECT_EQ (processor.getLatencySamples(), 35 + 144);
    test::setParameter (processor, "hq", 0.0f);
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.getLatencySamples(), 35);

    test::prepare (processor, 44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 32);
}

TEST_F (ProcessorTest, HqChangesReachTheHostOnlyThroughOneAsynchronousUpdate)
{
    test::prepare (processor, 48000.0, 512);
    LatencyNoticeCounter counter;
    processor.addListener (&counter);

    test::setParameter (processor, "hq", 1.0f);
    // A change on this thread posts an update, but the reported latency stays at 35 until that
    // update runs.
    EXPECT_TRUE (processor.isUpdatePending());
    EXPECT_EQ (processor.getLatencySamples(), 35) << "not reported synchronously";
    test::setParameter (processor, "hq", 0.0f);
    test::setParameter (processor, "hq", 1.0f);
    // Three changes before the update collapse into one report and one notice.
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.getLatencySamples(), 179);
    EXPECT_EQ (counter.notices, 1);

    // On and off again before the update: the host hears nothing.
    test::setParameter (processor, "hq", 0.0f);
    test::setParameter (processor, "hq", 1.0f);
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.getLatencySamples(), 179);
    EXPECT_EQ (counter.notices, 1);

    processor.removeListener (&counter);
}

TEST_F (ProcessorTest, HqChangesOffTheMessageThreadReachTheHostThroughTheTimer)
{
    test::prepare (processor, 48000.0, 512);
    LatencyNoticeCounter counter;
    processor.addListener (&counter);

    // As a host's audio thread would: several changes, ending on. Posting an
    // update there could lock and allocate, so none may be posted.
    bool postedOnThatThread = false;
    // The parameter is changed from a thread other than the one running the test and the message
    // queue.
    std::thread audio (
        [&]
        {
            for (const float value : { 1.0f, 0.0f, 1.0f })
            {
                test::setParameter (processor, "hq", value);
                // Checked after each change, so a post made and then cleared on that thread would
                // still be caught.
                postedOnThatThread = postedOnThatThread || processor.isUpdatePending();
            }
        });
    audio.join();

    EXPECT_FALSE (postedOnThatThread);
    EXPECT_FALSE (processor.isUpdatePending());
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.getLatencySamples(), 35) << "not reported on the changing thread";
    // computeLatencySamples already uses the new HQ value, while the host's reported figure waits
    // for the timer.
    EXPECT_EQ (processor.computeLatencySamples(), 179) << "the audio path follows at once";

    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.getLatencySamples() == 179; }))
        << "the message thread's timer reports it";
    // Three changes on the other thread still produce one notice.
    EXPECT_EQ (counter.notices, 1);

    processor.removeListener (&counter);
}

TEST_F (ProcessorTest, OnlyTheHqIdTriggersALatencyUpdate)
{
    test::prepare (processor, 48000.0, 512);
    // Ids are matched exactly, so "HQ", other ids and the empty string must not post an update.
    for (const char* id : { "HQ", "bypass", "reduction", "" })
    {
        // parameterChanged is called directly, as the value tree's listener would be.
        processor.parameterChanged (id, 1.0f);
        EXPECT_FALSE (processor.isUpdatePending()) << id;
    }
    processor.parameterChanged ("hq", 1.0f);
    EXPECT_TRUE (processor.isUpdatePending());
}

TEST_F (ProcessorTest, ListenOutputFollowsModeTypeAndAutoListen)
{
    const struct
    {
        int mode, type;
        bool autoListen;
        int expected;
    } cases[] = {
        { 1, 1, false, 1 }, { 1, 0, false, 2 }, { 1, 1, true, 1 },  { 1, 0, true, 2 },
        { 0, 1, false, 0 }, { 0, 0, false, 0 }, { 0, 1, true, 1 },  { 0, 0, true, 2 },
        { 2, 1, true, 0 },  { 2, 0, true, 0 },  { 2, 1, false, 0 },
    };
    for (const auto& c : cases)
    {
        test::setParameter (processor, "listenMode", static_cast<float> (c.mode));
        test::setParameter (processor, "listenType", static_cast<float> (c.type));
        processor.autoListen = c.autoListen;
        EXPECT_EQ (processor.makeEngineParameters().listenOutput, c.expected)
            << "mode " << c.mode << " type " << c.type << " auto " << c.autoListen;
    }
}

TEST_F (ProcessorTest, EngineRecordCarriesTheParameterValues)
{
    test::setParameter (processor, "reduction", 7.5f);
    test::setParameter (processor, "freq", 0.25f);
    test::setParameter (processor, "wet", 3.0f);
    test::setParameter (processor, "split", 1.0f);
    test::setParameter (processor, "response", 2.0f);
    test::setParameter (processor, "speed", 4.0f);
    test::setParameter (processor, "hq", 1.0f);

    const auto record = processor.makeEngineParameters();
    // Exact comparisons hold because 7.5, 3.0 and the choice indices are exactly representable.
    EXPECT_EQ (record.reductionDb, 7.5);
    // The record carries the stored value, which has been snapped to the 0.0001 step, so 0.25 is
    // met only within 1e-6.
    EXPECT_EQ (record.frequency, static_cast<double> (test::rawValue (processor, "freq")));
    EXPECT_NEAR (record.frequency, 0.25, 1e-6);
    EXPECT_EQ (record.dryWet, 3.0);
    EXPECT_TRUE (record.bandSplit);
    // listenMode keeps its default, 2, so listenOutput is 0.
    EXPECT_EQ (record.listenOutput, 0);
    EXPECT_EQ (record.response, 2);
    EXPECT_EQ (record.speed, 4);
    // These fields come from no parameter, so they hold the same values whatever was set above.
    EXPECT_FALSE (record.dryMinusWetListen);
    EXPECT_EQ (record.outputGainDb, 0.0);
    EXPECT_TRUE (record.highQuality);

    // The defaults: freq 0.4672, not the record's own 0.6566.
    DorlaProcessor fresh;
    // A fresh processor is built here because processor's freq was changed above.
    EXPECT_NEAR (fresh.makeEngineParameters().frequency, 0.4672, 1e-6);
}

TEST_F (ProcessorTest, FactoryHookMakesADorlaProcessor)
{
    // The caller owns the processor createPluginFilter returns, and unique_ptr deletes it.
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    EXPECT_NE (dynamic_cast<DorlaProcessor*> (made.get()), nullptr);
}
