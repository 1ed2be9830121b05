/*
 * Checks the host's view of the ten parameters in their order: names, normalised defaults, current
 * values, empty labels, default texts, the frequency text and its decimals, and that the host's
 * bypass is the tenth.
 */
#include "HostedDorla.h"

#include <gtest/gtest.h>

using namespace dorla::host;

TEST (HostParameters, TheTenParametersWithTheirDefaultsAndTexts)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    // In the host's parameter order, read by index below; a null text skips the text check.
    const struct
    {
        const char* name;
        float defaultValue; // normalised, as the host sees it
        const char* text;
    } expected[] = {
        { "Reduction", 0.0f, "0.00" }, { "Frequency", 0.4672f, nullptr },
        { "Dry/Wet", 1.0f, "10.00" },  { "Band Split", 0.0f, "Off" },
        { "Listen", 1.0f, "off" },     { "Listen Type", 0.0f, "invert" },
        { "Response", 0.5f, "V" },     { "Speed", 0.5f, "0" },
        { "HQ", 0.0f, "Off" },         { "Bypass", 0.0f, "Off" },
    };

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        auto* parameter = parameters[i];
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_NEAR (parameter->getDefaultValue(), expected[i].defaultValue, 1e-6);
        EXPECT_NEAR (parameter->getValue(), expected[i].defaultValue, 1e-6);
        EXPECT_EQ (parameter->getLabel(), "");
        if (expected[i].text != nullptr)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].text);
        }
    }

    // The frequency text comes from the processor, with its unit.
    const auto frequency = parameters[1]->getCurrentValueAsText();
    EXPECT_TRUE (frequency.endsWith (" kHz")) << frequency;
    // The number before the unit holds only digits and a point: no sign, no grouping.
    EXPECT_TRUE (frequency.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789.")) << frequency;
    // Normalised 1 is the top of the range; one decimal, the space and "kHz" make five characters
    // after the point.
    EXPECT_EQ (parameters[1]->getText (1.0f, 100).fromFirstOccurrenceOf (".", false, false).length(), 5)
        << "one decimal from 10 kHz up: " << parameters[1]->getText (1.0f, 100);
}

TEST (HostParameters, HostBypassIsTheBypassParameter)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    // Index 9 is the last of the ten: the host's bypass is that very parameter object, not a
    // separate one.
    EXPECT_EQ (bypass, instance->getParameters()[9]);
}
