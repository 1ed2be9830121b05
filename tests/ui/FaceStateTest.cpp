// The faceplate's polled state, its gain-reduction meter (ballistics, lit
// LEDs, peak hold, readout) and the repaint requests of each tick.

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dorla::test
{
namespace
{

using Areas = std::vector<juce::Rectangle<int>>;

class FaceTick : public FaceFixture
{
protected:
    void SetUp() override
    {
        FaceFixture::SetUp();
        face->setVisible (true);
        face->setCachedComponentImage (new RepaintLog (repaints));
        repaints.clear();
    }

    Areas repaints;
};

TEST_F (FaceTick, ReadStateClampsAndRoundsEveryParameter)
{
    struct Case
    {
        const char* id;
        float raw;
        float shown;
    };
    const Case cases[] = {
        { "reduction", -3.0f, 0.0f },
        { "reduction", 25.0f, 20.0f },
        { "reduction", 7.25f, 7.25f },
        { "freq", 1.5f, 1.0f },
        { "wet", -0.1f, 0.0f },
        { "wet", 10.5f, 10.0f },
        // Choices round halves away from zero (0.5 and 2.5 too, not to the
        // even neighbour), then clamp.
        { "listenMode", 1.5f, 2.0f },
        { "listenMode", 2.6f, 2.0f },
        { "listenMode", -0.4f, 0.0f },
        { "listenType", 0.49f, 0.0f },
        { "listenType", 0.5f, 1.0f },
        { "response", 1.5f, 2.0f },
        { "speed", 2.5f, 3.0f },
        { "speed", 3.5f, 4.0f },
        { "speed", 9.0f, 4.0f },
        // Switches are on only strictly above one half.
        { "split", 0.5f, 0.0f },
        { "split", 0.51f, 1.0f },
        { "hq", 1.0f, 1.0f },
        { "bypass", 0.5f, 0.0f },
    };

    auto shownValue = [] (const FaceState& s, const std::string& id) -> float
    {
        if (id == "reduction")
            return s.reduction;
        if (id == "freq")
            return s.frequency;
        if (id == "wet")
            return s.dryWet;
        if (id == "listenMode")
            return (float)s.listenMode;
        if (id == "listenType")
            return (float)s.listenType;
        if (id == "response")
            return (float)s.response;
        if (id == "speed")
            return (float)s.speed;
        if (id == "split")
            return s.bandSplit ? 1.0f : 0.0f;
        if (id == "hq")
            return s.highQuality ? 1.0f : 0.0f;
        return s.bypass ? 1.0f : 0.0f;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + std::to_string (c.raw));
        setRaw (c.id, c.raw);
        EXPECT_FLOAT_EQ (shownValue (face->readState(), c.id), c.shown);
    }
}

TEST_F (FaceTick, ReadStateCarriesTheMeterFieldsOver)
{
    tick (-12.0f);
    tick();
    tick(); // third tick: the readout is taken
    const auto shown = face->getShownState();
    ASSERT_EQ (shown.meterLeds, 7); // 12 * 0.78 * 0.78 = 7.3 dB
    ASSERT_EQ (shown.readout, 120);

    const auto read = face->readState();
    EXPECT_EQ (read.meterLeds, shown.meterLeds);
    EXPECT_EQ (read.readout, shown.readout);
}

TEST_F (FaceTick, MeterJumpsToDeeperReadingsAndReleases22PercentPerTick)
{
    // One reading of -10 dB, then silence.
    const float expectedDb[] = { -10.0f, -7.8f, -6.084f, -4.74552f };
    const int expectedLeds[] = { 10, 8, 6, 5 };

    for (int i = 0; i < 4; ++i)
    {
        tick (i == 0 ? -10.0f : 0.0f);
        EXPECT_NEAR (face->getMeterDb(), expectedDb[i], 1.0e-4f) << "tick " << i;
        EXPECT_EQ (face->getShownState().meterLeds, expectedLeds[i]) << "tick " << i;
    }

    // A shallower reading than the display is approached, not jumped to.
    tick (-1.0f);
    EXPECT_NEAR (face->getMeterDb(), (-1.0f + 4.74552f) * 0.22f - 4.74552f, 1.0e-4f);

    // A reading equal to the display leaves it where it is.
    const float now = face->getMeterDb();
    tick (now);
    EXPECT_FLOAT_EQ (face->getMeterDb(), now);
}

TEST_F (FaceTick, LitLedCountsAtTheirThresholds)
{
    struct Case
    {
        float reductionDb;
        int leds;
    };
    // LED k lights from k - 0.5 dB; never more than 20.
    const Case cases[] = { { -0.4f, 0 },   { -0.5f, 1 },    { -1.49f, 1 },  { -1.5f, 2 },
                           { -12.0f, 12 }, { -19.49f, 19 }, { -19.5f, 20 }, { -40.0f, 20 } };

    for (const auto& c : cases)
    {
        face = makeFace();
        tick (c.reductionDb);
        EXPECT_EQ (face->getShownState().meterLeds, c.leds) << c.reductionDb;
    }
}

TEST_F (FaceTick, PeakHoldsFor18TicksThenFallsHalfADecibelPerTick)
{
    tick (-12.0f);
    EXPECT_FLOAT_EQ (face->getPeakHoldDb(), 12.0f);

    for (int i = 1; i <= 18; ++i)
    {
        tick();
        EXPECT_FLOAT_EQ (face->getPeakHoldDb(), 12.0f) << "held tick " << i;
    }

    // The display has fallen far below by now: the peak falls in 0.5 dB steps.
    for (float expected : { 11.5f, 11.0f, 10.5f })
    {
        tick();
        EXPECT_FLOAT_EQ (face->getPeakHoldDb(), expected);
    }

    // A reading deeper than the falling peak lifts it and holds it again.
    tick (-11.0f);
    EXPECT_FLOAT_EQ (face->getPeakHoldDb(), 11.0f);
    tick();
    EXPECT_FLOAT_EQ (face->getPeakHoldDb(), 11.0f);
}

TEST_F (FaceTick, PeakNeverFallsBelowTheDisplay)
{
    // A long steady reduction keeps the display at 6 dB: the peak meets it.
    tick (-8.0f);
    for (int i = 0; i < 40; ++i)
        tick (-6.0f);
    EXPECT_FLOAT_EQ (face->getPeakHoldDb(), -face->getMeterDb());
    EXPECT_NEAR (face->getPeakHoldDb(), 6.0f, 1.0e-3f);
}

TEST_F (FaceTick, ReadoutIsRecomputedOnlyEveryThirdTick)
{
    tick (-12.0f);
    EXPECT_EQ (face->getShownState().readout, 0);
    tick();
    EXPECT_EQ (face->getShownState().readout, 0);
    tick();
    EXPECT_EQ (face->getShownState().readout, 120);

    // A deeper peak on the 4th tick shows on the 6th.
    tick (-15.05f);
    EXPECT_EQ (face->getShownState().readout, 120);
    tick();
    EXPECT_EQ (face->getShownState().readout, 120);
    tick();
    EXPECT_EQ (face->getShownState().readout, 151); // 150.5 rounds away from zero
}

TEST_F (FaceTick, ReadoutRoundsHalvesAwayFromZeroAndCapsAt999)
{
    struct Case
    {
        float reductionDb;
        int readout;
    };
    const Case cases[] = { { -0.25f, 3 }, { -0.24f, 2 }, { -4.5f, 45 }, { -99.94f, 999 }, { -150.0f, 999 } };

    for (const auto& c : cases)
    {
        face = makeFace();
        tick (c.reductionDb);
        tick();
        tick();
        EXPECT_EQ (face->getShownState().readout, c.readout) << c.reductionDb;
    }
}

// The areas of each field, grown by 2 units on every side, in design units.
const juce::Rectangle<int> faderTravelArea { 90, 106, 89, 263 };
// The tens glyph 0 at (359, 1106, 99, 112) art pixels ends at 406.00003 in
// single precision, so the readout's area reaches into row 406.
const juce::Rectangle<int> reductionReadoutArea { 117, 366, 57, 43 };
// The glow rings' boxes hold every LED of their rings.
const juce::Rectangle<int> frequencyRingArea { 319, 142, 211, 211 };
const juce::Rectangle<int> frequencyReadoutArea { 367, 367, 85, 41 };
const juce::Rectangle<int> dryWetRingArea { 628, 125, 140, 141 };
// The tenths glyph 0 at (2103, 803, 77, 91) ends at 298.00003, as above.
const juce::Rectangle<int> dryWetReadoutArea { 677, 265, 52, 36 };
const juce::Rectangle<int> listenModeRowArea { 612, 326, 172, 41 };
const juce::Rectangle<int> listenTypeRowArea { 612, 368, 172, 41 };
const juce::Rectangle<int> responseRowArea { 48, 452, 128, 42 };
const juce::Rectangle<int> speedRowArea { 246, 451, 201, 43 };
const juce::Rectangle<int> splitLampArea { 531, 462, 15, 16 };
const juce::Rectangle<int> hqLampArea { 724, 462, 16, 16 };
const juce::Rectangle<int> bypassArea { 724, 50, 45, 26 };
const juce::Rectangle<int> meterArea { 42, 151, 21, 197 };
const juce::Rectangle<int> peakReadoutArea { 30, 373, 48, 32 };

TEST_F (FaceTick, EachChangedFieldRepaintsOnlyItsOwnAreas)
{
    struct Case
    {
        const char* label;
        const char* id;
        float raw;
        Areas expected;
    };
    const Case cases[] = {
        { "reduction", "reduction", 12.0f, { faderTravelArea, reductionReadoutArea } },
        { "frequency", "freq", 0.2f, { frequencyRingArea, frequencyReadoutArea } },
        { "dry/wet", "wet", 4.0f, { dryWetRingArea, dryWetReadoutArea } },
        { "listen mode", "listenMode", 0.0f, { listenModeRowArea } },
        { "listen type", "listenType", 1.0f, { listenTypeRowArea } },
        { "response 0 to 2 repaints the row once", "response", 2.0f, { responseRowArea } },
        { "speed", "speed", 0.0f, { speedRowArea } },
        { "band split", "split", 1.0f, { splitLampArea } },
        { "hq", "hq", 1.0f, { hqLampArea } },
        { "bypass repaints both lever places", "bypass", 1.0f, { bypassArea } },
    };

    setRaw ("response", 0.0f);
    tick();
    repaints.clear();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setRaw (c.id, c.raw);
        tick();
        EXPECT_EQ (repaints, c.expected);
        repaints.clear();
    }
}

TEST_F (FaceTick, SteadyStateRepaintsNothingAndTinyChangesAreStoredSilently)
{
    tick();
    repaints.clear();
    tick();
    EXPECT_TRUE (repaints.empty());

    setRaw ("reduction", 5.0f);
    tick();
    repaints.clear();
    setRaw ("reduction", 5.0000005f); // below the 1e-6 change threshold
    tick();
    EXPECT_TRUE (repaints.empty());
    EXPECT_EQ (face->getShownState().reduction, 5.0000005f);
}

TEST_F (FaceTick, MeterAndReadoutRepaintWhenTheirCountsChange)
{
    tick (-3.0f); // 3 LEDs lit
    EXPECT_EQ (repaints, (Areas { meterArea }));
    repaints.clear();

    tick (-3.0f);
    EXPECT_TRUE (repaints.empty());

    tick (-3.0f); // third tick: readout 30
    EXPECT_EQ (repaints, (Areas { peakReadoutArea }));
}

} // namespace
} // namespace dorla::test
