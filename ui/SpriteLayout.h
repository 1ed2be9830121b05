#pragma once

#include "ui/Sprite.h"

#include <juce_graphics/juce_graphics.h>

namespace dorla
{

/** Art pixels to design units: the float nearest to 1/3. */
inline constexpr float artToDesign = 0.33333334f;

/** The smallest integer rectangle, in design units, that holds a sprite's box
    moved down by yOffset design units; empty for a blank entry. */
juce::Rectangle<int> spriteBox (const Sprite& sprite, float yOffset = 0.0f) noexcept;

/** The area, in design units, that the non-blank sprites of a run cover;
    empty when every one of them is blank. */
juce::Rectangle<int> boundsOfSprites (const Sprite* first, int count) noexcept;

/** The digits of a value on a three-digit readout; -1 marks a position that
    shows nothing. */
struct ThreeDigits
{
    int hundreds;
    int tens;
    int units;
};

/** Hundreds (-1 below 100), tens and units of a value capped at 999; a
    negative value shows as 0 with no hundreds. */
ThreeDigits splitThreeDigits (int value) noexcept;

} // namespace dorla
