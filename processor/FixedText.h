#pragma once

#include <juce_core/juce_core.h>

namespace dorla
{

/** value in fixed-point notation with exactly `decimals` digits after a full
    stop, no grouping and no exponent, whatever the global C or C++ locale
    (a host may have changed either). */
juce::String formatFixed (double value, int decimals);

} // namespace dorla
