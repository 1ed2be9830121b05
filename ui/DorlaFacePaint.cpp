/*
 * Draws the whole face from shownState in design units. First come the panel image and the two LED
 * arcs, then the readouts, the selectors, the lamps and the meter, and last the fader with its
 * clipped shadow and the bypass lever. drawSprite() places each sprite from the atlas through the
 * art-to-design transform and an optional vertical offset. It caches each sprite cut out of the
 * atlas in spriteCache. It also leaves the graphics opacity at 1 for the next draw.
 */
#include "ui/DorlaFace.h"

#include "engine/DeEsserModel.h"
#include "ui/FaceClamp.h"
#include "ui/SpriteLayout.h"
#include "ui/SpriteTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dorla
{

namespace
{
const juce::Colour fallbackPanelColour { 0xff15171a };
} // namespace

void DorlaFace::drawSprite (juce::Graphics& g, const Sprite& sprite, float yOffset, float opacity)
{
    // Zero-width sprites, a missing atlas and invisible opacity all draw nothing.
    if (sprite.width <= 0 || !atlas.isValid() || opacity <= 0.0f)
        return;

    g.setOpacity (opacity);

    const juce::AffineTransform transform (artToDesign, 0.0f, (float)sprite.destX * artToDesign, 0.0f, artToDesign,
                                           ((float)sprite.destY + 3.0f * yOffset) * artToDesign);

    // Cut each sprite out of the large atlas once: later paints draw a small
    // image of its own instead of a sub-image that refers to the atlas.
    const int key = sprite.atlasY * 4096 + sprite.atlasX;
    auto cached = spriteCache.find (key);

    if (cached == spriteCache.end())
    {
        const juce::Rectangle<int> area (sprite.atlasX, sprite.atlasY, sprite.width, sprite.height);
        // createCopy gives the cached sprite its own pixels instead of a view into the atlas.
        cached = spriteCache.emplace (key, atlas.getClippedImage (area).createCopy()).first;
    }

    if (cached->second.isValid())
        g.drawImageTransformed (cached->second, transform, false);

    g.setOpacity (1.0f);
}

void DorlaFace::drawLedStrip (juce::Graphics& g, const Sprite* leds, int count, const Sprite& glow, float value)
{
    const float v = clampFromZero (value, 1.0f);
    // Example: 31 LEDs at 0.5 light floor(15.0001) + 1 = 16, and the glow is drawn at 16/31
    // opacity. A value of 0 still lights one LED, and a value of 1 lights all 31. The tiny addend
    // keeps values just under an exact step from losing an LED.
    const int lit = std::min ((int)std::floor ((float)(count - 1) * v + 0.0001f) + 1, count);

    drawSprite (g, glow, 0.0f, (float)lit / (float)count);

    for (int i = 0; i < lit; ++i)
        drawSprite (g, leds[i], 0.0f, 1.0f);
}

void DorlaFace::paint (juce::Graphics& g)
{
    const FaceState& s = shownState;

    auto draw = [this, &g] (const Sprite& sprite) { drawSprite (g, sprite, 0.0f, 1.0f); };
    auto drawDigit = [&draw] (const Sprite (&set)[digitSetSize], long digit)
    {
        // -1 and the blank entry 10 draw nothing.
        if ((unsigned long)digit <= 10)
            draw (set[digit]);
    };

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (background.isValid())
        g.drawImageTransformed (background, juce::AffineTransform::scale (artToDesign), false);
    else
        g.fillAll (fallbackPanelColour);

    drawLedStrip (g, frequencyLedSprites, 31, frequencyGlowSprite, s.frequency);
    drawLedStrip (g, dryWetLedSprites, 21, dryWetGlowSprite, s.dryWet / 10.0f);

    // Reduction: one decimal below 10 dB, whole dB from there on.
    const float reduction = clampFromZero (s.reduction, 20.0f);
    {
        const long tenths = std::lroundf (reduction * 10.0f);
        long tens, units;

        // Example: 7.36 dB is 74 tenths, shown as 7.4 with the point. 12.6 dB shows as 13. 9.96 dB
        // rounds to 100 tenths and therefore shows as 10.
        if (tenths < 100)
        {
            draw (reductionPointSprite);
            tens = tenths / 10;
            units = tenths % 10;
        }
        else
        {
            const long whole = std::lroundf (reduction);
            tens = (whole / 10) % 10;
            units = whole % 10;
        }

        drawDigit (reductionDigitSets[1], tens);
        drawDigit (reductionDigitSets[2], units);
    }

    // kHz with two decimals, in tens of Hz.
    {
        // Example: 6543 Hz gives 654, drawn as 6, 5 and 4. 12345 Hz gives 1235, so the lead sprite
        // is drawn before 2, 3 and 5. Values above 1999 show as 1999.
        auto n = (int32_t)std::lround (normalisedFrequencyToHz ((double)s.frequency) / 10.0);

        if (n < 0)
        {
            // A negative frequency shows entry 0 in all three digit places.
            for (int set = 1; set <= 3; ++set)
                draw (frequencyDigitSets[set][0]);
        }
        else
        {
            n = std::min (n, (int32_t)1999);

            if (n >= 1000)
                draw (frequencyLeadSprite);

            drawDigit (frequencyDigitSets[1], (n / 100) % 10);
            drawDigit (frequencyDigitSets[2], (n / 10) % 10);
            drawDigit (frequencyDigitSets[3], n % 10);
        }
    }

    {
        const auto peak = splitThreeDigits (s.readout);
        drawDigit (peakDigitSets[0], peak.hundreds);
        drawDigit (peakDigitSets[1], peak.tens);
        drawDigit (peakDigitSets[2], peak.units);
    }

    {
        const long tenths = std::min (std::max (std::lroundf (s.dryWet * 10.0f), 0L), 999L);

        // The leading digit appears only from 10.0 upwards. For example, 7.5 gives 75 and draws 7
        // and 5, while 10.0 gives 100 and draws 1, 0 and 0.
        if (tenths >= 100)
            drawDigit (dryWetDigitSets[0], tenths / 100);

        drawDigit (dryWetDigitSets[1], (tenths / 10) % 10);
        drawDigit (dryWetDigitSets[2], tenths % 10);
    }

    // readState() clamped these indices, so each one is within its sprite table.
    draw (listenModeSprites[s.listenMode]);
    draw (listenTypeSprites[s.listenType]);
    draw (responseSprites[s.response]);
    draw (speedSprites[s.speed]);

    if (s.bandSplit)
        draw (splitLampSprite);
    if (s.highQuality)
        draw (hqLampSprite);

    for (int i = 0; i < s.meterLeds; ++i)
        draw (meterLedSprites[i]);

    // The cap's shadow falls on the panel around the slot but never into it;
    // the cap itself is drawn over everything.
    const float offset = reduction * (-faderTravel) / 20.0f;
    {
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path outsideSlot;
        outsideSlot.addRectangle (0.0f, 0.0f, (float)getWidth(), (float)getHeight());
        outsideSlot.addRoundedRectangle (128.4f, 147.2f, 11.8f, 201.2f, 5.9f);
        // Even-odd filling turns the slot's rounded rectangle into a hole in the full-face
        // rectangle. The clip then excludes the slot from the shadow.
        outsideSlot.setUsingNonZeroWinding (false);
        g.reduceClipRegion (outsideSlot, juce::AffineTransform());
        drawSprite (g, reductionThumbSprites[0], offset, 1.0f);
    }
    // Drawn after the saved state is restored, so the cap is not clipped by the slot.
    drawSprite (g, reductionThumbSprites[1], offset, 1.0f);

    draw (s.bypass ? bypassOnSprite : bypassOffSprite);
}

} // namespace dorla
