#pragma once

#include "ui/DorlaFace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace dorla
{

class DorlaProcessor;

/** The opening scale: the stored scale, lowered so that the face takes at most
    0.85 of the user area's height and 0.92 of its width, but never forced
    below 0.7 by that fit. An absent or empty user area leaves the scale alone. */
float fitOpeningScale (float scale, std::optional<juce::Rectangle<int>> userArea) noexcept;

/** The editor's bounds at a scale: the design size times the scale, each
    side rounded to the nearest pixel (halves to even). */
juce::Rectangle<int> editorBoundsForScale (float scale) noexcept;

/** How the face fills an editor of a given size: stretched to it (axis scales
    within 1 % of each other) or letterboxed at the smaller scale, centred. */
struct FaceLayout
{
    juce::AffineTransform transform;
    float scale = 1.0f; // the scale the editor publishes, before clamping
    bool letterboxed = false;
};

/** The layout for an editor of width by height pixels; nothing for a size
    with no area. */
std::optional<FaceLayout> layoutFace (int width, int height) noexcept;

/** The processor's editor: a frame that scales the faceplate at a fixed aspect
    ratio, publishes the scale to the processor and saves it to the per-user
    settings file 800 ms after the last resize. */
class DorlaEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    /** Gives the framework's corner resizer its three white strokes. */
    struct CornerLook : public juce::LookAndFeel_V4
    {
        void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    };

    explicit DorlaEditor (DorlaProcessor& processor);
    ~DorlaEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The deferred save of the scale; runs once per burst of resizes. */
    void timerCallback() override;

    DorlaFace& getFace() noexcept { return face; }

    static constexpr int minimumWidth = 582;
    static constexpr int minimumHeight = 375;
    static constexpr int maximumWidth = 1664;
    static constexpr int maximumHeight = 1072;
    static constexpr int saveDelayMs = 800;

private:
    DorlaProcessor& processor;
    std::unique_ptr<CornerLook> cornerLook;
    DorlaFace face;
    bool constructed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorlaEditor)
};

} // namespace dorla
