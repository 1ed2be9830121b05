/*
 * Saves the state of one hosted instance with every parameter set, restores it into another and
 * expects the same values and, saved again, the same bytes.
 */
#include "HostedDorla.h"

#include <gtest/gtest.h>

using namespace dorla::host;

TEST (HostState, StateSavedFromOneInstanceRestoresAnother)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    // Normalised values in the host's order; index 9 is the bypass.
    const float values[] = { 0.65f, 0.3f, 0.4f, 1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f };
    for (int i = 0; i < 10; ++i)
        first->getParameters()[i]->setValueNotifyingHost (values[i]);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    EXPECT_GT (state.getSize(), 100u);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Waits on the message loop until the first restored value shows, before comparing all ten.
    pumpUntil ([&] { return std::abs (second->getParameters()[0]->getValue() - values[0]) < 1e-4f; }, 2000);

    for (int i = 0; i < 10; ++i)
    {
        auto* parameter = second->getParameters()[i];
        // Values come back on the parameters' own steps.
        EXPECT_NEAR (parameter->getValue(), first->getParameters()[i]->getValue(), 1e-4) << parameter->getName (100);
    }

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state) << "a restored instance saves the same state";
}
