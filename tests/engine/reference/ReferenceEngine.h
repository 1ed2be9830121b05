#pragma once

#include "engine/DeEsserEngine.h"

#include <cstdint>

namespace dorla::reference
{

/** The engine as a plain per-sample loop: every step of the de-esser written
    once per sample and channel, in the order a reader follows it. It shares
    the designs (filters, time constants, threshold tables, gain curve) and
    the lifecycle with the engine and replaces only process, so the fast,
    block-wise process can be checked against it to rounding and timed
    beside it. Not meant for real-time use: while Reduction glides it
    rebuilds the whole gain curve at every sample. */
class ReferenceEngine : public DeEsserEngine
{
public:
    using DeEsserEngine::DeEsserEngine;

    /** Same contract as DeEsserEngine::process. */
    void process (const double* const* input, double* const* output, std::int32_t numSamples) noexcept;
};

} // namespace dorla::reference
