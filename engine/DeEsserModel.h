#pragma once

#include "ReductionCurve.h"
#include "ResponseProfile.h"

#include <array>
#include <vector>

namespace dorla
{

/** Every number that gives the de-esser its sound. One shared, immutable
    instance per loaded module (getDeEsserModel); each engine copies it so the
    audio thread never reads shared data. */
struct DeEsserModel
{
    double minFrequency = 1788.1;
    double maxFrequency = 15293.6;
    double bandQ = 0.7604;
    double bandQFrequency = 33490.0;
    std::vector<double> bandGainAxis;
    std::vector<double> bandGainValues;
    std::vector<double> shapeAxis;
    std::vector<double> cornerFrequencies;
    std::vector<double> secondShapeQ;
    std::vector<double> shapeExponent;
    double tableOffset = -4.0;
    double tableScale = 0.02;
    std::vector<double> tableAxis;
    std::vector<double> tableReferenceHz;
    std::vector<std::vector<double>> shapeTable;
    double highPassHz = 250.0;
    double detectorLowPassHz = 0.0;
    double detectorLowPassQ = 0.7071;
    double peak1Hz = 0.0;
    double peak1GainDb = 0.0;
    double peak1Q = 0.7071;
    double peak2Hz = 0.0;
    double peak2GainDb = 0.0;
    double peak2Q = 0.7071;
    std::vector<double> weightingAxisHz;
    std::vector<double> weightingDb;
    std::array<ResponseProfile, 3> profiles {};
    std::array<std::vector<double>, 3> reductionAxes;
    std::array<std::vector<ReductionCurve>, 3> curveFamilies;
    double maxReductionDb = 19.94;
    double curveGapFactor = 1.5;
    std::array<double, 5> speedFactors { 0.408, 0.66, 1.0, 1.192, 1.497 };
    std::array<double, 4> splitFactors { 1.0, 1.0, 1.0, 1.0 };
    bool speedScalesLastPair = true;
    double lookaheadMs = 3.0;
};

/** The calibrated model: the defaults above with every measured value put in. */
DeEsserModel buildCalibratedModel();

/** The process-wide calibrated model, built on first use (thread-safe) and
    never changed afterwards. */
const DeEsserModel& getDeEsserModel();

/** Band centre in Hz for a normalised Frequency value, clamped to 0..1. */
double bandCentreForNormalisedFrequency (const DeEsserModel& model, double normalised);

/** Band Q at a band centre: q0 * sqrt((fc / fq)^2 + 1). */
double bandQForCentre (const DeEsserModel& model, double centreHz);

/** The frequency shown to the user for a value of the freq parameter (0..1):
    where the detection band's shape reaches one half. */
double normalisedFrequencyToHz (double normalised);

/** Geometric bisection for the frequency at which |H(f/fc)|^4 = 0.5 for a
    second-order high-pass of corner fc and quality q. */
double solveDisplayFrequency (double centreHz, double q);

} // namespace dorla
