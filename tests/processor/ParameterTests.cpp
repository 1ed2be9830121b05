/*
 * Checks the processor's ten parameters against a table of ids, names, ranges, steps and defaults.
 * It also checks that each choice parameter's entries match the exported choice lists. The
 * frequency tests find exact float inputs by bisection on normalisedFrequencyToHz, then check that
 * frequencyValueToText picks its decimals from the unrounded frequency and always uses a full
 * stop. Each fixture gets a temporary HOME that is set before the processor is built.
 */
#include "ProcessorTestSupport.h"

#include "engine/DeEsserModel.h"

#include <gtest/gtest.h>

#include <locale>

using namespace dorla;
using dorla::test::ScopedTemporaryHome;

namespace
{
// A null defaultText skips the text check, as for freq, whose text is checked by its own tests.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum, step, defaultValue;
    const char* defaultText;
};

// Layout order is the order the host sees; the choice entries of the
// defaults prove each choice parameter carries its own list.
const ExpectedParameter expectedParameters[] = {
    { "reduction", "Reduction", 0.0f, 20.0f, 0.01f, 0.0f, "0.00" },
    { "freq", "Frequency", 0.0f, 1.0f, 0.0001f, 0.4672f, nullptr },
    { "wet", "Dry/Wet", 0.0f, 10.0f, 0.01f, 10.0f, "10.00" },
    { "split", "Band Split", 0.0f, 1.0f, 1.0f, 0.0f, "Off" },
    { "listenMode", "Listen", 0.0f, 2.0f, 1.0f, 2.0f, "off" },
    { "listenType", "Listen Type", 0.0f, 1.0f, 1.0f, 0.0f, "invert" },
    { "response", "Response", 0.0f, 2.0f, 1.0f, 1.0f, "V" },
    { "speed", "Speed", 0.0f, 4.0f, 1.0f, 2.0f, "0" },
    { "hq", "HQ", 0.0f, 1.0f, 1.0f, 0.0f, "Off" },
    { "bypass", "Bypass", 0.0f, 1.0f, 1.0f, 0.0f, "Off" },
};

/** The float in 0..1 where the displayed frequency first reaches hz. */
float firstValueReaching (double hz)
{
    // Bisection keeps lo mapping below hz and hi at or above it, which assumes
    // normalisedFrequencyToHz does not decrease over 0..1 and reaches hz by 1.0.
    float lo = 0.0f, hi = 1.0f;
    // The loop ends when lo and hi are adjacent floats, so hi is the smallest float whose
    // frequency reaches hz.
    while (std::nextafter (lo, 1.0f) < hi)
    {
        const float mid = lo + (hi - lo) / 2.0f;
        // If mid rounds onto an endpoint, no progress is possible, and stopping here avoids an
        // endless loop.
        if (mid <= lo || mid >= hi)
            break;
        (normalisedFrequencyToHz (mid) >= hz ? hi : lo) = mid;
    }
    return hi;
}

class ParameterTest : public ::testing::Test
{
protected:
    // Declared before processor, so HOME points at the empty folder while the processor is built,
    // and it is torn down only after the processor is gone.
    ScopedTemporaryHome home;
    DorlaProcessor processor;
};
} // namespace

TEST_F (ParameterTest, LayoutHoldsTheTenParametersInOrderWithTheirRangesAndDefaults)
{
    const auto& list = processor.getParameters();
    ASSERT_EQ (list.size(), 10);

    for (int index = 0; index < 10; ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.id);
        // Every entry must be a RangedAudioParameter, or the range checks below could not run.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, expected.minimum);
        EXPECT_EQ (range.end, expected.maximum);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // Only float parameters have their interval checked, because choice and bool ranges get
        // their interval from the framework.
        if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
        {
            EXPECT_EQ (range.interval, expected.step);
        }

        // The framework snaps values to the step, which can move 0.4672 by
        // an ulp or so.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        // rawValue reads the live stored value, so this checks the processor actually starts at
        // its default, not just that it declares one.
        EXPECT_FLOAT_EQ (test::rawValue (processor, expected.id), expected.defaultValue);
        if (expected.defaultText != nullptr)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), expected.defaultText);
        }
    }
}

TEST_F (ParameterTest, ChoiceParametersOfferTheirEntriesInOrder)
{
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "listenMode", { "auto", "on", "off" } },
        { "listenType", { "invert", "filter" } },
        { "response", { "X", "V", "D" } },
        { "speed", { "+6", "+3", "0", "-3", "-6" } },
    };
    for (const auto& [id, entries] : cases)
    {
        SCOPED_TRACE (id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, entries);
        for (int i = 0; i < entries.size(); ++i)
        {
            // Calling through the base class reference uses the same virtual getText a host calls,
            // with a 0..1 value.
            const juce::AudioProcessorParameter& asParameter = *choice;
            // convertTo0to1 maps entry index i to its normalised value, so the text must
            // round-trip to entries[i].
            EXPECT_EQ (asParameter.getText (choice->convertTo0to1 (static_cast<float> (i)), 100), entries[i]);
        }
    }
    // The exported lists must equal the ones the parameters carry, in case cases[] and the layout
    // drift apart.
    EXPECT_EQ (listenModeChoices, cases[0].second);
    EXPECT_EQ (listenTypeChoices, cases[1].second);
    EXPECT_EQ (responseChoices, cases[2].second);
    EXPECT_EQ (speedChoices, cases[3].second);
}

// A change in one processor's state must not show up in another's.
TEST_F (ParameterTest, ProcessorsOwnSeparateParameters)
{
    DorlaProcessor other;
    test::setParameter (processor, "reduction", 12.0f);
    EXPECT_EQ (test::rawValue (processor, "reduction"), 12.0f);
    EXPECT_EQ (test::rawValue (other, "reduction"), 0.0f);
}

TEST (FrequencyText, DecimalsFollowTheUnroundedFrequency)
{
    const float at10k = firstValueReaching (10000.0);
    // below10k is the float just under the first one reaching 10 kHz, so its unrounded frequency
    // sits just below 10000.
    const float below10k = std::nextafter (at10k, 0.0f);
    const float at12345 = firstValueReaching (12345.0);
    const float at4321 = firstValueReaching (4321.0);

    // The bisection lands within a small fraction of a hertz.
    ASSERT_GE (normalisedFrequencyToHz (at10k), 10000.0);
    // These asserts confirm the bisection landed as planned before the text checks rely on it. A
    // frequency above 9999.6 but below 10000 still rounds to 10.00, while keeping two decimals.
    ASSERT_GT (normalisedFrequencyToHz (below10k), 9999.6);
    ASSERT_LT (normalisedFrequencyToHz (below10k), 10000.0);
    ASSERT_NEAR (normalisedFrequencyToHz (at12345), 12345.0, 0.05);
    ASSERT_NEAR (normalisedFrequencyToHz (at4321), 4321.0, 0.05);

    const std::pair<float, const char*> cases[] = {
        { at12345, "12.3 kHz" },
        { at4321, "4.32 kHz" },
        { at10k, "10.0 kHz" },
        { below10k, "10.00 kHz" },
    };
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ (frequencyValueToText (value, 100), text) << value;
        // A maximum length of 3 still yields the full text, so the host's length hint is ignored.
        EXPECT_EQ (frequencyValueToText (value, 3), text) << "never shortened";
    }
}

TEST_F (ParameterTest, FrequencyParameterShowsItsTextToTheHost)
{
    auto* freq = processor.parameters.getParameter ("freq");
    // 0.4672 is freq's default, so the current text must be that value's formatted text.
    const float value = 0.4672f;
    EXPECT_EQ (freq->getCurrentValueAsText(), frequencyValueToText (value, 100));
    EXPECT_TRUE (freq->getCurrentValueAsText().endsWith (" kHz"));
    EXPECT_EQ (freq->getText (freq->convertTo0to1 (value), 3), frequencyValueToText (value, 100));
}

TEST (FrequencyText, UsesAFullStopWhateverTheGlobalLocale)
{
    // A decimal comma and a full stop every three digits, so 1234.5 would show as "1.234,5" if
    // formatting followed the global locale.
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The new locale owns the facet, so the raw new needs no matching delete.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));
    const auto text = frequencyValueToText (firstValueReaching (4321.0), 100);
    const auto scale = formatUiScale (1234.5f);
    // The locale is restored before the checks, so only the two formatting calls run under the
    // comma locale.
    std::locale::global (previous);

    EXPECT_EQ (text, "4.32 kHz");
    EXPECT_EQ (scale, "1234.5000");
}
