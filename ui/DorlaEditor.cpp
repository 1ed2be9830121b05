/*
 * Sizes the editor window around the fixed-size face and remembers the user's chosen scale. The
 * constructor picks an opening size from the stored scale, lowered to fit the display under the
 * mouse. resized() maps any window size onto the face through layoutFace() and publishes the
 * resulting scale to the processor. The timer writes that scale to the settings only once resizing
 * pauses, and the destructor flushes a save that is still pending. The constructed flag keeps
 * sizes set during construction from counting as the user's choice.
 */
#include "ui/DorlaEditor.h"

#include "processor/DorlaProcessor.h"
#include "processor/DorlaSettings.h"

#include <algorithm>
#include <cmath>

namespace dorla
{

namespace
{
constexpr float designWidth = (float)DorlaFace::designWidth;
constexpr float designHeight = (float)DorlaFace::designHeight;
// The fit alone never pushes the opening scale below 0.7, but a stored scale already below 0.7 is
// kept as it is.
constexpr float fitFloor = 0.7f;
// Relative tolerance: the two axis scales may differ by up to 1 % of the larger one before the
// face is letterboxed instead of stretched.
constexpr float stretchTolerance = 0.01f;
const juce::Colour backgroundColour { 0xff09070a };

// Falls back to the primary display when the pointer is over no display, and gives nothing when
// there is no display at all.
std::optional<juce::Rectangle<int>> userAreaUnderMouse()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint (juce::Desktop::getMousePosition());

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    if (display == nullptr)
        return std::nullopt;

    return display->userArea;
}
} // namespace

float fitOpeningScale (float scale, std::optional<juce::Rectangle<int>> userArea) noexcept
{
    if (!userArea.has_value() || userArea->getWidth() <= 0 || userArea->getHeight() <= 0)
        return scale;

    // Example: a 1920 by 1040 user area gives 1040 * 0.85 / 536 = 1.649 and 1920 * 0.92 / 832 =
    // 2.123, so the fit is 1.649 and a stored scale of 2.0 opens at 1.649.
    const float fit = std::min ((float)userArea->getHeight() * 0.85f / designHeight,
                                (float)userArea->getWidth() * 0.92f / designWidth);
    // A tiny screen whose fit is 0.5 still allows 0.7, so a stored 1.5 opens at 0.7.
    const float limit = fit > fitFloor ? fit : fitFloor;
    return std::min (limit, scale);
}

juce::Rectangle<int> editorBoundsForScale (float scale) noexcept
{
    // Example: scale 1.5 gives 1248 by 804 pixels.
    return { juce::roundToInt (scale * designWidth), juce::roundToInt (scale * designHeight) };
}

std::optional<FaceLayout> layoutFace (int width, int height) noexcept
{
    if (width <= 0 || height <= 0)
        return std::nullopt;

    const float w = (float)width;
    const float h = (float)height;
    const float sx = w / designWidth;
    const float sy = h / designHeight;
    FaceLayout layout;

    // Example: 1000 by 644 gives sx 1.2019 and sy 1.2015, well within 1 %, so the face is
    // stretched. 1000 by 536 gives sx 1.2019 and sy 1.0, so the face is letterboxed at 1.0 and
    // shifted right by (1000 - 832) / 2 = 84.
    if (std::abs (sx - sy) > stretchTolerance * std::max (sx, sy))
    {
        // Only a host that ignores the constrainer gets here: keep the aspect
        // and centre the face between two bands of background.
        const float s = std::min (sx, sy);
        layout.transform =
            juce::AffineTransform::scale (s).translated ((w - designWidth * s) / 2.0f, (h - designHeight * s) / 2.0f);
        layout.scale = s;
        layout.letterboxed = true;
    }
    else
    {
        // Whole-pixel sizes make the axis scales differ slightly; stretching
        // covers the editor exactly instead of leaving hairline bands.
        layout.transform = juce::AffineTransform::scale (sx, sy);
        // The geometric mean of the two nearly equal axis scales stands for both of them.
        layout.scale = std::sqrt (sx * sy);
    }

    return layout;
}

DorlaEditor::DorlaEditor (DorlaProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      cornerLook (std::make_unique<CornerLook>()),
      face (p)
{
    float scale = clampUiScale (processor.uiScale.load());
    // Tells the processor an editor exists; the destructor clears the flag again.
    processor.editorOpen.exchange (true);

    setLookAndFeel (cornerLook.get());
    setOpaque (true);
    addAndMakeVisible (face);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio ((double)DorlaFace::designWidth / (double)DorlaFace::designHeight);

    // Runs after the resize limits and aspect ratio are in place, so only the opening scale itself
    // is adjusted.
    scale = fitOpeningScale (scale, userAreaUnderMouse());

    // Set directly, not through the constrainer: the scale is already within
    // the limits, and rounding must not be second-guessed by the aspect fit.
    const auto bounds = editorBoundsForScale (scale);
    setSize (bounds.getWidth(), bounds.getHeight());
    // Set last, so every resized() call triggered above leaves the stored scale untouched.
    constructed = true;
}

DorlaEditor::~DorlaEditor()
{
    // A resize whose delayed save has not fired yet is saved now instead of being lost with the
    // editor.
    if (isTimerRunning())
        timerCallback();

    processor.editorOpen.exchange (false);
    setLookAndFeel (nullptr);
}

void DorlaEditor::paint (juce::Graphics& g) { g.fillAll (backgroundColour); }

void DorlaEditor::resized()
{
    const auto layout = layoutFace (getWidth(), getHeight());

    if (!layout.has_value())
        return;

    // The face always keeps its design size; only the transform makes it larger or smaller on
    // screen.
    face.setBounds (0, 0, DorlaFace::designWidth, DorlaFace::designHeight);
    face.setTransform (layout->transform);

    // The limits and the first size, set during construction, are not the
    // user's choice and must not overwrite the remembered scale.
    if (constructed)
    {
        processor.uiScale.exchange (clampUiScale (layout->scale));
        // Each resize restarts the 800 ms delay, so a drag of the corner ends in a single save
        // after the last step.
        startTimer (saveDelayMs);
    }
}

void DorlaEditor::timerCallback()
{
    // Stopped first, so the save runs once per burst of resizes.
    stopTimer();
    saveUiScale (processor.uiScale.load());
}

void DorlaEditor::CornerLook::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver,
                                                 bool isMouseDragging)
{
    // The strokes get brighter while the corner is hovered and brightest while it is being
    // dragged.
    const float alpha = isMouseDragging ? 0.8f : (isMouseOver ? 0.6f : 0.32f);
    g.setColour (juce::Colour ((juce::uint8)255, (juce::uint8)255, (juce::uint8)255,
                               (juce::uint8)juce::roundToInt (alpha * 255.0f)));

    const float right = (float)w - 3.0f;
    const float bottom = (float)h - 3.0f;

    // Three parallel diagonals, each running from the bottom edge to the right edge and inset 3
    // pixels from the corner.
    for (const float offset : { 6.0f, 10.0f, 14.0f })
        g.drawLine ((float)w - offset, bottom, right, (float)h - offset, 1.2f);
}

} // namespace dorla
