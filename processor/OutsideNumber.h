#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace dorla
{

/** A number read from outside text (a state blob, the settings file) the way
    the framework's text-to-double conversion reads it, but defined on any
    text: leading ASCII white space and one sign are skipped; "nan" and "inf"
    (any letter case) give not-a-number and infinity; otherwise the leading
    decimal number with an optional exponent is taken, rounded correctly, and
    text with no digits gives 0. Magnitudes beyond the double range give
    infinity or zero, however long the exponent. No locale is consulted. */
double parseOutsideNumber (std::string_view text) noexcept;

/** The same for a framework string (its UTF-8 form). */
double parseOutsideNumber (const juce::String& text) noexcept;

} // namespace dorla
