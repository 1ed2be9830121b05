#pragma once

// Helpers shared by the editor and faceplate tests: synthetic mouse events,
// a recorder of the host gestures a processor sends, and a recorder of the
// repaint requests a component makes.

#include "processor/DorlaProcessor.h"
#include "processor/DorlaSettings.h"
#include "ui/DorlaFace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace juce
{
// The shared code is built without modal loops, so the message manager's
// runDispatchLoopUntil is not there; this is the step it is made of.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace dorla::test
{

/** Runs the message loop (timers, asynchronous updates) until done() holds or
    the time is up; returns done(). */
inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!done() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return done();
}

/** A mouse event at a point of the component, in its own coordinates. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, float x, float y, juce::ModifierKeys mods = {},
                                      int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, { x, y }, now, clicks,
                             false);
}

inline const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };

/** Every begin, value and end the processor reports to its host, as text:
    "begin reduction", "set reduction 0.525", "end reduction". */
class GestureLog : public juce::AudioProcessorListener
{
public:
    explicit GestureLog (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~GestureLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ("set " + idOf (index) + " " + juce::String (value, 4).toStdString());
        values.push_back (value);
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + idOf (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + idOf (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** The events with the values left out: "begin x", "set x", "end x". */
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> result;
        for (const auto& e : events)
            result.push_back (e.rfind ("set ", 0) == 0 ? e.substr (0, e.find (' ', 4)) : e);
        return result;
    }

    void clear()
    {
        events.clear();
        values.clear();
    }

    std::vector<std::string> events;
    std::vector<float> values;

private:
    std::string idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return p->getParameterID().toStdString();
        return "?";
    }

    juce::AudioProcessor& processor;
};

/** Takes the place of a component's cached image to see every area the
    component asks to have repainted (clipped to its bounds, in its own
    coordinates). The component must be visible for repaints to arrive. */
class RepaintLog : public juce::CachedComponentImage
{
public:
    explicit RepaintLog (std::vector<juce::Rectangle<int>>& target)
        : areas (target)
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back ({ 0, 0, -1, -1 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

private:
    std::vector<juce::Rectangle<int>>& areas;
};

/** A processor with no settings file behind it, so it starts at scale 1. */
inline std::unique_ptr<DorlaProcessor> freshProcessor()
{
    getSettingsFile().deleteFile();
    return std::make_unique<DorlaProcessor>();
}

/** Sets a parameter as a host would, through its normalised value. */
inline void setParameter (DorlaProcessor& processor, const char* id, float plainValue)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

inline float plainValue (DorlaProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** A processor and a face on it, outside any window. The face's own timer is
    stopped (no message loop runs here anyway): each tick is a direct call,
    so a test counts ticks exactly. */
class FaceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = freshProcessor();
        face = makeFace();
    }

    void TearDown() override
    {
        face.reset();
        processor.reset();
    }

    std::unique_ptr<DorlaFace> makeFace()
    {
        auto newFace = std::make_unique<DorlaFace> (*processor);
        newFace->stopTimer();
        return newFace;
    }

    /** Stores a parameter's value as the processor holds it, unchecked. */
    void setRaw (const char* id, float value) { processor->parameters.getRawParameterValue (id)->store (value); }

    /** One tick after the audio thread reported a gain reduction (0 for none). */
    void tick (float reductionDb = 0.0f)
    {
        processor->peakGainReduction = reductionDb;
        face->timerCallback();
    }

    std::unique_ptr<DorlaProcessor> processor;
    std::unique_ptr<DorlaFace> face;
};

} // namespace dorla::test
