#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace dorla
{

/** Entries of the four choice parameters; an entry's position is the choice
    index the rest of the program works with. Built at module load. */
extern const juce::StringArray listenModeChoices; // "auto", "on", "off"
extern const juce::StringArray listenTypeChoices; // "invert", "filter"
extern const juce::StringArray responseChoices;   // "X", "V", "D"
extern const juce::StringArray speedChoices;      // "+6", "+3", "0", "-3", "-6"

/** The ten parameters in the order the host sees them, newly built for one
    processor. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Host text of the freq parameter: the displayed frequency in kHz with one
    decimal from 10 kHz up, two below, and " kHz". Never shortened. */
juce::String frequencyValueToText (float value, int maximumStringLength);

} // namespace dorla
