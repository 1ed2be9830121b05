// The block-wise engine against the plain per-sample reference: the same
// samples and the same deepest gain to rounding, for every mode, rate,
// channel count, chunking, automation and input oddity, on every
// instruction-set path this CPU can take.

#include "EngineTestSupport.h"
#include "reference/ReferenceEngine.h"

#include "engine/DeEsserEngine.h"
#include "engine/InstructionSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace dorla::test
{
namespace
{

// Absolute bound on the difference in each output sample and in each chunk's deepest gain. The
// checks below are written as !(error <= tolerance), so a NaN difference also fails.
constexpr double tolerance = 1e-12;

/** A record change at a sample position of the run. */
struct Change
{
    // A change takes effect at the first chunk start at or past atSeconds times the rate, not at
    // that exact sample. For example, 0.0113 s at 48 kHz is sample 542.4, and with chunks of 13 it
    // lands at 546.
    double atSeconds;
    // Edits the running record in place, so each change builds on the ones before it.
    std::function<void (EngineParameters&)> edit;
};

// One scenario. The fields after chunks have defaults, so a case's brace list can stop after
// chunks or after any later field.
struct AccuracyCase
{
    const char* name;
    double sampleRate;
    std::int32_t channels;
    // Applied over the base record of 10 dB reduction. If it is empty, that base record is used as
    // it stands.
    std::function<void (EngineParameters&)> start;
    // Must be sorted by time. Only the next one is checked, and at most one is applied per chunk.
    std::vector<Change> changes;
    // The chunk sizes are used in turn, over and over. A 0 entry makes an empty process call. The
    // list must not be empty, because the index is taken modulo its size.
    std::vector<int> chunks;
    // When true, the block-wise engine reads from and writes to the same buffer.
    bool inPlace = false;
    bool badSamples = false;
    // Edits the calibrated model before both engines are built from it.
    std::function<void (DeEsserModel&)> model = {};
};

/** Tone, noise and bursts of hiss that differ per channel, so the detector,
    the gain computer and the lookahead all move. */
std::vector<Signal> testInput (double sampleRate, std::int32_t channels, std::size_t length)
{
    std::vector<Signal> input;
    for (std::int32_t c = 0; c < channels; ++c)
    {
        const auto seed = static_cast<std::uint32_t> (100 + c);
        // The tone sits at 150 Hz plus 40 Hz per channel and is buried in low white noise. The
        // seed of 100 plus the channel gives each channel its own noise.
        Signal s = add (sine (length, sampleRate, 150.0 + 40.0 * c, 0.3), whiteNoise (length, 0.02, seed));
        const Signal hiss = bandNoise (length, sampleRate, 5000.0, 9000.0, 0.25, seed);
        // The burst length at 48 kHz is 1440 samples for channel 0 and 97 samples more for each
        // further channel. Hiss fills the second of every three bursts, so for channel 0 that is
        // samples 1440 to 2879, then 5760 to 7199, and so on.
        const auto burst = static_cast<std::size_t> (sampleRate * 0.03) + static_cast<std::size_t> (c) * 97;
        for (std::size_t i = 0; i < length; ++i)
            if ((i / burst) % 3 == 1)
                s[i] += hiss[i];
        input.push_back (s);
    }
    return input;
}

/** Samples that must enter as silence: non-finite, and finite but too large to square safely. */
void spoil (std::vector<Signal>& input)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300, -2e100 };
    for (std::size_t c = 0; c < input.size(); ++c)
        for (std::size_t k = 0; k < 40; ++k)
        {
            // Forty positions per channel, spaced 977 apart and offset by 131 per channel, wrap
            // around the signal length. Stepping through the table with k plus c gives every
            // channel all five kinds of bad value.
            const std::size_t at = (k * 977 + c * 131) % input[c].size();
            input[c][at] = bad[(k + c) % std::size (bad)];
        }
}

/** Runs both engines over the same chunks and changes; returns a description
    of the first disagreement beyond tolerance, or an empty string. */
std::string compareWithReference (const AccuracyCase& c)
{
    // A copy, so the case's model edit stays within this comparison.
    DeEsserModel model = getDeEsserModel();
    if (c.model)
        c.model (model);

    EngineParameters parameters;
    parameters.reductionDb = 10.0;
    if (c.start)
        c.start (parameters);

    // Both engines get the same model, rate, channel count and record, so any difference comes
    // from their processing alone.
    DeEsserEngine fast (model);
    reference::ReferenceEngine plain (model);
    fast.prepare (c.sampleRate, c.channels);
    plain.prepare (c.sampleRate, c.channels);
    fast.setParameters (parameters);
    plain.setParameters (parameters);

    // 0.3 s of signal, which is 14400 samples at 48 kHz.
    const auto length = static_cast<std::size_t> (c.sampleRate * 0.3);
    std::vector<Signal> input = testInput (c.sampleRate, c.channels, length);
    if (c.badSamples)
        spoil (input);

    // The block-wise output starts as a copy of the input, so in-place mode finds the input
    // samples in its own buffer.
    std::vector<Signal> fastOut = input;
    std::vector<Signal> plainOut (input.size(), Signal (length));
    std::size_t nextChange = 0;
    std::size_t pos = 0;
    std::size_t chunkIndex = 0;
    double largest = 0.0;

    while (pos < length)
    {
        // Uses an if, not a while, so two changes due at the same chunk start are spread over two
        // chunks.
        if (nextChange < c.changes.size() &&
            static_cast<double> (pos) >= c.changes[nextChange].atSeconds * c.sampleRate)
        {
            c.changes[nextChange++].edit (parameters);
            fast.setParameters (parameters);
            plain.setParameters (parameters);
        }

        // The next chunk size in the cycle, cut to what remains. A zero size leaves pos unchanged,
        // but the cycle still moves on, so the loop ends.
        const auto size = std::min (length - pos, static_cast<std::size_t> (c.chunks[chunkIndex++ % c.chunks.size()]));
        std::vector<const double*> in;
        std::vector<double*> out;
        std::vector<double*> plainPointers;
        for (std::size_t ch = 0; ch < input.size(); ++ch)
        {
            // In place, the input pointers are the same as the output pointers.
            in.push_back ((c.inPlace ? fastOut[ch] : input[ch]).data() + pos);
            out.push_back (fastOut[ch].data() + pos);
            plainPointers.push_back (plainOut[ch].data() + pos);
        }

        const auto samples = static_cast<std::int32_t> (size);
        fast.process (in.data(), out.data(), samples);
        // The block-wise engine has already overwritten fastOut. The reference must read the
        // untouched input, so the pointers are moved to it.
        if (c.inPlace)
            for (std::size_t ch = 0; ch < input.size(); ++ch)
                in[ch] = input[ch].data() + pos;
        plain.process (in.data(), plainPointers.data(), samples);

        for (std::size_t ch = 0; ch < input.size(); ++ch)
            for (std::size_t i = pos; i < pos + size; ++i)
            {
                const double error = std::abs (fastOut[ch][i] - plainOut[ch][i]);
                if (!(error <= tolerance))
                    return "sample " + std::to_string (i) + " of channel " + std::to_string (ch) + ": " +
                           std::to_string (fastOut[ch][i]) + " instead of " + std::to_string (plainOut[ch][i]);
                // Tracks the reference's peak output for the check for silence below.
                largest = std::max (largest, std::abs (plainOut[ch][i]));
            }

        // Each chunk's deepest gain is compared and then reset to 0 in both engines, so every
        // chunk is judged on its own.
        if (!(std::abs (fast.blockMinGainDb - plain.blockMinGainDb) <= tolerance))
            return "deepest gain " + std::to_string (fast.blockMinGainDb) + " instead of " +
                   std::to_string (plain.blockMinGainDb) + " after sample " + std::to_string (pos + size);

        fast.blockMinGainDb = 0.0;
        plain.blockMinGainDb = 0.0;
        pos += size;
    }

    // A silent comparison would prove nothing.
    if (largest < 1e-3)
        return "the output stayed silent";
    // An empty string means the two engines agree.
    return {};
}

// Builds a start or edit function that sets the response profile. The cases call profiles 0, 1 and
// 2 X, V and D.
const auto response = [] (std::int32_t r) { return [r] (EngineParameters& p) { p.response = r; }; };

const AccuracyCase cases[] = {
    { "response X", 48000.0, 2, response (0), {}, { 64 } },
    { "response V", 48000.0, 2, response (1), {}, { 64 } },
    { "response D, slow",
      48000.0,
      2,
      [] (EngineParameters& p)
      {
          p.response = 2;
          p.speed = 4;
      },
      {},
      { 64 } },
    { "response X, fast, band split",
      48000.0,
      2,
      [] (EngineParameters& p)
      {
          p.response = 0;
          p.speed = 0;
          p.bandSplit = true;
      },
      {},
      { 64 } },
    { "band split switched on and off",
      48000.0,
      2,
      {},
      { { 0.1, [] (EngineParameters& p) { p.bandSplit = true; } },
        { 0.2, [] (EngineParameters& p) { p.bandSplit = false; } } },
      { 100 } },
    { "HQ on", 48000.0, 2, [] (EngineParameters& p) { p.highQuality = true; }, {}, { 64 } },
    { "HQ crossfades in and out, odd chunks",
      48000.0,
      2,
      {},
      { { 0.05, [] (EngineParameters& p) { p.highQuality = true; } },
        { 0.052, [] (EngineParameters& p) { p.highQuality = false; } },
        { 0.1, [] (EngineParameters& p) { p.highQuality = true; } } },
      { 7, 1, 64, 13, 0, 333 } },
    { "listen band", 48000.0, 2, [] (EngineParameters& p) { p.listenOutput = 1; }, {}, { 64 } },
    { "listen difference, HQ crossfade",
      48000.0,
      2,
      [] (EngineParameters& p) { p.listenOutput = 2; },
      { { 0.1, [] (EngineParameters& p) { p.highQuality = true; } } },
      { 64 } },
    { "dry minus wet, band split",
      48000.0,
      2,
      [] (EngineParameters& p)
      {
          p.dryMinusWetListen = true;
          p.bandSplit = true;
      },
      {},
      { 64 } },
    { "listen outputs switched while running",
      48000.0,
      2,
      {},
      { { 0.05, [] (EngineParameters& p) { p.listenOutput = 1; } },
        { 0.1, [] (EngineParameters& p) { p.listenOutput = 2; } },
        { 0.15,
          [] (EngineParameters& p)
          {
              p.listenOutput = 0;
              p.dryMinusWetListen = true;
          } } },
      { 50 } },
    { "dry/wet glides, output gain glides",
      48000.0,
      2,
      [] (EngineParameters& p) { p.dryWet = 0.0; },
      { { 0.1,
          [] (EngineParameters& p)
          {
              p.dryWet = 4.5;
              p.outputGainDb = -6.0;
          } } },
      { 64 } },
    { "reduction glides across the axis, response changes mid-glide",
      48000.0,
      2,
      [] (EngineParameters& p) { p.reductionDb = 0.0; },
      { { 0.02, [] (EngineParameters& p) { p.reductionDb = 20.0; } },
        { 0.05, [] (EngineParameters& p) { p.response = 0; } },
        { 0.12,
          [] (EngineParameters& p)
          {
              p.reductionDb = 3.0;
              p.response = 2;
          } },
        { 0.2, [] (EngineParameters& p) { p.reductionDb = 12.5; } } },
      { 64 } },
    { "reduction retargeted every chunk",
      48000.0,
      2,
      {},
      { { 0.01, [] (EngineParameters& p) { p.reductionDb = 18.0; } },
        { 0.0113, [] (EngineParameters& p) { p.reductionDb = 1.0; } },
        { 0.0127, [] (EngineParameters& p) { p.reductionDb = 9.0; } } },
      { 13 } },
    { "frequency sweeps with band split",
      48000.0,
      2,
      [] (EngineParameters& p) { p.bandSplit = true; },
      { { 0.05, [] (EngineParameters& p) { p.frequency = 0.1; } },
        { 0.1, [] (EngineParameters& p) { p.frequency = 0.95; } },
        { 0.15, [] (EngineParameters& p) { p.frequency = 0.4; } } },
      { 64 } },
    { "44.1 kHz", 44100.0, 2, {}, {}, { 512 } },
    { "96 kHz, HQ", 96000.0, 2, [] (EngineParameters& p) { p.highQuality = true; }, {}, { 480 } },
    { "192 kHz, band split, reduction glide",
      192000.0,
      2,
      [] (EngineParameters& p) { p.bandSplit = true; },
      { { 0.05, [] (EngineParameters& p) { p.reductionDb = 20.0; } } },
      { 1024 } },
    { "mono, sample by sample",
      48000.0,
      1,
      [] (EngineParameters& p) { p.highQuality = true; },
      { { 0.05, [] (EngineParameters& p) { p.reductionDb = 15.0; } } },
      { 1 } },
    { "eight channels, odd chunks",
      48000.0,
      8,
      [] (EngineParameters& p) { p.bandSplit = true; },
      { { 0.1, [] (EngineParameters& p) { p.highQuality = true; } } },
      { 7, 1, 64, 13, 0, 333 } },
    { "in place", 48000.0, 2, {}, { { 0.1, [] (EngineParameters& p) { p.highQuality = true; } } }, { 129 }, true },
    { "non-finite and huge samples",
      48000.0,
      2,
      [] (EngineParameters& p) { p.bandSplit = true; },
      { { 0.1, [] (EngineParameters& p) { p.highQuality = true; } } },
      { 64 },
      false,
      true },
    { "log-domain detector with low-pass",
      48000.0,
      2,
      {},
      {},
      { 64 },
      false,
      false,
      [] (DeEsserModel& m)
      {
          // Only profile 1 is edited, and this case leaves response at its default.
          m.profiles[1].differenceMode = false;
          m.profiles[1].logDetector = true;
          m.detectorLowPassHz = 9000.0;
          // Empty weighting tables give this model no weighting curve.
          m.weightingAxisHz.clear();
          m.weightingDb.clear();
      } },
    { "plain detector, two stages, level floor",
      48000.0,
      2,
      {},
      {},
      { 64 },
      false,
      false,
      [] (DeEsserModel& m)
      {
          m.profiles[1].differenceMode = false;
          m.profiles[1].detectorStage2AttackMs = 2.0;
          m.profiles[1].detectorStage2ReleaseMs = 30.0;
          m.profiles[1].levelFloorDb = -80.0;
          m.peak2Hz = 0.0;
      } },
    { "one curve, glide",
      48000.0,
      2,
      [] (EngineParameters& p) { p.reductionDb = 0.0; },
      { { 0.05, [] (EngineParameters& p) { p.reductionDb = 20.0; } } },
      { 64 },
      false,
      false,
      [] (DeEsserModel& m)
      {
          m.profiles[1].differenceMode = false;
          m.peak1Hz = 0.0;
          m.reductionAxes[1] = { 0.0 };
          // A single curve at amount 0 means the reduction glide from 0 to 20 dB never moves
          // between curves.
          m.curveFamilies[1] = { ReductionCurve { { -40.0, -30.0, -25.0 }, { 0.0, -1.0, -3.0 } } };
      } },
};

TEST (FastEngineAccuracy, AgreesWithThePerSampleReferenceOnEveryInstructionSet)
{
    // This becomes true once a forced set reads back as the active one. The final check fails if
    // no pass ever did.
    bool widestRan = false;
    for (const auto set : { InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512 })
    {
        // Sets this CPU lacks are refused and skipped.
        if (!forceInstructionSet (set))
            continue;
        SCOPED_TRACE (instructionSetName (set));
        widestRan = widestRan || set == activeInstructionSet();
        for (const auto& c : cases)
            EXPECT_EQ (compareWithReference (c), "") << c.name;
    }
    // Restores automatic selection, so later tests run on the set the CPU would choose.
    clearForcedInstructionSet();
    EXPECT_TRUE (widestRan);
}

TEST (FastEngineAccuracy, ForcingAnInstructionSetTheCpuLacksChangesNothing)
{
    // Forcing an unsupported set must return false and leave this choice in place. Clearing a
    // forced baseline must bring it back.
    const InstructionSet before = activeInstructionSet();
    for (const auto set : { InstructionSet::avx2, InstructionSet::avx512 })
        if (!isSupported (set))
        {
            EXPECT_FALSE (forceInstructionSet (set));
            EXPECT_EQ (activeInstructionSet(), before);
        }
    EXPECT_TRUE (forceInstructionSet (InstructionSet::baseline));
    EXPECT_EQ (activeInstructionSet(), InstructionSet::baseline);
    clearForcedInstructionSet();
    EXPECT_EQ (activeInstructionSet(), before);
}

} // namespace
} // namespace dorla::test
