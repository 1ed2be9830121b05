#pragma once

namespace dorla
{

/** What lies under a point of the faceplate. */
enum class HitKind
{
    none = 0,
    reductionSlider = 1,
    frequencyKnob = 2,
    dryWetKnob = 3,
    button = 4,
    bypassButton = 5
};

/** The result of a hit test: the control, the id of the parameter it sets
    (null for none) and, for a button, its place in its row from the left. */
struct ControlHit
{
    HitKind kind = HitKind::none;
    const char* parameterId = nullptr;
    int index = 0;
};

/** An axis-aligned region; contains a point when left <= x < right and
    top <= y < bottom. */
struct HitRect
{
    float left, top, right, bottom;

    bool contains (float x, float y) const noexcept { return left <= x && x < right && top <= y && y < bottom; }
};

/** A round region; the rim itself lies outside. */
struct HitCircle
{
    float centreX, centreY, radius;

    bool contains (float x, float y) const noexcept;
};

/** One button, stored as position and size; its right and bottom edges are
    x + width and y + height. */
struct ButtonRect
{
    float x, y, width, height;

    bool contains (float px, float py) const noexcept
    {
        return x <= px && px < x + width && y <= py && py < y + height;
    }
};

/** A row of buttons that selects a choice (or toggles a switch) by position. */
struct ButtonRow
{
    const char* parameterId;
    int count;
    ButtonRect buttons[5];
};

// The hit regions in design units (832 by 536, origin top left).
inline constexpr HitRect bypassButtonRect { 720.8f, 52.6f, 776.6f, 74.0f };
inline constexpr HitRect reductionSliderRect { 100.8f, 132.2f, 159.6f, 362.8f };
inline constexpr HitCircle frequencyKnobCircle { 424.48f, 247.24f, 96.0f };
inline constexpr HitCircle dryWetKnobCircle { 697.82f, 195.6f, 60.8f };

inline constexpr int numButtonRows = 6;

inline constexpr ButtonRow buttonRows[numButtonRows] = {
    { "listenMode",
      3,
      { { 618.2f, 332.0f, 53.0f, 29.0f }, { 672.8f, 332.0f, 49.8f, 29.0f }, { 724.2f, 332.0f, 53.6f, 29.0f } } },
    { "listenType", 2, { { 617.8f, 373.6f, 79.2f, 29.8f }, { 698.6f, 373.6f, 79.2f, 29.8f } } },
    // The panel labels these O, V, X from the left; they select the choices
    // "X", "V", "D" by position, like every other row.
    { "response",
      3,
      { { 53.4f, 457.6f, 37.6f, 30.4f }, { 92.6f, 457.6f, 36.4f, 30.4f }, { 130.6f, 457.6f, 39.2f, 30.4f } } },
    { "speed",
      5,
      { { 252.0f, 457.4f, 37.4f, 30.4f },
        { 291.0f, 457.4f, 36.0f, 30.4f },
        { 328.6f, 457.4f, 36.0f, 30.4f },
        { 366.2f, 457.4f, 35.0f, 30.4f },
        { 402.8f, 457.4f, 38.4f, 30.4f } } },
    { "split", 1, { { 519.6f, 457.0f, 79.4f, 29.6f } } },
    { "hq", 1, { { 712.6f, 456.2f, 73.8f, 29.6f } } },
};

/** The control under a point of the face, in design units. No two regions
    overlap; they are tested Bypass, button rows, fader, Frequency, Dry/Wet. */
ControlHit findControlAt (float x, float y) noexcept;

} // namespace dorla
