/*
 * Builds the calibrated DeEsserModel that getDeEsserModel hands out once. buildCalibratedModel
 * sets the scalar filter, band and reduction settings, then three helpers fill the rest.
 * storeResponseProfiles writes each response profile's time constants and levels from profileRows,
 * storeVectors sets the frequency axes with their matching values, and storeTables copies the
 * shape table and per-profile reduction curve families from the calibration tables. Each helper
 * writes its own fields, so their order in buildCalibratedModel does not change the result.
 */
#include "CalibratedModelTables.h"
#include "DeEsserModel.h"

#include <cstddef>
#include <iterator>
#include <utility>

namespace dorla
{

namespace
{

/** One time constant or level of the three Response profiles, in the order
    "X", "V", "D". */
struct ProfileRow
{
    // A pointer to member, so one loop can write any double field of a profile.
    double ResponseProfile::*field;
    // Indexed by profile number p; entry 0 goes to profiles[0].
    double values[3];
};

const ProfileRow profileRows[] = {
    { &ResponseProfile::bandAttackMs, { 8.48615, 8.19264, 7.81704 } },
    { &ResponseProfile::bandReleaseMs, { 7.22532, 7.13159, 7.18942 } },
    { &ResponseProfile::bandLevelAttackMs, { 1.48133, 1.36, 1.66778 } },
    { &ResponseProfile::bandLevelReleaseMs, { 2.93677, 2.966, 3.28195 } },
    { &ResponseProfile::detectorAttackMs, { 1.18281, 1.1597, 139.195 } },
    { &ResponseProfile::detectorReleaseMs, { 3.43193, 3.42181, 101.998 } },
    { &ResponseProfile::detectorStage2AttackMs, { 0.0, 0.0, 0.0 } },
    { &ResponseProfile::detectorStage2ReleaseMs, { 0.0, 0.0, 0.0 } },
    { &ResponseProfile::detectorSmoothAttackMs, { 25.1853, 4.31249, 129.646 } },
    { &ResponseProfile::detectorSmoothReleaseMs, { 20.3906, 44.6202, 101.748 } },
    { &ResponseProfile::differenceAttackMs, { 2.05061, 2.07398, 2.18821 } },
    { &ResponseProfile::differenceReleaseMs, { 3.48363, 3.70179, 3.55778 } },
    { &ResponseProfile::detectorOffsetDb, { -51.3979, -51.4823, -51.0329 } },
    { &ResponseProfile::detectorLevelScale, { 0.998186, 0.995293, 1.00196 } },
    { &ResponseProfile::differenceFloorDb, { -36.9772, -41.9001, -36.975 } },
};

void storeResponseProfiles (DeEsserModel& model)
{
    // Reads row.values[p], so this relies on model.profiles having no more than the three entries
    // each row holds.
    for (std::size_t p = 0; p < model.profiles.size(); ++p)
    {
        auto& profile = model.profiles[p];

        // Each row names a different field, so the rows can be listed in any order.
        for (const auto& row : profileRows)
            profile.*row.field = row.values[p];

        // Every profile smooths the level difference itself, so the branches
        // that logDetector and levelFloorDb steer stay unused and keep their
        // defaults.
        profile.differenceMode = true;
    }
}

void storeVectors (DeEsserModel& model)
{
    // Paired by index with bandGainValues: eight frequencies, eight values.
    model.bandGainAxis = { 1788.08, 2607.9, 3714.66, 5347.29, 7318.61, 7732.24, 11277.3, 15293.6 };
    model.bandGainValues = { 0.51894, 0.543096, 0.565463, 0.58724, 0.602299, 0.604252, 0.608515, 0.595888 };

    // The parametric split-band shape only matters for a model without a
    // shape table; it is kept so the model stays complete.
    model.shapeAxis = { 1788.08, 7318.61, 15293.6 };
    model.cornerFrequencies = { 1734.66, 7059.24, 15647.5 };
    model.secondShapeQ = { 0.695616, 0.703998, 0.724761 };
    model.shapeExponent = { 0.701416, 0.731355, 0.774085 };

    model.tableAxis = { 1788.08, 7318.61, 15293.6 };
    model.tableReferenceHz = { 1130.46, 4495.34, 10227.2 };

    // Eleven frequencies, paired one for one with the eleven weightingDb entries.
    model.weightingAxisHz = {
        1000.0, 2000.0, 3000.0, 4000.0, 5000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0, 20000.0
    };
    model.weightingDb = { -1.63727, -2.78336, -0.33121, 1.6681,   0.963423, -1.91801,
                          -4.85366, -6.46885, -7.02215, -7.23585, -7.29202 };

    // One axis per profile, each nine points from 0 to 20 dB.
    model.reductionAxes[0] = { 0.0, 2.4637, 4.9163, 7.2643, 9.733, 12.2142, 14.6742, 17.1539, 20.0 };
    model.reductionAxes[1] = { 0.0, 2.3409, 4.9262, 7.2872, 9.7607, 12.2368, 14.7183, 17.196, 20.0 };
    model.reductionAxes[2] = { 0.0, 2.4683, 4.9293, 7.2861, 9.7599, 12.2397, 14.7158, 17.1874, 20.0 };
}

void storeTables (DeEsserModel& model)
{
    using namespace calibration;

    // Clearing first keeps a second call from appending a duplicate copy of the rows.
    model.shapeTable.clear();
    for (const auto& row : shapeTableRows)
        model.shapeTable.emplace_back (std::begin (row), std::end (row));

    // responseCount comes from the calibration tables and indexes both curveGains and
    // model.curveFamilies.
    for (std::size_t p = 0; p < responseCount; ++p)
    {
        auto& family = model.curveFamilies[p];
        family.clear();

        for (const auto& curve : curveGains[p])
        {
            ReductionCurve c;
            // Each curve's level axis is the tail of the shared levelGrid from firstLevel on; with
            // firstLevel 3 and levelGridSize 10 it gets the last seven levels.
            c.levelAxis.assign (levelGrid + curve.firstLevel, levelGrid + levelGridSize);
            // Copies pointCount gains from the curve's own array.
            c.gainValues.assign (curve.gains, curve.gains + curve.pointCount);
            family.push_back (std::move (c));
        }
    }
}

} // namespace

DeEsserModel buildCalibratedModel()
{
    DeEsserModel model;

    model.minFrequency = 1788.08;
    model.maxFrequency = 15293.6;
    model.bandQ = 0.760387;
    model.bandQFrequency = 33490.3;

    model.tableOffset = -4.0;
    model.tableScale = 0.02;

    model.highPassHz = 53.3366;
    model.detectorLowPassHz = 0.0;
    model.detectorLowPassQ = 0.7071;
    model.peak1Hz = 362.322;
    model.peak1GainDb = -3.30067;
    model.peak1Q = 0.385352;
    model.peak2Hz = 1133.7;
    model.peak2GainDb = -0.792053;
    model.peak2Q = 2.97785;

    model.maxReductionDb = 19.94;
    model.curveGapFactor = 1.49744;
    model.speedFactors = { 0.228468, 0.632605, 1.0, 1.48471, 1.93416 };
    model.splitFactors = { 2.40035, 2.61318, 1.0, 1.0 };
    model.speedScalesLastPair = false;

    storeResponseProfiles (model);
    storeVectors (model);
    storeTables (model);
    return model;
}

} // namespace dorla
