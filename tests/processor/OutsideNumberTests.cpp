/*
 * Checks dorla::parseOutsideNumber against juce::String::getDoubleValue for ordinary texts. For
 * NaN, extreme exponents, very long digit strings and a changed C locale, it checks against fixed
 * expected doubles instead.
 */
#include "processor/OutsideNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();

// Gives the string literals and std::strings in the tests one target through std::string_view.
double parseOutsideNumber (std::string_view text) { return dorla::parseOutsideNumber (text); }
} // namespace

TEST (OutsideNumber, ReadsAsTheFrameworkDoesWhereItsParserIsSafe)
{
    // The framework's own reading of ordinary texts is the reference.
    const char* const texts[] = {
        "0",
        "1",
        "-1",
        "+2.5",
        "  3",
        "\t\n7.25",
        "0.5",
        ".5",
        "5.",
        "-.25",
        "10",
        "20",
        "13.5",
        "0.8123000264167786",
        "1.0000",
        "1.25xyz",
        "4.2.1",
        "2.5e",
        "2.5e+",
        "1e3",
        "1E-3",
        "-2.5e+2",
        "1e39",
        "1e300",
        "-1e308",
        "abc",
        "",
        "-",
        "0x10",
        "- 5",
        "00012.500",
        "99999999999999999999999999",
        "3.14159265358979323846264338327950288",
        "1.401298464324817e-45",
        "1.7976931348623157e308",
        "inf",
        "-inf",
        "Infinity",
        "INF",
        "inferior",
        "&amp;",
        "\xC3\xA9",
    };
    // EXPECT_EQ compares doubles exactly, and infinities compare equal. NaN texts are left to the
    // next test because NaN never equals itself.
    for (const char* text : texts)
        EXPECT_EQ (parseOutsideNumber (text), juce::String::fromUTF8 (text).getDoubleValue()) << text;
}

TEST (OutsideNumber, NotANumberTexts)
{
    // std::isnan stands in for equality here, and leading signs, spaces, mixed case and trailing
    // text are all expected to give NaN.
    for (const char* text : { "nan", "NaN", "-nan", "+NAN", " nan(0x1)", "nanx" })
        EXPECT_TRUE (std::isnan (parseOutsideNumber (text))) << text;
}

TEST (OutsideNumber, ExtremeExponentsAndLengthsGiveInfinityOrZero)
{
    // 2147483648 is 2^31, one past the largest 32-bit int, so these exponents must not wrap into
    // small or opposite-signed ones.
    const std::pair<std::string, double> cases[] = {
        { "1e2147483648", infinity },
        { "-1e2147483648", -infinity },
        { "1e-2147483649", 0.0 },
        { "1e99999999999999999999999999999", infinity },
        { "1e-99999999999999999999999999999", 0.0 },
        { "1.8e308", infinity },
        { "2e-324", 0.0 },
        // Subnormal values are read by value (the framework flushes them to 0).
        { "1e-320", 1e-320 },
        { "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min() },
        { std::string (30000, '9'), infinity },
        { "0." + std::string (30000, '0') + "1", 0.0 },
        { "0." + std::string (300, '0') + "1e301", 1.0 },
        { "1" + std::string (400, '0') + "e-400", 1.0 },
        { std::string (1000, '0') + "42", 42.0 },
    };
    // The substr keeps failure messages short for the 30000-character texts.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseOutsideNumber (text), expected) << text.substr (0, 40);
}

TEST (OutsideNumber, LongMantissasRoundCorrectly)
{
    // 0.1 written with 60 digits, then nudged past the halfway point between
    // two doubles only in its 50th digit.
    EXPECT_EQ (parseOutsideNumber (std::string ("0.1000000000000000055511151231257827021181583404541015625")), 0.1);
    const std::string halfway = "9007199254740993"; // 2^53 + 1: halfway between two doubles
    EXPECT_EQ (parseOutsideNumber (halfway), 9007199254740992.0) << "ties go to even";
    // One nonzero digit far past the tie puts the value above halfway, so it rounds up to 2^53 + 2
    // rather than to even.
    EXPECT_EQ (parseOutsideNumber (halfway + "." + std::string (50, '0') + "1"), 9007199254740994.0);
}

TEST (OutsideNumber, IgnoresTheGlobalLocale)
{
    // A host may switch the C locale to one with a decimal comma.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    for (const char* name : { "de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8" })
    {
        // A locale that is not installed on the machine is skipped rather than failing the test.
        if (std::setlocale (LC_NUMERIC, name) == nullptr)
            continue;
        EXPECT_EQ (parseOutsideNumber (std::string ("1.25")), 1.25) << name;
    }
    // The saved locale is put back so later tests in the binary see the C locale they started
    // with.
    std::setlocale (LC_NUMERIC, previous.c_str());
}
