// Hit regions and the mouse gestures of the faceplate: what each press, drag,
// reset and wheel step does to the parameters, and the host gestures
// (begin, value, end) they produce, in order.

#include "UiTestSupport.h"

#include "ui/FaceControls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dorla::test
{
namespace
{

using Events = std::vector<std::string>;

// index selects a segment within a multi-choice control. parameterId is null when nothing is hit.
struct HitCase
{
    const char* label;
    float x, y;
    HitKind kind;
    const char* id;
    int index;
};

// From these cases: the fader spans 100.8 to 159.6 across and 132.2 to 362.8 down, the frequency
// knob's radius is 96, and the dry/wet radius falls between 60.79 and 60.81.
TEST (FindControlAt, EdgesOfEveryRegion)
{
    // Left and top edges are inside, right and bottom edges outside; a circle's
    // rim is outside. Points straddling an edge sit 0.01 units either side.
    const HitCase cases[] = {
        { "bypass top-left corner", 720.8f, 52.6f, HitKind::bypassButton, "bypass", 0 },
        { "bypass right edge", 776.6f, 60.0f, HitKind::none, nullptr, 0 },
        { "bypass just inside right", 776.59f, 60.0f, HitKind::bypassButton, "bypass", 0 },
        { "bypass bottom edge", 750.0f, 74.0f, HitKind::none, nullptr, 0 },
        { "bypass left of left edge", 720.79f, 60.0f, HitKind::none, nullptr, 0 },
        { "fader top-left corner", 100.8f, 132.2f, HitKind::reductionSlider, "reduction", 0 },
        { "fader right edge", 159.6f, 200.0f, HitKind::none, nullptr, 0 },
        { "fader bottom edge", 130.0f, 362.8f, HitKind::none, nullptr, 0 },
        { "fader just inside bottom-right", 159.59f, 362.79f, HitKind::reductionSlider, "reduction", 0 },
        { "frequency centre", 424.48f, 247.24f, HitKind::frequencyKnob, "freq", 0 },
        { "frequency 95.99 above centre", 424.48f, 247.24f - 95.99f, HitKind::frequencyKnob, "freq", 0 },
        // 247.24 - 96 is exact in float, so this point lies on the rim.
        { "frequency rim", 424.48f, 247.24f - 96.0f, HitKind::none, nullptr, 0 },
        { "dry/wet just inside rim", 697.82f + 60.79f, 195.6f, HitKind::dryWetKnob, "wet", 0 },
        { "dry/wet just outside rim", 697.82f + 60.81f, 195.6f, HitKind::none, nullptr, 0 },
        { "listen auto left edge", 618.2f, 332.0f, HitKind::button, "listenMode", 0 },
        { "listen auto right edge", 671.2f, 340.0f, HitKind::none, nullptr, 0 },
        { "listen on", 700.0f, 340.0f, HitKind::button, "listenMode", 1 },
        { "listen off bottom edge", 750.0f, 361.0f, HitKind::none, nullptr, 0 },
        { "listen type filter", 720.0f, 390.0f, HitKind::button, "listenType", 1 },
        { "response O (leftmost)", 60.0f, 470.0f, HitKind::button, "response", 0 },
        { "response X (rightmost)", 150.0f, 470.0f, HitKind::button, "response", 2 },
        { "speed -6", 430.0f, 470.0f, HitKind::button, "speed", 4 },
        { "speed gap between 0 and -3", 365.0f, 470.0f, HitKind::none, nullptr, 0 },
        { "band split", 550.0f, 470.0f, HitKind::button, "split", 0 },
        { "hq", 750.0f, 470.0f, HitKind::button, "hq", 0 },
        { "empty panel", 10.0f, 10.0f, HitKind::none, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto hit = findControlAt (c.x, c.y);
        EXPECT_EQ (hit.kind, c.kind);
        EXPECT_EQ (hit.index, c.index);
        // A miss must report a null id, not an empty string.
        if (c.id == nullptr)
            EXPECT_EQ (hit.parameterId, nullptr);
        else
            EXPECT_STREQ (hit.parameterId, c.id);
    }
}

// Each test gets a GestureLog on the processor. TearDown destroys the face before the log, so
// gesture ends emitted while the face is destroyed are still recorded.
class FaceMouse : public FaceFixture
{
protected:
    void SetUp() override
    {
        FaceFixture::SetUp();
        log = std::make_unique<GestureLog> (*processor);
    }

    void TearDown() override
    {
        face.reset();
        log.reset();
        FaceFixture::TearDown();
    }

    // Each helper builds an event at face coordinates and calls the face's handler directly.
    // doubleClick passes a click count of 2.
    void press (float x, float y, juce::ModifierKeys mods = {}) { face->mouseDown (mouseEventAt (*face, x, y, mods)); }
    void dragTo (float x, float y, juce::ModifierKeys mods = {}) { face->mouseDrag (mouseEventAt (*face, x, y, mods)); }
    void release (float x, float y) { face->mouseUp (mouseEventAt (*face, x, y)); }
    void doubleClick (float x, float y) { face->mouseDoubleClick (mouseEventAt (*face, x, y, {}, 2)); }
    void click (float x, float y)
    {
        press (x, y);
        release (x, y);
    }
    void wheel (float x, float y, float deltaY, bool reversed = false, juce::ModifierKeys mods = {})
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        details.isReversed = reversed;
        face->mouseWheelMove (mouseEventAt (*face, x, y, mods), details);
    }

    // Returns the normalised 0 to 1 value, whereas plainValue returns parameter units.
    float normalised (const char* id) { return processor->parameters.getParameter (id)->getValue(); }

    std::unique_ptr<GestureLog> log;
};

// Points inside each control.
constexpr float faderX = 130.0f, faderY = 300.0f;
constexpr float freqX = 424.0f, freqY = 250.0f;
constexpr float wetX = 698.0f, wetY = 196.0f;

struct DragCase
{
    const char* label;
    float x, y;
    const char* id;
    float startValue;             // plain value before the press
    std::vector<float> pointerYs; // successive drag positions
    bool fine;
    float expected; // plain value after the last drag
};

TEST_F (FaceMouse, DragsMoveFaderAndKnobsVertically)
{
    // The fader moves 20 dB per 190.4 units, and its value follows the pointer from the press
    // point, clamped at each step. 50 down from 10 dB gives 10 - 5.252 = 4.748, snapped to 4.75.
    // Past the top and 10 back gives 20 - 1.05 = 18.95. Shift moves a fifth as far, so 10.504
    // becomes 2.1. The frequency knob spans its range in 260 units, so one unit back from the top
    // gives 1 - 1/260 = 0.9962.
    const DragCase cases[] = {
        // 100 units up at 20/190.4 dB per unit: 10.504 dB, snapped to the 0.01 dB step.
        { "fader 100 up", faderX, faderY, "reduction", 0.0f, { faderY - 100.0f }, false, 10.5f },
        { "fader 100 up, fine", faderX, faderY, "reduction", 0.0f, { faderY - 100.0f }, true, 2.1f },
        { "fader down from 10 dB", faderX, faderY, "reduction", 10.0f, { faderY + 50.0f }, false, 4.75f },
        // Past the top, then 10 units back: the value follows at once.
        { "fader past the top and back",
          faderX,
          faderY,
          "reduction",
          0.0f,
          { faderY - 300.0f, faderY - 290.0f },
          false,
          18.95f },
        { "fader below the bottom stays at 0", faderX, faderY, "reduction", 5.0f, { faderY + 200.0f }, false, 0.0f },
        { "frequency 260 up spans the range", freqX, freqY, "freq", 0.0f, { freqY - 260.0f }, false, 1.0f },
        { "frequency past the top, one unit back",
          freqX,
          freqY,
          "freq",
          0.0f,
          { freqY - 400.0f, freqY - 399.0f },
          false,
          0.9962f },
        { "dry/wet 130 up is half the range", wetX, wetY, "wet", 0.0f, { wetY - 130.0f }, false, 5.0f },
        { "dry/wet 130 up, fine", wetX, wetY, "wet", 0.0f, { wetY - 130.0f }, true, 1.0f },
        { "sideways movement does nothing", wetX, wetY, "wet", 3.0f, { wetY }, false, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setParameter (*processor, c.id, c.startValue);
        log->clear();

        press (c.x, c.y, c.fine ? shift : juce::ModifierKeys());
        for (float y : c.pointerYs)
            dragTo (c.x + 37.0f, y, c.fine ? shift : juce::ModifierKeys());
        release (c.x, c.pointerYs.back());

        EXPECT_NEAR (plainValue (*processor, c.id), c.expected, 1.0e-4f);

        // One gesture around every value the drag sent.
        ASSERT_GE (log->events.size(), 3u);
        EXPECT_EQ (log->events.front(), "begin " + std::string (c.id));
        EXPECT_EQ (log->events.back(), "end " + std::string (c.id));
        // Every entry between the begin and the end must be a set on the same parameter.
        for (size_t i = 1; i + 1 < log->events.size(); ++i)
            EXPECT_EQ (log->kinds()[i], "set " + std::string (c.id));
    }
}

TEST_F (FaceMouse, DragOnAButtonOrNothingDoesNothing)
{
    for (auto [x, y] : { std::pair { 700.0f, 340.0f }, std::pair { 10.0f, 10.0f } })
    {
        // The press itself hits the listen-on button and logs a gesture. Clearing the log after it
        // leaves only the drag and release to check.
        press (x, y);
        log->clear();
        dragTo (x, y - 100.0f);
        release (x, y - 100.0f);
        EXPECT_TRUE (log->events.empty());
    }
}

TEST_F (FaceMouse, AltPressResetsWithOneGestureAndOpensNone)
{
    setParameter (*processor, "reduction", 12.0f);
    log->clear();

    // The alt-press resets the fader to 0 in a single gesture of its own.
    press (faderX, faderY, alt);
    EXPECT_EQ (log->kinds(), (Events { "begin reduction", "set reduction", "end reduction" }));
    EXPECT_FLOAT_EQ (plainValue (*processor, "reduction"), 0.0f);

    log->clear();
    // No drag was opened by the alt-press, so moving and releasing send nothing.
    dragTo (faderX, faderY - 100.0f, alt);
    release (faderX, faderY - 100.0f);
    EXPECT_TRUE (log->events.empty());
}

TEST_F (FaceMouse, DoubleClickResetsKnobsAndFaderOnly)
{
    setParameter (*processor, "wet", 3.0f);
    setParameter (*processor, "freq", 0.9f);
    setParameter (*processor, "reduction", 7.0f);

    doubleClick (wetX, wetY);
    doubleClick (freqX, freqY);
    doubleClick (faderX, faderY);

    // After the double-clicks, dry/wet is 10, frequency is 0.4672 and reduction is 0.
    EXPECT_FLOAT_EQ (plainValue (*processor, "wet"), 10.0f);
    EXPECT_NEAR (plainValue (*processor, "freq"), 0.4672f, 1.0e-6f);
    EXPECT_FLOAT_EQ (plainValue (*processor, "reduction"), 0.0f);

    log->clear();
    // A switch and the empty panel ignore a double-click.
    doubleClick (550.0f, 470.0f); // Band Split
    doubleClick (10.0f, 10.0f);
    EXPECT_TRUE (log->events.empty());
}

TEST_F (FaceMouse, DoubleClickOnSwitchTogglesOncePerPressSoTwiceInAll)
{
    // The framework delivers press, release, press, release, double-click.
    for (int clicks : { 1, 2 })
    {
        face->mouseDown (mouseEventAt (*face, 550.0f, 470.0f, {}, clicks));
        face->mouseUp (mouseEventAt (*face, 550.0f, 470.0f, {}, clicks));
    }
    doubleClick (550.0f, 470.0f);

    // The two presses toggle split on and then off, and the double-click adds no third toggle.
    EXPECT_FLOAT_EQ (plainValue (*processor, "split"), 0.0f);
    EXPECT_EQ (log->kinds(),
               (Events { "begin split", "set split", "end split", "begin split", "set split", "end split" }));
}

TEST_F (FaceMouse, ResetDuringAnOpenDragStaysInsideItsGesture)
{
    setParameter (*processor, "reduction", 8.0f);
    log->clear();

    press (faderX, faderY);
    doubleClick (faderX, faderY); // arrives while the drag gesture is open
    EXPECT_FLOAT_EQ (plainValue (*processor, "reduction"), 0.0f);

    // The drag goes on from the default: 100 units up gives 10.5 dB, not 18.5.
    dragTo (faderX, faderY - 100.0f);
    EXPECT_NEAR (plainValue (*processor, "reduction"), 10.5f, 1.0e-4f);
    release (faderX, faderY - 100.0f);

    // The reset's value sits inside the drag's single begin and end.
    EXPECT_EQ (log->kinds(), (Events { "begin reduction", "set reduction", "set reduction", "end reduction" }));
}

TEST_F (FaceMouse, WheelStepsTheNormalisedValue)
{
    struct WheelCase
    {
        const char* label;
        float x, y;
        const char* id;
        float startNormalised;
        float deltaY;
        bool reversed;
        bool fine;
        float expectedNormalised;
    };
    // A deltaY of 1 moves 0.08 of the normalised range, or 0.02 with shift, and isReversed flips
    // the sign: from 0.5 that gives 0.58, 0.52 or 0.42. Results are clamped to 0 to 1, so 0.98 +
    // 0.08 gives 1.
    const WheelCase cases[] = {
        { "dry/wet up", wetX, wetY, "wet", 0.5f, 1.0f, false, false, 0.58f },
        { "dry/wet up, fine", wetX, wetY, "wet", 0.5f, 1.0f, false, true, 0.52f },
        { "dry/wet reversed", wetX, wetY, "wet", 0.5f, 1.0f, true, false, 0.42f },
        { "dry/wet clamped at the top", wetX, wetY, "wet", 0.98f, 1.0f, false, false, 1.0f },
        { "frequency clamped at the bottom", freqX, freqY, "freq", 0.05f, -1.0f, false, false, 0.0f },
        // 0.08 of the fader's range is 1.6 dB.
        { "fader up", faderX, faderY, "reduction", 0.0f, 1.0f, false, false, 0.08f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Sets the normalised value directly, bypassing plain units.
        processor->parameters.getParameter (c.id)->setValueNotifyingHost (c.startNormalised);
        log->clear();

        wheel (c.x, c.y, c.deltaY, c.reversed, c.fine ? shift : juce::ModifierKeys());

        EXPECT_NEAR (normalised (c.id), c.expectedNormalised, 1.0e-4f);
        EXPECT_EQ (log->kinds(), (Events { "begin " + std::string (c.id), "set " + std::string (c.id),
                                           "end " + std::string (c.id) }));
    }

    log->clear();
    wheel (700.0f, 340.0f, 1.0f); // a button
    wheel (10.0f, 10.0f, 1.0f);   // nothing
    EXPECT_TRUE (log->events.empty());
}

TEST_F (FaceMouse, ButtonsSelectByPositionAndSwitchesToggle)
{
    struct ClickCase
    {
        const char* label;
        float x, y;
        const char* id;
        float expected; // plain value: choice index, or 0/1
    };
    // Cases run in order on one processor, so each switch's pair turns it on and then off. A
    // choice button sets its index even when it is already selected, so the second AUTO click
    // still logs a full gesture.
    const ClickCase cases[] = {
        { "listen AUTO", 640.0f, 345.0f, "listenMode", 0.0f },
        { "listen AUTO again sets it again", 640.0f, 345.0f, "listenMode", 0.0f },
        { "listen OFF", 750.0f, 345.0f, "listenMode", 2.0f },
        { "listen type FILTER", 720.0f, 390.0f, "listenType", 1.0f },
        { "response O is choice X (index 0)", 60.0f, 470.0f, "response", 0.0f },
        { "response X is choice D (index 2)", 150.0f, 470.0f, "response", 2.0f },
        { "speed -3", 380.0f, 470.0f, "speed", 3.0f },
        { "band split on", 550.0f, 470.0f, "split", 1.0f },
        { "band split off", 550.0f, 470.0f, "split", 0.0f },
        { "hq on", 750.0f, 470.0f, "hq", 1.0f },
        { "bypass on", 740.0f, 60.0f, "bypass", 1.0f },
        { "bypass off", 740.0f, 60.0f, "bypass", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        log->clear();
        click (c.x, c.y);
        EXPECT_FLOAT_EQ (plainValue (*processor, c.id), c.expected);
        // The whole gesture happens in the press; the release adds nothing.
        EXPECT_EQ (log->kinds(), (Events { "begin " + std::string (c.id), "set " + std::string (c.id),
                                           "end " + std::string (c.id) }));
    }
}

TEST_F (FaceMouse, APressWhileAGestureIsOpenEndsItFirst)
{
    press (faderX, faderY);
    dragTo (faderX, faderY - 10.0f);
    press (wetX, wetY); // the release of the fader drag never came

    // The open fader gesture is closed before the dry/wet gesture begins.
    EXPECT_EQ (log->kinds(), (Events { "begin reduction", "set reduction", "end reduction", "begin wet" }));

    release (wetX, wetY);
    EXPECT_EQ (log->events.back(), "end wet");
}

TEST_F (FaceMouse, AutoListenFollowsThePressOnTheFrequencyKnob)
{
    auto& flag = processor->autoListen;

    // autoListen is raised only by a plain press on the frequency knob and stays up through the
    // drag.
    press (freqX, freqY);
    EXPECT_TRUE (flag.load());
    dragTo (freqX, freqY - 20.0f);
    EXPECT_TRUE (flag.load());
    release (freqX, freqY - 20.0f);
    EXPECT_FALSE (flag.load());

    // Other controls never raise it.
    press (wetX, wetY);
    EXPECT_FALSE (flag.load());
    release (wetX, wetY);

    // Alt-press resets the knob and leaves the flag as it was, either way.
    press (freqX, freqY, alt);
    EXPECT_FALSE (flag.load());
    // The flag is set by hand to show that an alt-press does not lower it.
    flag = true;
    press (freqX, freqY, alt);
    EXPECT_TRUE (flag.load());

    // Every release lowers it, even after a press on nothing.
    press (10.0f, 10.0f);
    release (10.0f, 10.0f);
    EXPECT_FALSE (flag.load());
}

TEST_F (FaceMouse, DestroyingTheFaceMidDragEndsTheGestureAndLowersAutoListen)
{
    press (freqX, freqY);
    dragTo (freqX, freqY - 30.0f);
    ASSERT_TRUE (processor->autoListen.load());

    // Destroying the face mid-drag must close the open gesture and lower autoListen.
    face.reset();

    EXPECT_EQ (log->events.back(), "end freq");
    EXPECT_FALSE (processor->autoListen.load());
}

TEST_F (FaceMouse, CursorShowsWhatTheMouseIsOver)
{
    // Buttons show a pointing hand, and the fader and knobs show an up-down cursor, which matches
    // their vertical drags.
    const std::pair<juce::Point<float>, juce::MouseCursor::StandardCursorType> cases[] = {
        { { 10.0f, 10.0f }, juce::MouseCursor::NormalCursor },
        { { 700.0f, 340.0f }, juce::MouseCursor::PointingHandCursor },
        { { 740.0f, 60.0f }, juce::MouseCursor::PointingHandCursor },
        { { faderX, faderY }, juce::MouseCursor::UpDownResizeCursor },
        { { freqX, freqY }, juce::MouseCursor::UpDownResizeCursor },
        { { wetX, wetY }, juce::MouseCursor::UpDownResizeCursor },
    };

    for (const auto& [point, cursor] : cases)
    {
        face->mouseMove (mouseEventAt (*face, point.x, point.y));
        EXPECT_TRUE (face->getMouseCursor() == cursor) << point.toString();
    }
}

} // namespace
} // namespace dorla::test
