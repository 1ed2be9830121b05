/*
 * Writes a double as fixed-point text with exactly the given number of decimals, using the classic
 * locale.
 */
#include "processor/FixedText.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace dorla
{

juce::String formatFixed (double value, int decimals)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::fixed << std::setprecision (decimals) << value;
    return juce::String (out.str());
}

} // namespace dorla
