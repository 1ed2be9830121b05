/*
 * Maps a point in design units to the control under it, if there is one. The checks run in a fixed
 * order and the first hit wins. Bypass comes first, then the button rows, the fader and the two
 * knobs, so overlapping areas favour earlier controls.
 */
#include "ui/FaceControls.h"

#include <cmath>

namespace dorla
{

// Strictly inside: a point exactly on the rim is a miss.
bool HitCircle::contains (float x, float y) const noexcept { return std::hypot (x - centreX, y - centreY) < radius; }

ControlHit findControlAt (float x, float y) noexcept
{
    if (bypassButtonRect.contains (x, y))
        return { HitKind::bypassButton, "bypass", 0 };

    for (const auto& row : buttonRows)
        for (int i = 0; i < row.count; ++i)
            if (row.buttons[i].contains (x, y))
                return { HitKind::button, row.parameterId, i };

    if (reductionSliderRect.contains (x, y))
        return { HitKind::reductionSlider, "reduction", 0 };

    if (frequencyKnobCircle.contains (x, y))
        return { HitKind::frequencyKnob, "freq", 0 };

    if (dryWetKnobCircle.contains (x, y))
        return { HitKind::dryWetKnob, "wet", 0 };

    // Nothing hit gives a default hit.
    return {};
}

} // namespace dorla
