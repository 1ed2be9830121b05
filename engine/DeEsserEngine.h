#pragma once

#include "BiquadSection.h"
#include "ChannelState.h"
#include "DeEsserModel.h"
#include "EngineParameters.h"
#include "GainCurveSegment.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace dorla
{

/** The de-essing engine: band filters, detector, gain computer, lookahead,
    smoothing and output mixing for up to eight channels, in double precision.

    Calling order: construct; prepare; then per block setParameters (when the
    record changed, and always on the first block after construction or
    prepare) followed by process over the block's chunks. One thread at a time
    uses an engine; it has no locks.

    Memory is allocated only by the constructor and by prepare: setParameters
    and process work in fixed arrays and in vectors that prepare sized.

    The state is kept in public fields so the owner can read the latency
    (firLength, lookaheadSamples) and read and reset blockMinGainDb, and tests
    can look at the designed filters and curves. Only the operations write it. */
class DeEsserEngine
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int maxFirLength = 512;
    static constexpr int maxAmplitudes = maxFirLength / 2 + 1;
    static constexpr int gainCurveSize = 401;
    /** Reduction in dB that each step of gainCurve stands for. */
    static constexpr double gainCurveStepDb = 0.05;
    /** Level difference meaning "this reduction is never reached". */
    static constexpr double unreachedLevelDb = 1000.0;
    static constexpr int numCoefficients = 12;
    /** Input samples beyond this magnitude (and non-finite ones) are taken as
        silence: far above any real signal, yet small enough that squares and
        sums of squares stay finite. */
    static constexpr double maxInputMagnitude = 1.0e100;

    /** Copies the model and inverts its reduction curves; filters and time
        constants stay zero until prepare. */
    explicit DeEsserEngine (const DeEsserModel& model);

    /** Sizes and resets the engine for a sample rate and channel count
        (clamped to 1..8): FIR length, lookahead, rings, delay lines, designs. */
    void prepare (double sampleRate, std::int32_t channelCount);

    /** Makes the record the one in force and redesigns what it affects. */
    void setParameters (const EngineParameters& record) noexcept;

    /** De-esses numSamples samples of numChannels channels. input[i] and
        output[i] may be the same array; one channel's output must not overlap
        another channel's input. Call only after prepare. A non-finite or
        absurdly large input sample is taken as silence so it cannot poison
        the filter states. */
    void process (const double* const* input, double* const* output, std::int32_t numSamples) noexcept;

    /** Designs bandFir, splitBandFir and (with weighting data) weightingFir
        for parameters.frequency at sampleRate and firLength. */
    void designFirFilters() noexcept;

    /** Inverts every reduction curve of every profile into a 401-entry
        threshold table. Allocates; called by the constructor. */
    void buildThresholdTables();

    /** Rebuilds gainCurve for a Reduction amount in dB and the response in force. */
    void updateGainCurve (double amountDb) noexcept;

    /** The two threshold tables of the response in force that bracket a
        Reduction amount, and the blend between them. Only when
        gainCurveFollowsAmount. */
    GainCurveSegment gainCurveSegment (double amountDb) const noexcept;

    /** Whether the gain curve of the response in force depends on the
        Reduction amount (the family has two curves or more). */
    bool gainCurveFollowsAmount() const noexcept;

    /** Turns the selected profile's time constants into onePoleCoefficients and
        designs the detector equalisation, copying its coefficients (not its
        state) into every channel. */
    void updateTimeConstants() noexcept;

    /** RBJ peaking section at the current sample rate; identity when
        frequencyHz <= 0. */
    BiquadSection makePeakingBiquad (double frequencyHz, double gainDb, double q) const noexcept;

    /** exp(-1 / (ms * 0.001 * sampleRate)), or 0 for ms <= 0. */
    double onePoleCoefficient (double ms) const noexcept;

    /** Clears the histories, envelopes and queues of all eight channels and
        restarts the smoothing. */
    void resetChannels() noexcept;

    DeEsserModel model;
    EngineParameters parameters;
    std::vector<double> logCornerFrequencies;
    double sampleRate = 48000.0;
    std::int32_t numChannels = 1;
    std::int32_t firLength = 70;
    std::int32_t lookaheadSamples = 96;
    std::int32_t average1Length = 49;
    std::int32_t average2Length = 49;
    std::array<double, maxFirLength> bandFir {};
    std::array<double, maxFirLength> splitBandFir {};
    std::array<double, maxFirLength> weightingFir {};
    std::array<double, maxAmplitudes> bandAmplitudes {};
    std::array<double, maxAmplitudes> splitBandAmplitudes {};
    /** The cosines the FIR designs read for firCosineMatrixLength taps, row by
        row (see fillFirCosineMatrix); 0 length: not filled. Sized when the
        length changes, which only prepare does. */
    std::vector<double> firCosineMatrix;
    std::int32_t firCosineMatrixLength = 0;
    /** The weighting amplitudes behind weightingFir, and the FIR length they
        were designed for at the prepared rate (0: to be designed). */
    std::array<double, maxAmplitudes> weightingAmplitudes {};
    std::int32_t weightingDesignLength = 0;
    /** ln of each bin's frequency k * sampleRate / logBinLength, for the split
        band's table lookups (0 length: to be computed). */
    std::array<double, maxAmplitudes> logBinFrequencies {};
    std::int32_t logBinLength = 0;
    std::array<double, numCoefficients> onePoleCoefficients {};
    BiquadSection detectorHighPass;
    BiquadSection detectorLowPass;
    BiquadSection detectorPeak1;
    BiquadSection detectorPeak2;
    /** Per response profile, one table per reduction curve: entry j is the
        level difference at which that curve reaches j * 0.05 dB of reduction. */
    std::array<std::vector<std::vector<double>>, 3> thresholdTables;
    /** Per response profile and per curve k from 1 up: how many entries from
        the first on come out non-decreasing when the tables of curves k - 1
        and k are interpolated at any amount between them
        (GainCurveSegment::entriesInOrder). */
    std::array<std::vector<std::size_t>, 3> curveSegmentEntriesInOrder;
    /** The active curve, same layout, for the smoothed Reduction amount.
        While Reduction glides, process reads only the entries its lookups
        need straight from the tables; it brings this array up to date at
        the end of every call, so it always matches smoothedReductionDb
        between calls (and so once the glide has ended). */
    std::array<double, gainCurveSize> gainCurve {};
    /** The profile index and the Reduction amount of the last updateGainCurve,
        so a parameter record that moves neither leaves the curve alone. */
    std::size_t gainCurveProfile = std::numeric_limits<std::size_t>::max();
    double gainCurveAmountDb = 0.0;
    /** Lowest gain in dB applied since the owner last set it back to 0. */
    double blockMinGainDb = 0.0;
    bool smoothingStarted = false;
    double smoothedOutputGain = 1.0;
    double smoothedDepth = 1.0;
    double smoothedReductionDb = 0.0;
    double smoothedHqMix = 0.0;
    std::array<ChannelState, maxChannels> channels;
};

} // namespace dorla
