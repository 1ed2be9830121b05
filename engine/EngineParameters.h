#pragma once

#include <cstdint>

namespace dorla
{

/** The settings the processor hands to the engine, one plain fixed-size record.
    The engine clamps out-of-range values where it uses them. */
struct EngineParameters
{
    /** Reduction amount in dB, 0..20; the engine glides toward it. */
    double reductionDb = 0.0;
    /** Normalised detection frequency, 0..1. */
    double frequency = 0.6566;
    /** Dry/Wet, 0..10: the depth of the effect (0 still leaves a tenth). */
    double dryWet = 10.0;
    /** Attenuate only the split band instead of the whole signal. */
    bool bandSplit = false;
    /** 0 normal output; 1 the band signal; 2 processed minus 0.992 times dry. */
    std::int32_t listenOutput = 0;
    /** Response profile: 0 "X", 1 "V", 2 "D". */
    std::int32_t response = 1;
    /** Speed choice: 0 "+6" .. 4 "-6". */
    std::int32_t speed = 2;
    /** With listenOutput 0: output dry minus 0.75 times the processed signal. */
    bool dryMinusWetListen = false;
    /** Output gain in dB, glided. */
    double outputGainDb = 0.0;
    /** Crossfade to the lookahead path (adds lookaheadSamples of latency). */
    bool highQuality = false;
};

} // namespace dorla
