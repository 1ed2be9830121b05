#include "processor/DorlaProcessor.h"

#include "engine/DeEsserEngine.h"
#include "processor/OutsideNumber.h"
#include "processor/OutsideXmlCheck.h"
#include "processor/StateBlobText.h"
#include "ui/DorlaEditor.h"

#include <cmath>
#include <limits>

namespace dorla
{

namespace
{
constexpr const char* stateType = "dorlaState";
constexpr const char* legacyStateType = "VantrelState";
constexpr const char* scaleAttribute = "uiScale";
const juce::Identifier parameterChildType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
// How soon an hq change made off the message thread reaches the host: well
// below what a user notices, and a negligible load on the message thread.
constexpr int hqPollIntervalMs = 30;

std::atomic<float>* rawValue (const juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* value = state.getRawParameterValue (id);
    jassert (value != nullptr);
    return value;
}

/** The value a parameter holds once the framework has applied value to it:
    clamped to the range and snapped as the parameter itself snaps (to its
    step, its entries or on/off), and never negative zero. */
float heldValue (const juce::RangedAudioParameter& parameter, float value)
{
    const float held = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
    // The framework compares values with ==, so a -0 in the tree would never
    // give way to the +0 that the parameter holds.
    return held == 0.0f ? 0.0f : held;
}

/** A restored child that the parameter state reads: its value text replaced
    by the value the parameter will hold. */
void replaceValueText (juce::ValueTree& child, const juce::RangedAudioParameter& parameter)
{
    // The framework writes a value back into the tree only when the
    // parameter moves. Whatever stands here is what the next blob saves, so
    // a value that the parameter clamps or snaps would be saved as it came
    // and read back as something else.
    //
    // The value goes in as a number already read, so the framework never
    // parses the text. One that is not a number, like a missing one, means
    // the parameter's default, as the framework reads a child without a
    // value. Narrowed to float here, the value is one the framework's own
    // float conversion keeps exactly, beyond the float range too.
    const double value = child.hasProperty (valueProperty) ? parseOutsideNumber (child[valueProperty].toString())
                                                           : std::numeric_limits<double>::quiet_NaN();
    const float restored =
        std::isnan (value) ? parameter.convertFrom0to1 (parameter.getDefaultValue()) : narrowToFloat (value);
    child.setProperty (valueProperty, static_cast<double> (heldValue (parameter, restored)), nullptr);
}
} // namespace

DorlaProcessor::DorlaProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout()),
      uiScale (loadSavedUiScale()),
      engine (std::make_unique<DeEsserEngine> (getDeEsserModel())),
      bypassParameter (dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("bypass"))),
      latencySizes (packLatencySizes (engine->firLength, engine->lookaheadSamples)),
      raw { rawValue (parameters, "reduction"),  rawValue (parameters, "freq"),
            rawValue (parameters, "wet"),        rawValue (parameters, "split"),
            rawValue (parameters, "listenMode"), rawValue (parameters, "listenType"),
            rawValue (parameters, "response"),   rawValue (parameters, "speed"),
            rawValue (parameters, "hq") }
{
    jassert (bypassParameter != nullptr);
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread = juce::Thread::getCurrentThreadId();
    parameters.addParameterListener ("hq", this);
    startTimer (hqPollIntervalMs);
}

DorlaProcessor::~DorlaProcessor()
{
    stopTimer();
    parameters.removeParameterListener ("hq", this);
    cancelPendingUpdate();
}

const juce::String DorlaProcessor::getName() const { return "dorla"; }

void DorlaProcessor::releaseResources() {}

bool DorlaProcessor::supportsDoublePrecisionProcessing() const { return true; }
double DorlaProcessor::getTailLengthSeconds() const { return 0.0; }
bool DorlaProcessor::acceptsMidi() const { return false; }
bool DorlaProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* DorlaProcessor::getBypassParameter() const { return bypassParameter; }

juce::AudioProcessorEditor* DorlaProcessor::createEditor() { return new DorlaEditor (*this); }

bool DorlaProcessor::hasEditor() const { return true; }

int DorlaProcessor::getNumPrograms() { return 1; }
int DorlaProcessor::getCurrentProgram() { return 0; }
void DorlaProcessor::setCurrentProgram (int) {}

const juce::String DorlaProcessor::getProgramName (int index)
{
    // Hosts list this name among their presets, and VST3 validation rejects
    // a program without one.
    return index == 0 ? "Default" : juce::String();
}

void DorlaProcessor::changeProgramName (int, const juce::String&) {}

bool DorlaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input != output)
        return false;
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

std::uint64_t DorlaProcessor::packLatencySizes (int firLength, int lookahead) noexcept
{
    return (static_cast<std::uint64_t> (static_cast<std::uint32_t> (firLength)) << 32) |
           static_cast<std::uint32_t> (lookahead);
}

int DorlaProcessor::computeLatencySamples() const noexcept
{
    const auto sizes = latencySizes.load (std::memory_order_relaxed);
    const int firLength = static_cast<int> (sizes >> 32);
    const int lookahead = static_cast<int> (sizes & 0xffffffffu);
    if (raw.hq->load() > 0.5f)
        return firLength / 2 + lookahead;
    return firLength / 2;
}

void DorlaProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != "hq")
        return;
    // Runs on the audio thread when a host automates hq. Posting from there
    // may lock and allocate, so other threads only note the change.
    if (juce::Thread::getCurrentThreadId() == messageThread.load())
        triggerAsyncUpdate();
    else
        hqChangedOffMessageThread = true;
}

void DorlaProcessor::timerCallback()
{
    messageThread = juce::Thread::getCurrentThreadId();
    if (hqChangedOffMessageThread.exchange (false))
        handleAsyncUpdate();
}

void DorlaProcessor::handleAsyncUpdate()
{
    // The framework tells the host only when the value differs.
    setLatencySamples (computeLatencySamples());
}

void DorlaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (scaleAttribute, formatUiScale (uiScale.load()), nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DorlaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The bytes come from a host, a session file or a preset someone sent:
    // the framework's XML reader and number parser see only what passes the
    // outside check, and every number is read by parseOutsideNumber.
    const auto xml = parseOutsideXml (findStateBlobText (data, sizeInBytes));
    if (xml == nullptr)
        return;

    const auto& tag = xml->getTagName();
    if (!tag.equalsIgnoreCase (stateType) && !tag.equalsIgnoreCase (legacyStateType))
        return;

    if (xml->hasAttribute (scaleAttribute))
    {
        // While an editor is open its own scale wins; the next blob carries it.
        if (!editorOpen.load())
        {
            const double scale = parseOutsideNumber (xml->getStringAttribute (scaleAttribute));
            uiScale.exchange (clampUiScale (narrowToFloat (scale)));
        }
        xml->removeAttribute (scaleAttribute);
    }

    xml->setTagName (stateType);
    auto tree = juce::ValueTree::fromXml (*xml);
    prepareRestoredTree (tree);
    parameters.replaceState (tree);
}

void DorlaProcessor::prepareRestoredTree (juce::ValueTree& tree) const
{
    juce::StringArray missing;
    for (auto* parameter : getParameters())
        missing.add (static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());

    // Every child whose id names a parameter is read by the framework, in
    // turn; the last one decides.
    for (auto child : tree)
    {
        const auto id = child[idProperty].toString();
        if (const auto* parameter = parameters.getParameter (id))
        {
            missing.removeString (id);
            replaceValueText (child, *parameter);
        }
    }

    // A parameter that the blob does not name keeps its current value. The
    // framework would append a child without a value for it, which resets
    // the parameter to its default, so the child is added here first, with
    // the current value, in the order the framework appends them (by id).
    missing.sort (false);
    for (const auto& id : missing)
    {
        juce::ValueTree child (parameterChildType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, static_cast<double> (parameters.getRawParameterValue (id)->load()), nullptr);
        tree.appendChild (child, nullptr);
    }
}

} // namespace dorla

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new dorla::DorlaProcessor(); }
