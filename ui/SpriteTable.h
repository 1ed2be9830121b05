#pragma once

#include "Sprite.h"

// The sprites of atlas.png and where each goes on bg.png. SpriteTable.cpp is
// generated together with both images by tools/art/generate.py; edit the
// layout there, never the table by hand.

namespace dorla
{

/** Entries per digit set: entry d (0 to 9) is the lit glyph of digit d at that
    position, entry 10 is always blank. A digit a position never shows is blank. */
constexpr int digitSetSize = 11;

/** LED i of the ring around the Frequency knob, 0 lower left, clockwise over the top to 30. */
extern const Sprite frequencyLedSprites[31];
/** The lit glow ring around the Frequency knob. */
extern const Sprite frequencyGlowSprite;
/** LED i of the ring around the Dry/Wet knob, 0 lower left, clockwise over the top to 20. */
extern const Sprite dryWetLedSprites[21];
/** The lit glow ring around the Dry/Wet knob. */
extern const Sprite dryWetGlowSprite;
/** Bar i of the gain-reduction meter, 0 at the top (0 dB), 19 at the bottom (-20 dB). */
extern const Sprite meterLedSprites[20];
/** 0: the soft shadow of the fader cap; 1: the cap. Both at their 0 dB place. */
extern const Sprite reductionThumbSprites[2];

// Readouts: consecutive digit sets, each handled as one run of sets x 11 sprites.

/** Reduction readout: 0 hundreds (all blank), 1 tens, 2 units. */
extern const Sprite reductionDigitSets[3][digitSetSize];
/** The Reduction readout's decimal point, between tens and units. */
extern const Sprite reductionPointSprite;
/** kHz readout: 0 tens of kHz (digit 1 only), 1 whole kHz (glyphs carry the point), 2 tenths, 3 hundredths. */
extern const Sprite frequencyDigitSets[4][digitSetSize];
/** The leading 1 of the kHz readout. */
inline const Sprite& frequencyLeadSprite = frequencyDigitSets[0][1];
/** Peak readout in tenths of a dB: 0 hundreds, 1 tens (glyphs carry the point), 2 units. */
extern const Sprite peakDigitSets[3][digitSetSize];
/** Dry/Wet readout: 0 tens (digit 1 only), 1 units (glyphs carry the point), 2 tenths. */
extern const Sprite dryWetDigitSets[3][digitSetSize];

// Buttons pressed and lit, index 0 at the left of each row.

extern const Sprite listenModeSprites[3]; ///< AUTO, ON, OFF
extern const Sprite listenTypeSprites[2]; ///< invert, FILTER
extern const Sprite responseSprites[3];   ///< panel labels O, V, X
extern const Sprite speedSprites[5];      ///< +6, +3, 0, -3, -6

/** The lit lamp inside the BAND-SPLIT button. */
extern const Sprite splitLampSprite;
/** The lit lamp inside the HQ button. */
extern const Sprite hqLampSprite;
/** The Bypass lever at the left, covering the engraved dot (effect bypassed). */
extern const Sprite bypassOnSprite;
/** The Bypass lever at the right, the dot visible (effect active). */
extern const Sprite bypassOffSprite;

/** A named set of the table as one run of sprites (digit sets as sets x 11). */
struct SpriteRun
{
    const char* name;
    const Sprite* first;
    int count;
};

/** Every named set, once each, in the order declared above. */
extern const SpriteRun spriteTable[19];

} // namespace dorla
