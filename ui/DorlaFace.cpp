/*
 * Polls the processor every tick and turns what it reads into the face's shown state. Each tick
 * takes the peak gain reduction and runs the meter ballistics and peak hold on it. It then reads
 * the ten parameters, clamped to their ranges, and compares the new state with the shown one field
 * by field. Only the screen regions of the fields that changed are repainted. Those regions are
 * built once from the sprite tables and are shared by every face. The meter fields are carried
 * over through readState(), so only the timer ever changes them.
 */
#include "ui/DorlaFace.h"

#include "DorlaBinaryData.h"
#include "processor/DorlaProcessor.h"
#include "ui/FaceClamp.h"
#include "ui/SpriteLayout.h"
#include "ui/SpriteTable.h"

#include <algorithm>
#include <cmath>

namespace dorla
{

namespace
{
// Ticks a new peak stays on the readout before it starts to fall, the fall
// per tick after that, and how often the readout is recomputed.
constexpr int peakHoldTickCount = 18;
constexpr float peakFallDb = 0.5f;
constexpr int readoutEveryTicks = 3;
// Fraction of the gap to a reading that shows less reduction that the meter closes on each tick.
constexpr float meterReleasePerTick = 0.22f;
constexpr int meterLedCount = 20;

constexpr int digitRun = digitSetSize;

/** The areas each field of the face repaints when it changes, each already
    grown by 2 design units so the edges of resampled sprites are redrawn. */
struct DirtyRegions
{
    juce::Rectangle<int> faderTravel, reductionReadout;
    juce::Rectangle<int> frequencyRing, frequencyReadout;
    juce::Rectangle<int> dryWetRing, dryWetReadout;
    juce::Rectangle<int> listenMode, listenType, response, speed;
    juce::Rectangle<int> splitLamp, hqLamp, bypassLever;
    juce::Rectangle<int> meter, peakReadout;
};

// An empty region stays empty, so that mark() in repaintChanges() can skip it.
juce::Rectangle<int> grown (juce::Rectangle<int> region) { return region.isEmpty() ? region : region.expanded (2); }

DirtyRegions makeDirtyRegions()
{
    DirtyRegions r;

    // The cap and its shadow anywhere between their 0 dB and 20 dB places.
    juce::Rectangle<int> travel;
    // The union covers each thumb sprite both at rest and raised by the full fader travel, which
    // spans every place the cap can be drawn.
    for (const auto& thumb : reductionThumbSprites)
        travel = travel.getUnion (spriteBox (thumb)).getUnion (spriteBox (thumb, -DorlaFace::faderTravel));

    r.faderTravel = grown (travel);
    r.reductionReadout =
        grown (boundsOfSprites (&reductionDigitSets[0][0], 3 * digitRun).getUnion (spriteBox (reductionPointSprite)));
    r.frequencyRing = grown (boundsOfSprites (frequencyLedSprites, 31).getUnion (spriteBox (frequencyGlowSprite)));
    r.frequencyReadout = grown (boundsOfSprites (&frequencyDigitSets[0][0], 4 * digitRun));
    r.dryWetRing = grown (boundsOfSprites (dryWetLedSprites, 21).getUnion (spriteBox (dryWetGlowSprite)));
    r.dryWetReadout = grown (boundsOfSprites (&dryWetDigitSets[0][0], 3 * digitRun));
    r.listenMode = grown (boundsOfSprites (listenModeSprites, 3));
    r.listenType = grown (boundsOfSprites (listenTypeSprites, 2));
    r.response = grown (boundsOfSprites (responseSprites, 3));
    r.speed = grown (boundsOfSprites (speedSprites, 5));
    r.splitLamp = grown (spriteBox (splitLampSprite));
    r.hqLamp = grown (spriteBox (hqLampSprite));
    r.bypassLever = grown (spriteBox (bypassOnSprite).getUnion (spriteBox (bypassOffSprite)));
    r.meter = grown (boundsOfSprites (meterLedSprites, meterLedCount));
    r.peakReadout = grown (boundsOfSprites (&peakDigitSets[0][0], 3 * digitRun));
    return r;
}

const DirtyRegions& dirtyRegions()
{
    // Built on first use and shared by every face afterwards.
    static const DirtyRegions regions = makeDirtyRegions();
    return regions;
}

// Small float jitter in a parameter does not cause a repaint.
bool differs (float a, float b) noexcept { return std::abs (a - b) > 1.0e-6f; }

int clampChoice (float v, int maximum) noexcept
{
    // Rounds to the nearest choice and clamps it to 0..maximum. For example, 2.6 with a maximum of
    // 2 gives 2, and -0.4 gives 0. This keeps the sprite index used in paint() within its table.
    const long n = std::lroundf (v);
    return n < 0 ? 0 : (int)std::min (n, (long)maximum);
}
} // namespace

DorlaFace::DorlaFace (DorlaProcessor& p)
    : processor (p)
{
    background = juce::ImageCache::getFromMemory (DorlaBinaryData::bg_png, DorlaBinaryData::bg_pngSize);
    atlas = juce::ImageCache::getFromMemory (DorlaBinaryData::atlas_png, DorlaBinaryData::atlas_pngSize);
    // shownState is still default-constructed here, so the meter fields start at zero.
    shownState = readState();
    setOpaque (true);
    setSize (designWidth, designHeight);
    startTimer (tickMs);
}

DorlaFace::~DorlaFace()
{
    // Closing the editor in the middle of a drag must still end the host's edit.
    if (dragParameter != nullptr)
        dragParameter->endChangeGesture();

    // A listen that was started by holding the Frequency knob does not outlive the face.
    processor.autoListen.exchange (false);
}

FaceState DorlaFace::readState() const
{
    auto value = [this] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };

    FaceState s;
    s.reduction = clampFromZero (value ("reduction"), 20.0f);
    s.frequency = clampFromZero (value ("freq"), 1.0f);
    s.dryWet = clampFromZero (value ("wet"), 10.0f);
    s.listenMode = clampChoice (value ("listenMode"), 2);
    s.listenType = clampChoice (value ("listenType"), 1);
    s.response = clampChoice (value ("response"), 2);
    s.speed = clampChoice (value ("speed"), 4);
    s.bandSplit = value ("split") > 0.5f;
    s.highQuality = value ("hq") > 0.5f;
    s.bypass = value ("bypass") > 0.5f;
    // Carried over from the shown state, so polling the parameters never resets the meter or the
    // readout.
    s.meterLeds = shownState.meterLeds;
    s.readout = shownState.readout;
    return s;
}

void DorlaFace::timerCallback()
{
    // The exchange takes every block's reduction since the last tick at once.
    const float reading = processor.peakGainReduction.exchange (0.0f);

    // A reading below meterDb means more reduction: the meter jumps to it at once. Otherwise it
    // releases 22 % of the way per tick, so -10 with a reading of 0 becomes -7.8.
    if (reading < meterDb)
        meterDb = reading;
    else
        meterDb = (reading - meterDb) * meterReleasePerTick + meterDb;

    FaceState s = readState();

    const float reductionDb = -meterDb;
    int lit = 0;
    // An LED lights once the reduction reaches its midpoint. For example, 3.2 dB passes 0.5, 1.5
    // and 2.5 but not 3.5, so 3 LEDs are lit, and at most 20 are.
    while (lit < meterLedCount && reductionDb >= (float)lit + 0.5f)
        ++lit;
    s.meterLeds = lit;

    // A new peak, or an equal one, restarts the hold of 18 ticks, about 0.6 s. After that the held
    // value falls 0.5 dB per tick but never below the current reduction.
    if (reductionDb >= peakHoldDb)
    {
        peakHoldDb = reductionDb;
        peakHoldTicks = peakHoldTickCount;
    }
    else if (peakHoldTicks > 0)
    {
        --peakHoldTicks;
    }
    else
    {
        peakHoldDb = std::max (peakHoldDb - peakFallDb, reductionDb);
    }

    // The digits change only every third tick, so they stay readable. For example, a held 12.34 dB
    // shows as 123 tenths.
    if (++readoutTicks == readoutEveryTicks)
    {
        readoutTicks = 0;
        const long tenths = std::lroundf (peakHoldDb * 10.0f);
        s.readout = (int)std::clamp (tenths, 0L, 999L);
    }

    // shownState is updated before repainting, so paint() draws the new values inside the marked
    // regions.
    const FaceState before = shownState;
    shownState = s;
    repaintChanges (before, s);
}

void DorlaFace::repaintChanges (const FaceState& before, const FaceState& after)
{
    const auto& r = dirtyRegions();

    auto mark = [this] (juce::Rectangle<int> region)
    {
        if (!region.isEmpty())
            repaint (region);
    };

    if (differs (before.reduction, after.reduction))
    {
        mark (r.faderTravel);
        mark (r.reductionReadout);
    }
    if (differs (before.frequency, after.frequency))
    {
        mark (r.frequencyRing);
        mark (r.frequencyReadout);
    }
    if (differs (before.dryWet, after.dryWet))
    {
        mark (r.dryWetRing);
        mark (r.dryWetReadout);
    }
    if (before.listenMode != after.listenMode)
        mark (r.listenMode);
    if (before.listenType != after.listenType)
        mark (r.listenType);
    if (before.response != after.response)
        mark (r.response);
    if (before.speed != after.speed)
        mark (r.speed);
    if (before.bandSplit != after.bandSplit)
        mark (r.splitLamp);
    if (before.highQuality != after.highQuality)
        mark (r.hqLamp);
    if (before.bypass != after.bypass)
        mark (r.bypassLever);
    if (before.meterLeds != after.meterLeds)
        mark (r.meter);
    if (before.readout != after.readout)
        mark (r.peakReadout);
}

} // namespace dorla
