#include "processor/OutsideNumber.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace dorla
{

namespace
{
// More significant digits than any double needs to be read back exactly; the
// rest only decide whether the tail is zero.
constexpr int keptDigits = 40;
// Beyond 10^±400 every value is infinite or zero as a double, so exponents
// are saturated well outside that and never overflow an integer.
constexpr long decidedExponent = 400;
constexpr long saturatedExponent = 100000;

bool isAsciiSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

bool startsWithWord (std::string_view text, std::string_view lowerCaseWord) noexcept
{
    if (text.size() < lowerCaseWord.size())
        return false;
    for (size_t i = 0; i < lowerCaseWord.size(); ++i)
        if ((text[i] | 0x20) != lowerCaseWord[i])
            return false;
    return true;
}

long saturate (long exponent) noexcept { return std::clamp (exponent, -saturatedExponent, saturatedExponent); }

/** The significant digits of a decimal number and its exponent: the value is
    0.digits times 10 to the exponent. */
struct Decimal
{
    char digits[keptDigits + 1] = {};
    int count = 0;
    long exponent = 0;
};

/** Reads digits with at most one point from text[pos]; returns the position
    after them. */
size_t readMantissa (std::string_view text, size_t pos, Decimal& decimal) noexcept
{
    bool pointSeen = false;
    bool droppedNonZero = false;
    for (; pos < text.size(); ++pos)
    {
        const char c = text[pos];
        if (c == '.' && !pointSeen)
        {
            pointSeen = true;
            continue;
        }
        if (!isDigit (c))
            break;
        if (decimal.count == 0 && c == '0')
        {
            // A leading zero: only one after the point moves the value.
            if (pointSeen)
                decimal.exponent = saturate (decimal.exponent - 1);
            continue;
        }
        if (!pointSeen)
            decimal.exponent = saturate (decimal.exponent + 1);
        if (decimal.count < keptDigits)
            decimal.digits[decimal.count++] = c;
        else
            droppedNonZero = droppedNonZero || c != '0';
    }
    // A sticky last digit keeps the rounding direction of a long tail.
    if (droppedNonZero)
        decimal.digits[decimal.count++] = '1';
    return pos;
}

/** Adds an exponent part at text[pos] when digits follow its letter. */
void readExponent (std::string_view text, size_t pos, Decimal& decimal) noexcept
{
    if (pos >= text.size() || (text[pos] != 'e' && text[pos] != 'E'))
        return;
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    long exponent = 0;
    for (; pos < text.size() && isDigit (text[pos]); ++pos)
        exponent = saturate (exponent * 10 + (text[pos] - '0'));
    decimal.exponent = saturate (decimal.exponent + (negative ? -exponent : exponent));
}

double toMagnitude (const Decimal& decimal) noexcept
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (decimal.exponent > decidedExponent)
        return infinity;
    if (decimal.exponent < -decidedExponent)
        return 0.0;

    // "0.", the digits, "e" and the exponent: short and bounded.
    char text[keptDigits + 16] = { '0', '.' };
    char* end = std::copy (decimal.digits, decimal.digits + decimal.count, text + 2);
    *end++ = 'e';
    end = std::to_chars (end, text + sizeof (text), decimal.exponent).ptr;

    double value = 0.0;
    if (std::from_chars (text, end, value).ec == std::errc::result_out_of_range)
        return decimal.exponent > 0 ? infinity : 0.0;
    return value;
}
} // namespace

double parseOutsideNumber (std::string_view text) noexcept
{
    size_t pos = 0;
    while (pos < text.size() && isAsciiSpace (text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';

    const auto rest = text.substr (pos);
    if (startsWithWord (rest, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithWord (rest, "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    Decimal decimal;
    pos = readMantissa (text, pos, decimal);
    if (decimal.count == 0)
        return 0.0; // no digits, or only zeros
    readExponent (text, pos, decimal);
    const double magnitude = toMagnitude (decimal);
    return negative ? -magnitude : magnitude;
}

double parseOutsideNumber (const juce::String& text) noexcept
{
    return parseOutsideNumber (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

} // namespace dorla
