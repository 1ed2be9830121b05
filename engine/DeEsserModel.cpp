#include "DeEsserModel.h"
#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace dorla
{

const DeEsserModel& getDeEsserModel()
{
    // A function-local static gives thread-safe one-time construction: a
    // second caller waits for the first build, and a build that throws leaves
    // the instance unbuilt so the next call tries again.
    static const DeEsserModel model = buildCalibratedModel();
    return model;
}

double bandCentreForNormalisedFrequency (const DeEsserModel& model, double normalised)
{
    const double x = std::clamp (normalised, 0.0, 1.0);
    return std::pow (model.maxFrequency / model.minFrequency, x) * model.minFrequency;
}

double bandQForCentre (const DeEsserModel& model, double centreHz)
{
    const double ratio = centreHz / model.bandQFrequency;
    return model.bandQ * std::sqrt (ratio * ratio + 1.0);
}

double normalisedFrequencyToHz (double normalised)
{
    const auto& model = getDeEsserModel();
    const double centre = bandCentreForNormalisedFrequency (model, normalised);
    return solveDisplayFrequency (centre, bandQForCentre (model, centre));
}

double solveDisplayFrequency (double centreHz, double q)
{
    double hi = 4.0 * centreHz;
    double lo = 0.5 * centreHz;

    for (int i = 0; i < 60; ++i)
    {
        const double m = std::sqrt (hi * lo);
        const double h = secondOrderHighPass (m / centreHz, q);
        const double h2 = h * h;

        if (h2 * h2 < 0.5)
            lo = m;
        else
            hi = m;
    }

    return std::sqrt (lo * hi);
}

} // namespace dorla
