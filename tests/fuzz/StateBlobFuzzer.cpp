// Any bytes given to setStateInformation restore without a crash, a hang or
// a sanitizer report; afterwards every parameter is finite and within its
// range and the scale within 0.7..2; the state saved then restores into a
// fresh processor to the same parameters and is saved again byte for byte.
//
// An input that starts with the blob magic is the whole blob; any other is
// the XML text, wrapped in a blob as the framework lays it out, so that
// mutations of the text are not cut short by a stale length field.
#include "FuzzSupport.h"
#include "processor/DorlaProcessor.h"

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

void checkSameParameters (DorlaProcessor& a, DorlaProcessor& b)
{
    for (auto* parameter : a.getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        const float x = a.parameters.getRawParameterValue (id)->load();
        const float y = b.parameters.getRawParameterValue (id)->load();
        if (std::memcmp (&x, &y, sizeof (float)) != 0)
            fuzz::fail ("restored " + id.toStdString() + " " + std::to_string (y) + " != " + std::to_string (x));
    }
    if (a.uiScale.load() != b.uiScale.load())
        fuzz::fail ("restored uiScale differs");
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
        DorlaProcessor fresh;
        restore (fresh, saved);
        checkSameParameters (processor, fresh);
        if (save (fresh) != saved)
            fuzz::fail ("saved blob changed by a restore: " + saved.toString().toStdString());
    }
    fuzz::deliverPostedMessages();
    return 0;
}
