// What the faceplate paints for a given state, rendered at scale 1 and checked
// at the pixels of the sprites involved: each area of the face must look
// exactly like the panel with the expected sprites drawn on it, and nothing
// else (no extra glyph, LED, button or lamp).

#include "UiTestSupport.h"

#include "DorlaBinaryData.h"
#include "engine/DeEsserModel.h"
#include "ui/SpriteLayout.h"
#include "ui/SpriteTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dorla::test
{
namespace
{

/** One sprite drawn on the expected picture. */
struct Layer
{
    // Points at a sprite held elsewhere and does not own it; every sprite used here comes from the
    // sprite tables or named sprites, which outlive the layer lists.
    const Sprite* sprite;
    // Passed to drawSprite as a vertical shift; the fader test uses it to move the cap and shadow
    // by the reduction's travel.
    float yOffset = 0.0f;
    // Passed to drawSprite; firstLeds sets it below 1 for the glow only.
    float opacity = 1.0f;
};

using Layers = std::vector<Layer>;

// Takes the first list by value so it can append and return it; the first list's layers stay first
// and so are drawn underneath, as in point + digits, where the decimal point goes down before the
// digits.
Layers operator+ (Layers first, const Layers& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

// Each pair picks sets[set][digit], with the set being the digit's place on the readout. For
// example, { { 1, 9 }, { 2, 9 } } draws the nine of place 1 and the nine of place 2 and leaves
// place 0 empty. Both numbers must index inside the arrays, since nothing here checks them.
Layers digits (const Sprite (*sets)[digitSetSize], std::initializer_list<std::pair<int, int>> setAndDigit)
{
    Layers layers;
    for (auto [set, digit] : setAndDigit)
        layers.push_back ({ &sets[set][digit] });
    return layers;
}

// The glow goes first, with opacity lit / count, and is then covered by LEDs 0 to lit - 1. For
// example, 16 of 31 gives a glow at about 0.516 and the first 16 LEDs.
Layers firstLeds (const Sprite* leds, int lit, int count, const Sprite& glow)
{
    Layers layers { { &glow, 0.0f, (float)lit / (float)count } };
    for (int i = 0; i < lit; ++i)
        layers.push_back ({ &leds[i] });
    return layers;
}

/** The normalised Frequency whose displayed frequency is the given one. */
float normalisedForHz (double hz)
{
    // Bisects [0, 1], which holds only while normalisedFrequencyToHz rises with its argument.
    // Sixty halvings shrink the interval far below float precision. A frequency outside the mapped
    // range converges to the nearer end.
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (low + high);
        (normalisedFrequencyToHz (mid) < hz ? low : high) = mid;
    }
    // The midpoint of the last interval, narrowed to the float the processor holds.
    return (float)(0.5 * (low + high));
}

class FacePaint : public FaceFixture
{
protected:
    juce::Image render()
    {
        // The true clears the image first, so every pixel comes from paint; the size is the design
        // size, so this is scale 1.
        juce::Image image (juce::Image::RGB, DorlaFace::designWidth, DorlaFace::designHeight, true);
        juce::Graphics g (image);
        face->paint (g);
        return image;
    }

    /** The resting panel with the given sprites drawn on it, in that order. */
    juce::Image expected (const Layers& layers)
    {
        // Same format and size as render, so the two images compare pixel for pixel.
        juce::Image image (juce::Image::RGB, DorlaFace::designWidth, DorlaFace::designHeight, true);
        juce::Graphics g (image);
        // The background is scaled from art pixels by artToDesign, so the resampling quality
        // decides its pixels, and they must match what paint produces within the tolerance of
        // expectArea.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto background = juce::ImageCache::getFromMemory (DorlaBinaryData::bg_png, DorlaBinaryData::bg_pngSize);
        g.drawImageTransformed (background, juce::AffineTransform::scale (artToDesign), false);
        // Drawn in list order, each layer over the ones before it.
        for (const auto& layer : layers)
            face->drawSprite (g, *layer.sprite, layer.yOffset, layer.opacity);
        return image;
    }

    /** One sprite drawn alone on a clear surface, as paint draws it. */
    juce::Image alone (const Sprite& sprite, float yOffset)
    {
        // Transparent ARGB, so the alpha of each pixel shows how much of the sprite covers it; the
        // fader test reads coverage from this alone.
        juce::Image image (juce::Image::ARGB, DorlaFace::designWidth, DorlaFace::designHeight, true);
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        face->drawSprite (g, sprite, yOffset, 1.0f);
        return image;
    }

    /** The largest difference of any colour channel between a and b within the area. */
    static int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        // Compares red, green and blue only; an empty area leaves 0 and so passes.
        int largest = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()),
                                      std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
            }
        return largest;
    }

    /** The area shows exactly these sprites over the panel. */
    void expectArea (juce::Rectangle<int> area, const Layers& layers)
    {
        // Renders the whole face anew on each call. The tolerance of 2 per channel absorbs the
        // rounding between paint and the expected picture, while a missing or extra sprite differs
        // by far more.
        EXPECT_LE (largestDifference (render(), expected (layers), area), 2) << "in " << area.toString();
    }
};

// The areas of the face that show one field each.
const auto reductionReadout = juce::Rectangle<int> (119, 368, 53, 38);
// Each area is x, y, width and height in design units, matching the images that render and
// expected build.
const auto frequencyReadout = juce::Rectangle<int> (369, 369, 81, 37);
const auto peakReadout = juce::Rectangle<int> (32, 375, 44, 28);
const auto dryWetReadout = juce::Rectangle<int> (679, 267, 48, 31);
const auto frequencyRing = juce::Rectangle<int> (321, 144, 207, 207);
const auto dryWetRing = juce::Rectangle<int> (630, 127, 136, 137);
const auto meter = juce::Rectangle<int> (44, 153, 17, 193);

TEST_F (FacePaint, TheFaceIsOpaqueAndCoversTheDesignSize)
{
    // Opaque means paint must cover every pixel, which the RGB images of render rely on.
    EXPECT_TRUE (face->isOpaque());
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (0, 0, 832, 536));
    EXPECT_TRUE (
        juce::ImageCache::getFromMemory (DorlaBinaryData::atlas_png, DorlaBinaryData::atlas_pngSize).isValid());
}

TEST_F (FacePaint, ReadoutsAndRingsShowTheirParameter)
{
    struct Case
    {
        const char* id;
        float value; // as the processor holds it
        juce::Rectangle<int> area;
        Layers shown;
    };
    // Reused by the cases below 10 dB, which show a decimal point.
    const Layers point { { &reductionPointSprite } };
    // Traces: reduction 9.96 is 99.6 tenths, which rounds to 100, so it shows 1 and 0 whole dB
    // with no point. 10.5 rounds away from zero to 11. Frequency 5399.66 Hz is 5.39966 kHz, shown
    // as 5.40 in places 1 to 3, and 15390 Hz fills place 0 with 1 and reads 15.39. Dry/wet 7.25 is
    // 72.5 tenths, which rounds up to 7.3. For the rings, 0.99 lights 30 of 31, so the last LED
    // needs the full value, and wet 5 of 10 lights 11 of 21.
    const Case cases[] = {
        // Reduction: one decimal below 10 dB; from 99.5 tenths on, whole dB and no point.
        { "reduction", 0.0f, reductionReadout, point + digits (reductionDigitSets, { { 1, 0 }, { 2, 0 } }) },
        { "reduction", 9.94f, reductionReadout, point + digits (reductionDigitSets, { { 1, 9 }, { 2, 9 } }) },
        // 2.5 tenths round away from zero, to 0.3, not to the even 0.2.
        { "reduction", 0.25f, reductionReadout, point + digits (reductionDigitSets, { { 1, 0 }, { 2, 3 } }) },
        { "reduction", 9.96f, reductionReadout, digits (reductionDigitSets, { { 1, 1 }, { 2, 0 } }) },
        { "reduction", 10.4f, reductionReadout, digits (reductionDigitSets, { { 1, 1 }, { 2, 0 } }) },
        { "reduction", 10.5f, reductionReadout, digits (reductionDigitSets, { { 1, 1 }, { 2, 1 } }) },
        { "reduction", 20.0f, reductionReadout, digits (reductionDigitSets, { { 1, 2 }, { 2, 0 } }) },
        // kHz with two decimals; the leading 1 from 10.00 on.
        { "freq", normalisedForHz (2004.35), frequencyReadout,
          digits (frequencyDigitSets, { { 1, 2 }, { 2, 0 }, { 3, 0 } }) },
        { "freq", normalisedForHz (5399.66), frequencyReadout,
          digits (frequencyDigitSets, { { 1, 5 }, { 2, 4 }, { 3, 0 } }) },
        { "freq", normalisedForHz (9994.0), frequencyReadout,
          digits (frequencyDigitSets, { { 1, 9 }, { 2, 9 }, { 3, 9 } }) },
        { "freq", normalisedForHz (10000.0), frequencyReadout,
          digits (frequencyDigitSets, { { 0, 1 }, { 1, 0 }, { 2, 0 }, { 3, 0 } }) },
        { "freq", normalisedForHz (15390.0), frequencyReadout,
          digits (frequencyDigitSets, { { 0, 1 }, { 1, 5 }, { 2, 3 }, { 3, 9 } }) },
        // Dry/Wet with one decimal; 99.9 tenths round to 100, which shows the leading 1.
        { "wet", 0.0f, dryWetReadout, digits (dryWetDigitSets, { { 1, 0 }, { 2, 0 } }) },
        { "wet", 7.3f, dryWetReadout, digits (dryWetDigitSets, { { 1, 7 }, { 2, 3 } }) },
        { "wet", 7.25f, dryWetReadout, digits (dryWetDigitSets, { { 1, 7 }, { 2, 3 } }) },
        { "wet", 9.99f, dryWetReadout, digits (dryWetDigitSets, { { 0, 1 }, { 1, 0 }, { 2, 0 } }) },
        { "wet", 10.0f, dryWetReadout, digits (dryWetDigitSets, { { 0, 1 }, { 1, 0 }, { 2, 0 } }) },
        // LED rings light from the first, with a glow as bright as the share lit.
        { "freq", 0.0f, frequencyRing, firstLeds (frequencyLedSprites, 1, 31, frequencyGlowSprite) },
        { "freq", 0.5f, frequencyRing, firstLeds (frequencyLedSprites, 16, 31, frequencyGlowSprite) },
        { "freq", 0.99f, frequencyRing, firstLeds (frequencyLedSprites, 30, 31, frequencyGlowSprite) },
        { "freq", 1.0f, frequencyRing, firstLeds (frequencyLedSprites, 31, 31, frequencyGlowSprite) },
        { "wet", 0.0f, dryWetRing, firstLeds (dryWetLedSprites, 1, 21, dryWetGlowSprite) },
        { "wet", 5.0f, dryWetRing, firstLeds (dryWetLedSprites, 11, 21, dryWetGlowSprite) },
        { "wet", 10.0f, dryWetRing, firstLeds (dryWetLedSprites, 21, 21, dryWetGlowSprite) },
    };

    // All cases run on one face in turn; each setRaw replaces the value left by the case before it
    // for that parameter, and the areas of different parameters do not overlap.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + std::to_string (c.value));
        setRaw (c.id, c.value);
        // The face only picks up the new value when it ticks.
        tick();
        expectArea (c.area, c.shown);
    }
}

TEST_F (FacePaint, PeakReadoutInTenthsOfADecibel)
{
    struct Case
    {
        float peakDb;
        Layers shown;
    };
    const Case cases[] = {
        { 0.0f, digits (peakDigitSets, { { 1, 0 }, { 2, 0 } }) },
        { 4.5f, digits (peakDigitSets, { { 1, 4 }, { 2, 5 } }) },
        { 12.3f, digits (peakDigitSets, { { 0, 1 }, { 1, 2 }, { 2, 3 } }) },
        { 99.9f, digits (peakDigitSets, { { 0, 9 }, { 1, 9 }, { 2, 9 } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peakDb);
        // A fresh face for each case, so no meter state from the previous reading carries into
        // this one.
        face = makeFace();
        // One reading of the reduction, given as a negative dB value, then two more ticks, because
        // the readout is only taken on the third tick. For example, 12.3 dB becomes 123 tenths,
        // shown in places 0 to 2, while 4.5 becomes 45 and leaves place 0 empty.
        tick (-c.peakDb);
        tick();
        tick();
        expectArea (peakReadout, c.shown);
    }
}

TEST_F (FacePaint, OnePressedButtonPerRowAndLampsOnlyWhenOn)
{
    struct Case
    {
        const char* label;
        // Floats because setRaw takes the raw value the processor holds; the button indices are
        // cast to int below.
        float listenMode, listenType, response, speed, split, hq;
    };
    const Case cases[] = {
        { "defaults: off, invert, V, 0", 2, 0, 1, 2, 0, 0 },
        { "auto, filter, rightmost response, -6, both lamps", 0, 1, 2, 4, 1, 1 },
        { "on, invert, leftmost response, +6, split lamp only", 1, 0, 0, 0, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setRaw ("listenMode", c.listenMode);
        setRaw ("listenType", c.listenType);
        setRaw ("response", c.response);
        setRaw ("speed", c.speed);
        setRaw ("split", c.split);
        setRaw ("hq", c.hq);
        tick();

        // The area covers every button of the row, so any second pressed sprite in the row would
        // show up as a difference.
        expectArea (boundsOfSprites (listenModeSprites, 3), { { &listenModeSprites[(int)c.listenMode] } });
        expectArea (boundsOfSprites (listenTypeSprites, 2), { { &listenTypeSprites[(int)c.listenType] } });
        expectArea (boundsOfSprites (responseSprites, 3), { { &responseSprites[(int)c.response] } });
        expectArea (boundsOfSprites (speedSprites, 5), { { &speedSprites[(int)c.speed] } });
        // The lamp is expected only above one half, which is the switch threshold.
        expectArea (spriteBox (splitLampSprite), c.split > 0.5f ? Layers { { &splitLampSprite } } : Layers {});
        expectArea (spriteBox (hqLampSprite), c.hq > 0.5f ? Layers { { &hqLampSprite } } : Layers {});
    }
}

TEST_F (FacePaint, MeterBarsGrowFromTheTop)
{
    for (int lit : { 0, 1, 7, 20 })
    {
        SCOPED_TRACE (lit);
        face = makeFace();
        // A whole-dB reading lights exactly that many LEDs on the first tick; the ASSERT stops the
        // case there, because the expected bars below depend on that count.
        tick (-(float)lit);
        ASSERT_EQ (face->getShownState().meterLeds, lit);

        Layers bars;
        // The first lit sprites of the meter table, in table order.
        for (int i = 0; i < lit; ++i)
            bars.push_back ({ &meterLedSprites[i] });
        expectArea (meter, bars);
    }
}

TEST_F (FacePaint, BypassLeverStandsLeftWhileBypassed)
{
    // The union of both lever positions, so a lever drawn in the wrong place is caught as well as
    // one that is missing.
    const auto lever = spriteBox (bypassOnSprite).getUnion (spriteBox (bypassOffSprite));

    setRaw ("bypass", 1.0f);
    tick();
    expectArea (lever, { { &bypassOnSprite } });

    setRaw ("bypass", 0.0f);
    tick();
    expectArea (lever, { { &bypassOffSprite } });
}

TEST_F (FacePaint, FaderCapFollowsTheReductionAndItsShadowNeverEntersTheSlot)
{
    // The slot's outline in design units, against which pixels are classed.
    juce::Path slot;
    slot.addRoundedRectangle (128.4f, 147.2f, 11.8f, 201.2f, 5.9f);

    // Pixels well inside the slot, and pixels well clear of it (one pixel
    // away from its anti-aliased edge either way).
    auto cornersInSlot = [&slot] (int x, int y)
    {
        // Tests points one unit beyond each side of the pixel square x..x+1, so 4 means the pixel
        // lies inside with a margin and 0 means it lies clear with a margin; pixels in between are
        // not tested.
        int count = 0;
        for (float cx : { (float)x - 1.0f, (float)x + 2.0f })
            for (float cy : { (float)y - 1.0f, (float)y + 2.0f })
                count += slot.contains (cx, cy);
        return count;
    };
    auto insideSlot = [&] (int x, int y) { return cornersInSlot (x, y) == 4; };
    auto clearOfSlot = [&] (int x, int y) { return cornersInSlot (x, y) == 0; };
    // Ranges from 0 to 765; only the comparison between shown and panel uses it.
    auto brightness = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };

    // The bare panel, which slot pixels must match and shaded pixels must be darker than.
    const auto panel = expected ({});

    for (float db : { 0.0f, 5.0f, 10.0f, 15.0f, 20.0f })
    {
        SCOPED_TRACE (db);
        setRaw ("reduction", db);
        tick();
        const auto shown = render();
        // Zero dB leaves the cap at rest and 20 dB moves it up by the full faderTravel; for
        // example, 10 dB moves it up by half the travel.
        const float offset = db * -DorlaFace::faderTravel / 20.0f;

        const auto& cap = reductionThumbSprites[1];
        const auto& shadow = reductionThumbSprites[0];
        // The cap without its shadow, so this is compared only where the cap is fully opaque and
        // hides whatever lies beneath it.
        const auto withCap = expected ({ { &cap, offset } });
        const auto capAlone = alone (cap, offset);
        const auto shadowAlone = alone (shadow, offset);

        int capPixels = 0, capWrong = 0, slotPixels = 0, slotTouched = 0, shadePixels = 0, shadeMissing = 0;
        // Covers both sprites at this offset, since the shadow reaches past the cap.
        const auto area = spriteBox (cap, offset).getUnion (spriteBox (shadow, offset));

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const int capAlpha = capAlone.getPixelAt (x, y).getAlpha();

                if (capAlpha == 255)
                {
                    // Where the cap is opaque the face shows the cap, at its place for this value.
                    ++capPixels;
                    capWrong += largestDifference (shown, withCap, { x, y, 1, 1 }) > 2;
                }
                else if (capAlpha == 0 && insideSlot (x, y))
                {
                    ++slotPixels;
                    slotTouched += largestDifference (shown, panel, { x, y, 1, 1 }) > 1;
                }
                else if (capAlpha == 0 && shadowAlone.getPixelAt (x, y).getAlpha() >= 64 && clearOfSlot (x, y))
                {
                    ++shadePixels;
                    shadeMissing += brightness (shown.getPixelAt (x, y)) >= brightness (panel.getPixelAt (x, y));
                }
            }

        // Stops the case if the cap was not found, since all the counts below would then mean
        // nothing.
        ASSERT_GT (capPixels, 500);
        EXPECT_EQ (capWrong, 0);
        if (db < 20.0f)
        {
            // At 20 dB the cap covers the slot's top end; below, slot shows under the shadow.
            EXPECT_GT (slotPixels, 30);
        }
        EXPECT_EQ (slotTouched, 0) << "of " << slotPixels << " slot pixels under the shadow";
        EXPECT_GT (shadePixels, 10);
        // Zero here means every sampled pixel outside the slot was darkened by the shadow.
        EXPECT_EQ (shadeMissing, 0) << "of " << shadePixels << " shaded pixels";
    }
}

} // namespace
} // namespace dorla::test
