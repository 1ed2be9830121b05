// Any bytes given to setStateInformation restore without a crash, a hang or
// a sanitizer report; afterwards every parameter is finite and within its
// range and the scale within 0.7..2. The state saved then holds, in the child
// that the parameter state reads, each parameter's value as the parameter
// holds it; restored into the same processor and into a fresh one, it gives
// the same parameters, the scale that its four-decimal text reads as, and
// the same bytes when saved again.
//
// An input that starts with the blob magic is the whole blob; any other is
// the XML text, wrapped in a blob as the framework lays it out, so that
// mutations of the text are not cut short by a stale length field.
#include "FuzzSupport.h"
#include "SavedStateChild.h"
#include "processor/DorlaProcessor.h"
#include "processor/OutsideNumber.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace dorla;

namespace
{
juce::MemoryBlock blobFromInput (const std::uint8_t* data, size_t size)
{
    static const std::uint8_t magic[] = { 0x56, 0x43, 0x32, 0x21 };
    if (size >= 4 && std::memcmp (data, magic, 4) == 0)
        return juce::MemoryBlock (data, size);
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (size));
    out.write (data, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

void restore (DorlaProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

juce::MemoryBlock save (DorlaProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void checkRanges (DorlaProcessor& processor)
{
    const float scale = processor.uiScale.load();
    if (!(scale >= 0.7f && scale <= 2.0f))
        fuzz::fail ("uiScale " + std::to_string (scale));
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        const float value = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        if (!std::isfinite (value) || value < range.start || value > range.end)
            fuzz::fail (ranged->getParameterID().toStdString() + " " + std::to_string (value));
    }
}

float readBack (const juce::String& text) { return narrowToFloat (parseOutsideNumber (text)); }

bool sameBits (float x, float y) { return std::memcmp (&x, &y, sizeof (float)) == 0; }

/** The saved text of every parameter reads as exactly the value it holds
    (so never "-0.0"); returns the scale that the saved text reads as. */
float checkSavedText (DorlaProcessor& processor, const juce::MemoryBlock& saved)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    if (xml == nullptr || !xml->hasAttribute ("uiScale"))
        fuzz::fail ("saved blob unreadable: " + saved.toString().toStdString());
    for (auto* parameter : processor.getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        const float held = processor.parameters.getRawParameterValue (id)->load();
        const auto* child = test::childReadFor (*xml, id);
        if (child == nullptr || !child->hasAttribute ("value"))
            fuzz::fail ("saved blob has no value for " + id.toStdString());
        const auto text = child->getStringAttribute ("value");
        if (!sameBits (readBack (text), held))
            fuzz::fail ("saved " + id.toStdString() + " \"" + text.toStdString() + "\" but it holds " +
                        std::to_string (held));
    }
    return clampUiScale (readBack (xml->getStringAttribute ("uiScale")));
}

void checkSameParameters (DorlaProcessor& a, DorlaProcessor& b)
{
    for (auto* parameter : a.getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        const float x = a.parameters.getRawParameterValue (id)->load();
        const float y = b.parameters.getRawParameterValue (id)->load();
        if (!sameBits (x, y))
            fuzz::fail ("restored " + id.toStdString() + " " + std::to_string (y) + " != " + std::to_string (x));
    }
}

/** Restores the saved blob into processor: it must take the scale the blob's
    text reads as and save the same bytes again. */
void checkRestoresItsOwnBlob (DorlaProcessor& processor, const juce::MemoryBlock& saved, float savedScale,
                              const char* which)
{
    restore (processor, saved);
    if (!sameBits (processor.uiScale.load(), savedScale))
        fuzz::fail (std::string (which) + ": restored uiScale " + std::to_string (processor.uiScale.load()) +
                    " != " + std::to_string (savedScale));
    if (save (processor) != saved)
        fuzz::fail (std::string (which) + ": saved blob changed by a restore: " + saved.toString().toStdString());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    {
        DorlaProcessor processor;
        restore (processor, blobFromInput (data, size));
        checkRanges (processor);

        const auto saved = save (processor);
        const float savedScale = checkSavedText (processor, saved);

        DorlaProcessor fresh;
        checkRestoresItsOwnBlob (fresh, saved, savedScale, "fresh processor");
        checkSameParameters (processor, fresh);
        checkRestoresItsOwnBlob (processor, saved, savedScale, "same processor");
        checkSameParameters (processor, fresh);
    }
    fuzz::deliverPostedMessages();
    return 0;
}
