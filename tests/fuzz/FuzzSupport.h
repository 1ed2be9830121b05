#pragma once

// Shared set-up of the libFuzzer targets: a temporary HOME, so that no
// settings file of the real user is read or written, and the framework's
// message manager on the fuzzing thread, which the processor needs.
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace juce
{
// The framework's own loop calls this to deliver one posted message; the
// fuzzing thread has no loop, so it delivers them itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace dorla::fuzz
{

/** Points HOME at a new temporary folder and starts the message manager.
    Called once, from LLVMFuzzerInitialize. */
inline void initialise()
{
    static char folder[] = "/tmp/dorla-fuzz-home-XXXXXX";
    if (mkdtemp (folder) == nullptr || setenv ("HOME", folder, 1) != 0)
        std::abort();
    juce::MessageManager::getInstance();
}

/** Delivers the messages an input posted (the latency update, timers), so
    they do not pile up over millions of inputs. */
inline void deliverPostedMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** A broken property is a finding: report it and stop with a crash that
    libFuzzer records with its input. */
[[noreturn]] inline void fail (const std::string& what)
{
    std::fprintf (stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

} // namespace dorla::fuzz
