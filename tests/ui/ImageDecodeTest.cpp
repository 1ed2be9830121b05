// The two embedded pictures decode with the framework at their exact sizes
// and channel layouts, and the atlas agrees with the sprite table: every
// sprite holds something visible and nothing lies outside the sprites.

#include "ui/SpriteTable.h"

#include <DorlaBinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <vector>

namespace dorla
{
namespace
{

juce::Image decode (const void* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

TEST (EmbeddedImages, DecodeAtTheirSizeAndChannelLayout)
{
    const auto panel = decode (DorlaBinaryData::bg_png, DorlaBinaryData::bg_pngSize);
    ASSERT_TRUE (panel.isValid());
    EXPECT_EQ (panel.getWidth(), 2496);
    EXPECT_EQ (panel.getHeight(), 1608);
    EXPECT_EQ (panel.getFormat(), juce::Image::RGB);

    const auto atlas = decode (DorlaBinaryData::atlas_png, DorlaBinaryData::atlas_pngSize);
    ASSERT_TRUE (atlas.isValid());
    EXPECT_EQ (atlas.getWidth(), 3072);
    EXPECT_EQ (atlas.getHeight(), 1020);
    EXPECT_EQ (atlas.getFormat(), juce::Image::ARGB);
}

TEST (EmbeddedImages, AtlasPixelsLieExactlyInTheTablesSprites)
{
    const auto atlas = decode (DorlaBinaryData::atlas_png, DorlaBinaryData::atlas_pngSize);
    ASSERT_EQ (atlas.getFormat(), juce::Image::ARGB);
    const juce::Image::BitmapData pixels (atlas, juce::Image::BitmapData::readOnly);
    const int w = atlas.getWidth(), h = atlas.getHeight();

    std::vector<bool> covered (size_t (w * h), false);
    for (const auto& run : spriteTable)
    {
        for (int i = 0; i < run.count; ++i)
        {
            const auto& s = run.first[i];
            if (s.width == 0)
                continue;
            ASSERT_LE (s.atlasX + s.width, w);
            ASSERT_LE (s.atlasY + s.height, h);
            juce::uint8 strongest = 0;
            for (int y = s.atlasY; y < s.atlasY + s.height; ++y)
                for (int x = s.atlasX; x < s.atlasX + s.width; ++x)
                {
                    covered[size_t (y * w + x)] = true;
                    strongest = std::max (strongest, pixels.getPixelPointer (x, y)[juce::PixelARGB::indexA]);
                }
            // every sprite shows something solid: a lit core, a cap, a shadow
            EXPECT_GE (strongest, 128) << run.name << " " << i;
        }
    }

    int stray = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!covered[size_t (y * w + x)] && pixels.getPixelPointer (x, y)[juce::PixelARGB::indexA] != 0)
                ++stray;
    EXPECT_EQ (stray, 0) << "atlas pixels outside every sprite";
}

} // namespace
} // namespace dorla
