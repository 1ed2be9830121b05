/*
 * Turns sprite entries from art pixels into integer design-unit rectangles, merges the boxes of a
 * run into one covering area, and splits readout values into per-position digits.
 */
#include "ui/SpriteLayout.h"

#include <algorithm>

namespace dorla
{

juce::Rectangle<int> spriteBox (const Sprite& sprite, float yOffset) noexcept
{
    if (sprite.width <= 0)
        return {};

    // yOffset is in design units, so it is tripled into art pixels before the whole box is scaled;
    // destY 300 with yOffset 2 gives top 102.
    return juce::Rectangle<float> ((float)sprite.destX * artToDesign,
                                   ((float)sprite.destY + 3.0f * yOffset) * artToDesign,
                                   (float)sprite.width * artToDesign, (float)sprite.height * artToDesign)
        .getSmallestIntegerContainer();
}

juce::Rectangle<int> boundsOfSprites (const Sprite* first, int count) noexcept
{
    juce::Rectangle<int> result;

    for (int i = 0; i < count; ++i)
    {
        const auto box = spriteBox (first[i]);

        // The first non-blank box seeds the result and later blank boxes are skipped, so blanks
        // never widen it.
        if (result.isEmpty())
            result = box;
        else if (!box.isEmpty())
            result = result.getUnion (box);
    }

    return result;
}

ThreeDigits splitThreeDigits (int value) noexcept
{
    if (value < 0)
        return { -1, 0, 0 };

    const int n = std::min (value, 999);
    // For example, 57 gives {-1, 5, 7} and 1234 is capped to {9, 9, 9}.
    return { n < 100 ? -1 : n / 100, (n / 10) % 10, n % 10 };
}

} // namespace dorla
