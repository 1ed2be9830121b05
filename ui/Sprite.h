#pragma once

#include <cstdint>

namespace dorla
{

/** One picture of the sprite atlas and the place where it goes on the panel.

    Everything is in art pixels: three per design unit. A blank entry has all
    six fields 0; it draws nothing and covers nothing. The box of a sprite on
    the faceplate is (destX / 3, destY / 3, width / 3, height / 3) in design units. */
struct Sprite
{
    int16_t atlasX; ///< left edge in atlas.png
    int16_t atlasY; ///< top edge in atlas.png
    int16_t width;  ///< 0 marks a blank entry
    int16_t height;
    int16_t destX; ///< left edge of the place in bg.png
    int16_t destY; ///< top edge of the place in bg.png
};

} // namespace dorla
