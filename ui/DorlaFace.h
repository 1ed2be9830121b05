#pragma once

#include "ui/FaceControls.h"
#include "ui/Sprite.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <unordered_map>

namespace dorla
{

class DorlaProcessor;

/** What the faceplate shows: the ten parameters, clamped to their ranges, and
    the live meter values. Compared field by field, never bytewise. */
struct FaceState
{
    float reduction = 0.0f; // dB, 0..20
    float frequency = 0.0f; // normalised, 0..1
    float dryWet = 0.0f;    // 0..10
    int listenMode = 0;     // 0..2
    int listenType = 0;     // 0..1
    int response = 0;       // 0..2
    int speed = 0;          // 0..4
    bool bandSplit = false;
    bool highQuality = false;
    bool bypass = false;
    int meterLeds = 0; // lit gain-reduction LEDs, 0..20
    int readout = 0;   // held peak in tenths of a dB, 0..999
};

/** The whole faceplate: an 832 by 536 surface drawn from the panel image and
    the sprite atlas, on which every control, readout and meter lives. It polls
    the parameters every 33 ms, repaints only what changed and turns mouse
    gestures into host parameter gestures. Works in design units only; the
    editor scales it with a transform. */
class DorlaFace : public juce::Component, public juce::Timer
{
public:
    static constexpr int designWidth = 832;
    static constexpr int designHeight = 536;
    static constexpr int tickMs = 33;
    /** How far the fader cap rises, in design units, from 0 dB to 20 dB. */
    static constexpr float faderTravel = 190.4f;

    explicit DorlaFace (DorlaProcessor& processor);
    ~DorlaFace() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    void paint (juce::Graphics& g) override;

    /** One meter tick: takes the peak gain reduction, runs the ballistics,
        polls the parameters and repaints the regions of what changed. */
    void timerCallback() override;

    /** The ten parameters as the face would show them now; the meter fields
        are carried over from what is shown. */
    FaceState readState() const;

    /** Draws one sprite at its place, moved down by yOffset design units, at
        the given opacity; leaves g's opacity at 1 unless it drew nothing. */
    void drawSprite (juce::Graphics& g, const Sprite& sprite, float yOffset, float opacity);

    /** Draws an LED arc for a value of 0..1: the glow, brighter the more LEDs
        are lit, then the lit LEDs from the first. At least one is lit. */
    void drawLedStrip (juce::Graphics& g, const Sprite* leds, int count, const Sprite& glow, float value);

    const FaceState& getShownState() const noexcept { return shownState; }
    float getMeterDb() const noexcept { return meterDb; }
    float getPeakHoldDb() const noexcept { return peakHoldDb; }
    size_t getSpriteCacheSize() const noexcept { return spriteCache.size(); }

private:
    juce::RangedAudioParameter* parameterFor (const char* id) const;
    void resetToDefault (juce::RangedAudioParameter* parameter);
    void repaintChanges (const FaceState& before, const FaceState& after);

    DorlaProcessor& processor;
    juce::Image background;
    juce::Image atlas;
    std::unordered_map<int, juce::Image> spriteCache;
    FaceState shownState;
    float meterDb = 0.0f;
    float peakHoldDb = 0.0f;
    int peakHoldTicks = 0;
    int readoutTicks = 0;
    ControlHit dragHit;
    juce::RangedAudioParameter* dragParameter = nullptr;
    float lastDragY = 0.0f;
    float dragValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorlaFace)
};

} // namespace dorla
