// Entry point of the JUCE-side test binaries: JUCE's message manager and
// GUI subsystem must exist before any processor, editor or image is made.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
