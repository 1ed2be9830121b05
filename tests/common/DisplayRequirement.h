#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace dorla::test
{

/** A global test environment for binaries whose tests need a screen: the
    editor sizes itself from the primary display, and the tests measure
    against it. Without a display JUCE lists none, and those tests would
    crash on a null pointer; this ends the binary before any test starts, with
    a message that says what is missing. Register it with
    testing::AddGlobalTestEnvironment. */
class DisplayRequirement : public testing::Environment
{
public:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            return;

        const char* display = std::getenv ("DISPLAY");
        std::fflush (stdout);
        std::fprintf (stderr,
                      "No display found (DISPLAY is %s): these tests open editors and need an X display.\n"
                      "Run them under Xvfb, e.g. xvfb-run -a <test binary>.\n",
                      display != nullptr ? display : "unset");
        // Straight out: no test has run, and tearing JUCE down from inside
        // the test runner would only add noise to the message.
        std::_Exit (EXIT_FAILURE);
    }
};

} // namespace dorla::test
