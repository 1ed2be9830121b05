// The sprite operations: boxes and bounds in design units, the digit split of
// the readouts, and drawSprite's placement, opacity and cache.

#include "UiTestSupport.h"

#include "ui/SpriteLayout.h"
#include "ui/SpriteTable.h"

#include <gtest/gtest.h>

namespace dorla::test
{
namespace
{

TEST (SplitThreeDigits, HundredsTensUnits)
{
    struct Case
    {
        int value;
        int hundreds, tens, units;
    };
    const Case cases[] = {
        { 0, -1, 0, 0 },  { 5, -1, 0, 5 },  { 99, -1, 9, 9 },  { 100, 1, 0, 0 },
        { 123, 1, 2, 3 }, { 999, 9, 9, 9 }, { 1234, 9, 9, 9 }, { -7, -1, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto d = splitThreeDigits (c.value);
        EXPECT_EQ (d.hundreds, c.hundreds) << c.value;
        EXPECT_EQ (d.tens, c.tens) << c.value;
        EXPECT_EQ (d.units, c.units) << c.value;
    }
}

TEST (SpriteBox, SmallestIntegerRectangleAroundTheThirdSizedBox)
{
    // (1599, 1393, 33, 34) / 3: 464.333 rounds down, 475.667 up.
    EXPECT_EQ (spriteBox (Sprite { 0, 0, 33, 34, 1599, 1393 }), juce::Rectangle<int> (533, 464, 11, 12));
    // Moved up by 190.4 units: 299 - 190.4 = 108.6 starts in row 108.
    EXPECT_EQ (spriteBox (Sprite { 0, 0, 254, 203, 277, 897 }, -190.4f), juce::Rectangle<int> (92, 108, 85, 69));
    EXPECT_TRUE (spriteBox (Sprite {}).isEmpty());
}

TEST (BoundsOfSprites, UnitesTheBoxesOfNonBlankSprites)
{
    const Sprite blank {};
    const Sprite a { 0, 0, 30, 30, 300, 300 }; // (100, 100, 10, 10)
    const Sprite b { 0, 0, 60, 30, 600, 450 }; // (200, 150, 20, 10)

    const Sprite onlyBlanks[] = { blank, blank, blank };
    EXPECT_TRUE (boundsOfSprites (onlyBlanks, 3).isEmpty());

    const Sprite mixed[] = { blank, a, blank, b, blank };
    EXPECT_EQ (boundsOfSprites (mixed, 5), juce::Rectangle<int> (100, 100, 120, 60));

    // A blank first entry does not pull the union towards the origin.
    const Sprite blankFirst[] = { blank, a };
    EXPECT_EQ (boundsOfSprites (blankFirst, 2), juce::Rectangle<int> (100, 100, 10, 10));

    // The all-blank hundreds set of the Reduction readout adds nothing.
    EXPECT_TRUE (boundsOfSprites (reductionDigitSets[0], digitSetSize).isEmpty());
    EXPECT_EQ (boundsOfSprites (&reductionDigitSets[0][0], 3 * digitSetSize),
               boundsOfSprites (&reductionDigitSets[1][0], 2 * digitSetSize));
}

class DrawSprite : public FaceFixture
{
protected:
    /** What one sprite alone draws on a transparent surface of the face's size. */
    juce::Image drawAlone (const Sprite& sprite, float yOffset = 0.0f, float opacity = 1.0f)
    {
        juce::Image image (juce::Image::ARGB, DorlaFace::designWidth, DorlaFace::designHeight, true);
        juce::Graphics g (image);
        face->drawSprite (g, sprite, yOffset, opacity);
        return image;
    }

    /** The smallest rectangle holding every pixel the image is not clear at. */
    static juce::Rectangle<int> coveredArea (const juce::Image& image)
    {
        juce::Rectangle<int> area;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (data.getPixelColour (x, y).getAlpha() > 8)
                    area = area.getUnion ({ x, y, 1, 1 });
        return area;
    }

    /** The opacity g is left at: the alpha of an opaque white fill made after. */
    static int alphaOfFillAfter (std::function<void (juce::Graphics&)> draw)
    {
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setOpacity (0.25f);
        draw (g);
        g.fillRect (0, 0, 4, 4);
        return image.getPixelAt (1, 1).getAlpha();
    }
};

TEST_F (DrawSprite, DrawsInsideItsBoxAndMovesByTheOffset)
{
    for (const auto* sprite : { &splitLampSprite, &reductionThumbSprites[1], &speedSprites[4] })
    {
        const auto box = spriteBox (*sprite);
        const auto covered = coveredArea (drawAlone (*sprite));
        EXPECT_FALSE (covered.isEmpty());
        EXPECT_TRUE (box.contains (covered)) << box.toString() << " holds " << covered.toString();
    }

    // The fader cap at 20 dB: 190.4 units up.
    const auto atRest = coveredArea (drawAlone (reductionThumbSprites[1]));
    const auto raised = coveredArea (drawAlone (reductionThumbSprites[1], -190.4f));
    EXPECT_NEAR (raised.getY(), atRest.getY() - 190.4f, 1.0f);
    EXPECT_EQ (raised.getX(), atRest.getX());
    EXPECT_NEAR (raised.getHeight(), atRest.getHeight(), 1);
}

TEST_F (DrawSprite, BlankOrInvisibleDrawsNothingAndLeavesOpacityAlone)
{
    EXPECT_TRUE (coveredArea (drawAlone (reductionDigitSets[0][5])).isEmpty());
    EXPECT_TRUE (coveredArea (drawAlone (splitLampSprite, 0.0f, 0.0f)).isEmpty());

    EXPECT_NEAR (
        alphaOfFillAfter ([this] (juce::Graphics& g) { face->drawSprite (g, reductionDigitSets[0][5], 0.0f, 0.5f); }),
        64, 1);
    EXPECT_NEAR (alphaOfFillAfter ([this] (juce::Graphics& g) { face->drawSprite (g, splitLampSprite, 0.0f, 0.0f); }),
                 64, 1);
    // A drawn sprite leaves g at full opacity, whatever it was before.
    EXPECT_EQ (alphaOfFillAfter ([this] (juce::Graphics& g) { face->drawSprite (g, splitLampSprite, 0.0f, 0.5f); }),
               255);
    EXPECT_EQ (face->getSpriteCacheSize(), 1u);
}

TEST_F (DrawSprite, OpacityScalesTheSprite)
{
    const auto full = drawAlone (hqLampSprite, 0.0f, 1.0f);
    const auto half = drawAlone (hqLampSprite, 0.0f, 0.5f);
    const auto centre = spriteBox (hqLampSprite).getCentre();
    const int alphaFull = full.getPixelAt (centre.x, centre.y).getAlpha();
    ASSERT_GT (alphaFull, 200);
    EXPECT_NEAR (half.getPixelAt (centre.x, centre.y).getAlpha(), alphaFull / 2, 2);
}

TEST_F (DrawSprite, EachSpriteIsCutFromTheAtlasOnce)
{
    EXPECT_EQ (face->getSpriteCacheSize(), 0u);
    drawAlone (meterLedSprites[3]);
    EXPECT_EQ (face->getSpriteCacheSize(), 1u);
    drawAlone (meterLedSprites[3], -20.0f, 0.3f);
    drawAlone (meterLedSprites[3]);
    EXPECT_EQ (face->getSpriteCacheSize(), 1u);
    drawAlone (meterLedSprites[4]);
    EXPECT_EQ (face->getSpriteCacheSize(), 2u);
}

} // namespace
} // namespace dorla::test
