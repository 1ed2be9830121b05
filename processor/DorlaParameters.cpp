/*
 * Builds the parameters the host sees. It holds the four choice lists and the ten JUCE parameters,
 * made through small factories that share one version hint. It also gives the text shown for the
 * frequency parameter. Each call to createParameterLayout makes new parameter objects owned by the
 * layout.
 */
#include "processor/DorlaParameters.h"

#include "engine/DeEsserModel.h"
#include "processor/FixedText.h"

namespace dorla
{

// Order matters: an entry's position is its choice index, so reordering changes what saved indices
// mean.
const juce::StringArray listenModeChoices { "auto", "on", "off" };
const juce::StringArray listenTypeChoices { "invert", "filter" };
const juce::StringArray responseChoices { "X", "V", "D" };
const juce::StringArray speedChoices { "+6", "+3", "0", "-3", "-6" };

namespace
{
// The version hint carried by every ParameterID; all ten parameters share it.
constexpr int parameterVersion = 1;

juce::ParameterID idFor (const char* id) { return juce::ParameterID { id, parameterVersion }; }

// The step makes the range snap values. For example, reduction over 0..20 with step 0.01 holds
// values in hundredths.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float minimum, float maximum,
                                                      float step, float defaultValue,
                                                      juce::AudioParameterFloatAttributes attributes = {})
{
    return std::make_unique<juce::AudioParameterFloat> (
        idFor (id), name, juce::NormalisableRange<float> (minimum, maximum, step), defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                        const juce::StringArray& choices, int defaultIndex)
{
    // AudioParameterChoice copies the entries, so the parameter never refers
    // back to the global list.
    return std::make_unique<juce::AudioParameterChoice> (idFor (id), name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (idFor (id), name, false);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Defaults: freq 0.4672 on its 0..1 scale, shown through frequencyValueToText, and wet at its
    // top of 10. listenMode is index 2 ("off"), listenType is "invert", response is index 1 ("V")
    // and speed is index 2 ("0"). All three bools start off.
    layout.add (makeFloat ("reduction", "Reduction", 0.0f, 20.0f, 0.01f, 0.0f),
                makeFloat ("freq", "Frequency", 0.0f, 1.0f, 0.0001f, 0.4672f,
                           juce::AudioParameterFloatAttributes().withStringFromValueFunction (frequencyValueToText)),
                makeFloat ("wet", "Dry/Wet", 0.0f, 10.0f, 0.01f, 10.0f), makeBool ("split", "Band Split"),
                makeChoice ("listenMode", "Listen", listenModeChoices, 2),
                makeChoice ("listenType", "Listen Type", listenTypeChoices, 0),
                makeChoice ("response", "Response", responseChoices, 1), makeChoice ("speed", "Speed", speedChoices, 2),
                makeBool ("hq", "HQ"), makeBool ("bypass", "Bypass"));
    return layout;
}

juce::String frequencyValueToText (float value, int /*maximumStringLength*/)
{
    const double hz = normalisedFrequencyToHz (static_cast<double> (value));
    // The decimals depend on the unrounded frequency: 9999.6 Hz reads 10.00.
    const int decimals = hz >= 10000.0 ? 1 : 2;
    // For example, 12345 Hz gives one decimal and reads "12.3 kHz"; 4500 Hz reads "4.50 kHz".
    return formatFixed (hz / 1000.0, decimals) + " kHz";
}

} // namespace dorla
