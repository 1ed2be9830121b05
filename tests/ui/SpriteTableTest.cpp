// The sprite table against the layout the face is built on: set lengths, which
// digits exist, the fixed rows, every set's destination box, and that every
// sprite fits both images without two sharing atlas pixels.

#include "ui/SpriteTable.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace dorla
{
namespace
{

// Bounds for the atlas rectangle of each non-blank sprite in the fit test below.
constexpr int atlasWidth = 3072, atlasHeight = 1020;
// Destination coordinates are in these panel units. coverOf takes three panel units per design
// unit, so the face spans 832 by 536 design units.
constexpr int panelWidth = 2496, panelHeight = 1608;

// Width alone marks a blank. The first test checks that every such entry also has all six fields
// zero, so the later tests can rely on width alone.
bool isBlank (const Sprite& s) { return s.width == 0; }

// This is a stricter test than isBlank. It confirms that blanks and the unused entry 10 of each
// digit set are fully zeroed.
bool isAllZero (const Sprite& s)
{
    return s.atlasX == 0 && s.atlasY == 0 && s.width == 0 && s.height == 0 && s.destX == 0 && s.destY == 0;
}

/** The design-unit area a run covers, as the face's repaint regions take it. */
juce::Rectangle<int> coverOf (const Sprite* first, int count)
{
    // Starts empty, so a run with no lit sprite, like the reduction hundreds set, yields an empty
    // rectangle.
    juce::Rectangle<int> result;
    for (int i = 0; i < count; ++i)
    {
        const auto& s = first[i];
        // Blanks are skipped, so they neither widen the area nor anchor it at the origin.
        if (isBlank (s))
            continue;
        // Divides by three and rounds outwards. For the split lamp at (1599, 1393, 33, 34), this
        // gives 533, 464.33, 11, 11.33: y rounds down to 464 and the bottom edge at 475.67 rounds
        // up to 476, so the box is (533, 464, 11, 12).
        const auto box = juce::Rectangle<float> (s.destX / 3.0f, s.destY / 3.0f, s.width / 3.0f, s.height / 3.0f)
                             .getSmallestIntegerContainer();
        // The first lit box is taken as it stands, and later ones are united with it.
        result = result.isEmpty() ? box : result.getUnion (box);
    }
    return result;
}

// Flattens every run of spriteTable into pointers, in table order. Digit sets contribute all
// eleven entries per position, blanks included.
std::vector<const Sprite*> everySprite()
{
    std::vector<const Sprite*> all;
    for (const auto& run : spriteTable)
        for (int i = 0; i < run.count; ++i)
            all.push_back (run.first + i);
    return all;
}

TEST (SpriteTable, SetsHaveTheirLengthsAndHold196Sprites)
{
    // Listed in table order. A digit set counts eleven entries per digit position: three positions
    // make 33, and the four frequency positions make 44.
    const std::vector<std::pair<std::string, int>> lengths {
        { "frequencyLedSprites", 31 }, { "frequencyGlowSprite", 1 },  { "dryWetLedSprites", 21 },
        { "dryWetGlowSprite", 1 },     { "meterLedSprites", 20 },     { "reductionThumbSprites", 2 },
        { "reductionDigitSets", 33 },  { "reductionPointSprite", 1 }, { "frequencyDigitSets", 44 },
        { "peakDigitSets", 33 },       { "dryWetDigitSets", 33 },     { "listenModeSprites", 3 },
        { "listenTypeSprites", 2 },    { "responseSprites", 3 },      { "speedSprites", 5 },
        { "splitLampSprite", 1 },      { "hqLampSprite", 1 },         { "bypassOnSprite", 1 },
        { "bypassOffSprite", 1 },
    };
    // Stops here if the table has a different number of runs, so the loop below never indexes past
    // either list.
    ASSERT_EQ (std::size (spriteTable), lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
    {
        EXPECT_EQ (spriteTable[i].name, lengths[i].first);
        EXPECT_EQ (spriteTable[i].count, lengths[i].second) << lengths[i].first;
    }

    // Counts the lit sprites across every run; a blank found on the way must be all zero.
    int lit = 0;
    for (const auto* s : everySprite())
    {
        if (isBlank (*s))
            EXPECT_TRUE (isAllZero (*s)) << "a blank entry has all six fields 0";
        else
            ++lit;
    }
    EXPECT_EQ (lit, 196);

    // Only the sets that are not sprite sets of one readout may hold a blank.
    for (const auto& run : spriteTable)
    {
        // Copied into a std::string so find can look for the "DigitSets" part of the name.
        const std::string name = run.name;
        // Runs named as digit sets are skipped; every entry of every other run must be lit.
        if (name.find ("DigitSets") != std::string::npos)
            continue;
        for (int i = 0; i < run.count; ++i)
            EXPECT_FALSE (isBlank (run.first[i])) << name << " " << i;
    }
}

TEST (SpriteTable, DigitSetsHoldTheDigitsTheirPositionShows)
{
    const std::string all = "0123456789";
    struct Case
    {
        const Sprite* set;
        std::string digits;
        const char* what;
    };
    // Each set has entries 0 to 10, indexed by digit. An empty string expects the whole set blank,
    // and "1" expects only digit 1 to be lit.
    const Case cases[] {
        { reductionDigitSets[0], "", "reduction hundreds" },
        { reductionDigitSets[1], all, "reduction tens" },
        { reductionDigitSets[2], all, "reduction units" },
        { frequencyDigitSets[0], "1", "tens of kHz" },
        { frequencyDigitSets[1], all, "whole kHz" },
        { frequencyDigitSets[2], all, "tenths of kHz" },
        { frequencyDigitSets[3], all, "hundredths of kHz" },
        { peakDigitSets[0], all, "peak hundreds" },
        { peakDigitSets[1], all, "peak tens" },
        { peakDigitSets[2], all, "peak units" },
        { dryWetDigitSets[0], "1", "dry/wet tens" },
        { dryWetDigitSets[1], all, "dry/wet units" },
        { dryWetDigitSets[2], all, "dry/wet tenths" },
    };
    for (const auto& c : cases)
    {
        // Digit d must be lit exactly when it appears in the case's string, and blank otherwise.
        for (int d = 0; d < 10; ++d)
            EXPECT_EQ (!isBlank (c.set[d]), c.digits.find (char ('0' + d)) != std::string::npos)
                << c.what << " digit " << d;
        // Entry 10 is always all zero, in every set listed.
        EXPECT_TRUE (isAllZero (c.set[10])) << c.what << " entry 10";
    }
    // Compared by address, so frequencyLeadSprite is the very entry for digit 1 of the tens-of-kHz
    // set, not a copy.
    EXPECT_EQ (&frequencyLeadSprite, &frequencyDigitSets[0][1]);
}

TEST (SpriteTable, FixedRowsHaveTheirSizeAndPlace)
{
    struct Row
    {
        // A reference, so each row checks the table entry itself.
        const Sprite& sprite;
        int width, height, destX, destY;
    };
    // Panel-unit values. The LED rows sample the first, middle and last entry of each ring and the
    // two ends of the meter.
    const Row rows[] {
        { frequencyGlowSprite, 619, 618, 964, 433 },
        { dryWetGlowSprite, 408, 408, 1890, 383 },
        { reductionThumbSprites[0], 254, 203, 277, 897 },
        { reductionThumbSprites[1], 169, 114, 306, 971 },
        { reductionPointSprite, 48, 48, 412, 1167 },
        { splitLampSprite, 33, 34, 1599, 1393 },
        { hqLampSprite, 33, 34, 2179, 1392 },
        { bypassOnSprite, 72, 64, 2179, 158 },
        { bypassOffSprite, 72, 64, 2227, 158 },
        { listenModeSprites[0], 180, 109, 1844, 985 },
        { listenModeSprites[1], 171, 109, 2008, 985 },
        { listenModeSprites[2], 183, 109, 2162, 985 },
        { listenTypeSprites[0], 259, 111, 1843, 1110 },
        { listenTypeSprites[1], 267, 111, 2077, 1110 },
        { responseSprites[0], 150, 113, 150, 1362 },
        { responseSprites[1], 131, 113, 267, 1362 },
        { responseSprites[2], 139, 113, 381, 1362 },
        { speedSprites[0], 134, 113, 745, 1361 },
        { speedSprites[1], 130, 113, 862, 1361 },
        { speedSprites[2], 130, 113, 975, 1361 },
        { speedSprites[3], 127, 113, 1088, 1361 },
        { speedSprites[4], 137, 113, 1197, 1361 },
        { frequencyLedSprites[0], 51, 51, 1061, 913 },
        { frequencyLedSprites[15], 51, 51, 1250, 445 },
        { frequencyLedSprites[30], 51, 51, 1436, 911 },
        { dryWetLedSprites[0], 50, 50, 1960, 687 },
        { dryWetLedSprites[10], 51, 51, 2067, 396 },
        { dryWetLedSprites[20], 51, 50, 2177, 687 },
        { meterLedSprites[0], 45, 33, 135, 460 },
        { meterLedSprites[19], 47, 33, 134, 1005 },
        { reductionDigitSets[1][0], 99, 112, 359, 1106 },
        { reductionDigitSets[1][1], 70, 104, 388, 1113 },
        { reductionDigitSets[2][0], 96, 106, 419, 1111 },
        { reductionDigitSets[2][1], 70, 104, 445, 1113 },
        { frequencyLeadSprite, 69, 102, 1109, 1112 },
        { frequencyDigitSets[1][0], 95, 108, 1140, 1108 },
        { frequencyDigitSets[2][0], 95, 108, 1197, 1108 },
        { frequencyDigitSets[3][0], 96, 108, 1254, 1108 },
        { peakDigitSets[0][0], 61, 83, 97, 1125 },
        { peakDigitSets[1][0], 66, 83, 132, 1125 },
        { peakDigitSets[2][0], 54, 83, 172, 1125 },
        { dryWetDigitSets[0][1], 56, 84, 2037, 807 },
        { dryWetDigitSets[1][0], 77, 92, 2060, 802 },
        { dryWetDigitSets[2][0], 77, 91, 2103, 803 },
    };
    for (const auto& r : rows)
    {
        const auto& s = r.sprite;
        // Packed into vectors so a mismatch prints all four fields together.
        EXPECT_EQ ((std::vector<int> { s.width, s.height, s.destX, s.destY }),
                   (std::vector<int> { r.width, r.height, r.destX, r.destY }))
            << "row at destination " << r.destX << ", " << r.destY;
    }
}

TEST (SpriteTable, EachSetCoversItsBoxOnTheFace)
{
    struct Box
    {
        const Sprite* first;
        int count;
        juce::Rectangle<int> expected;
        const char* what;
    };
    // Expected areas are in design units. For the cap shadow, (277, 897, 254, 203) / 3 gives
    // 92.33, 299, 84.67, 67.67, whose integer container is (92, 299, 85, 68). The all-blank
    // reduction hundreds set expects an empty rectangle.
    const Box boxes[] {
        { frequencyLedSprites, 31, { 326, 148, 197, 174 }, "frequency LEDs" },
        { &frequencyGlowSprite, 1, { 321, 144, 207, 207 }, "frequency glow" },
        { dryWetLedSprites, 21, { 635, 132, 125, 114 }, "dry/wet LEDs" },
        { &dryWetGlowSprite, 1, { 630, 127, 136, 137 }, "dry/wet glow" },
        { meterLedSprites, 20, { 44, 153, 17, 193 }, "meter" },
        { &reductionThumbSprites[0], 1, { 92, 299, 85, 68 }, "cap shadow" },
        { &reductionThumbSprites[1], 1, { 102, 323, 57, 39 }, "cap" },
        { reductionDigitSets[0], 11, {}, "reduction hundreds" },
        { reductionDigitSets[1], 11, { 119, 368, 34, 38 }, "reduction tens" },
        { reductionDigitSets[2], 11, { 139, 370, 33, 36 }, "reduction units" },
        { &reductionPointSprite, 1, { 137, 389, 17, 16 }, "reduction point" },
        { frequencyDigitSets[0], 11, { 369, 370, 24, 35 }, "tens of kHz" },
        { frequencyDigitSets[1], 11, { 380, 369, 32, 37 }, "whole kHz" },
        { frequencyDigitSets[2], 11, { 399, 369, 32, 37 }, "tenths of kHz" },
        { frequencyDigitSets[3], 11, { 418, 369, 32, 37 }, "hundredths of kHz" },
        { peakDigitSets[0], 11, { 32, 375, 21, 28 }, "peak hundreds" },
        { peakDigitSets[1], 11, { 44, 375, 22, 28 }, "peak tens" },
        { peakDigitSets[2], 11, { 57, 375, 19, 28 }, "peak units" },
        { dryWetDigitSets[0], 11, { 679, 269, 19, 28 }, "dry/wet tens" },
        { dryWetDigitSets[1], 11, { 686, 267, 27, 31 }, "dry/wet units" },
        { dryWetDigitSets[2], 11, { 701, 267, 26, 31 }, "dry/wet tenths" },
        { listenModeSprites, 3, { 614, 328, 168, 37 }, "listen mode" },
        { listenTypeSprites, 2, { 614, 370, 168, 37 }, "listen type" },
        { responseSprites, 3, { 50, 454, 124, 38 }, "response" },
        { speedSprites, 5, { 248, 453, 197, 39 }, "speed" },
        { &splitLampSprite, 1, { 533, 464, 11, 12 }, "split lamp" },
        { &hqLampSprite, 1, { 726, 464, 12, 12 }, "HQ lamp" },
        { &bypassOnSprite, 1, { 726, 52, 25, 22 }, "lever left" },
        { &bypassOffSprite, 1, { 742, 52, 25, 22 }, "lever right" },
    };
    // Compared as strings so a failure prints both rectangles readably.
    for (const auto& b : boxes)
        EXPECT_EQ (coverOf (b.first, b.count).toString().toStdString(), b.expected.toString().toStdString()) << b.what;
}

TEST (SpriteTable, SpritesFitBothImagesWithoutSharingAtlasPixels)
{
    // Atlas rectangles of the lit sprites checked so far; each new one is tested against all of
    // them.
    std::vector<juce::Rectangle<int>> placed;
    // One integer key per atlas origin.
    std::set<int> origins;
    for (const auto* s : everySprite())
    {
        if (isBlank (*s))
            continue;
        // Lit sprites have a nonzero width by definition, so only the height needs checking here.
        EXPECT_GT (s->height, 0);
        EXPECT_TRUE (s->atlasX >= 0 && s->atlasY >= 0 && s->atlasX + s->width <= atlasWidth &&
                     s->atlasY + s->height <= atlasHeight)
            << "atlas " << s->atlasX << ", " << s->atlasY;
        EXPECT_TRUE (s->destX >= 0 && s->destY >= 0 && s->destX + s->width <= panelWidth &&
                     s->destY + s->height <= panelHeight)
            << "panel " << s->destX << ", " << s->destY;
        // atlasY * 4096 + atlasX is unique while atlasX stays below 4096, which the atlas bound of
        // 3072 above asks for. For example, (10, 2) gives 8202.
        EXPECT_TRUE (origins.insert (s->atlasY * 4096 + s->atlasX).second)
            << "two sprites start at atlas " << s->atlasX << ", " << s->atlasY;
        // JUCE's intersects needs a shared area, so sprites whose edges only touch are allowed.
        const juce::Rectangle<int> r (s->atlasX, s->atlasY, s->width, s->height);
        for (const auto& other : placed)
            EXPECT_FALSE (r.intersects (other)) << "atlas " << r.toString() << " overlaps " << other.toString();
        placed.push_back (r);
    }
}

} // namespace
} // namespace dorla
