#pragma once

namespace dorla
{

/** Time constants and level floors of one Response choice ("X", "V" or "D").
    Time constants are in milliseconds; the engine turns them into one-pole
    coefficients together with the speed and split factors. */
struct ResponseProfile
{
    double bandAttackMs = 10.9;
    double bandReleaseMs = 9.3;
    double bandLevelAttackMs = 0.7;
    double bandLevelReleaseMs = 3.1;
    double detectorAttackMs = 2.6;
    double detectorReleaseMs = 47.0;
    double detectorStage2AttackMs = 0.0;
    double detectorStage2ReleaseMs = 0.0;
    bool logDetector = false;
    double detectorSmoothAttackMs = 5.0;
    double detectorSmoothReleaseMs = 45.0;
    bool differenceMode = false;
    double differenceAttackMs = 1.5;
    double differenceReleaseMs = 3.2;
    double detectorOffsetDb = -52.8;
    double detectorLevelScale = 0.972;
    double levelFloorDb = -300.0;
    double differenceFloorDb = -1000000000.0;
};

} // namespace dorla
