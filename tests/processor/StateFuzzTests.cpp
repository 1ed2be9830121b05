/*
 * Feeds 3000 blobs to setStateInformation. Each round uses one of three sources in turn: a mutated
 * valid blob, random state-shaped XML in a well-formed blob, or such XML mutated. After every blob
 * expectWorking checks that the scale is in 0.7..2.0, every parameter is finite and in range, and
 * the saved state parses. Every 50th round it also checks that processed audio stays finite, and
 * every 100th round that the valid blob still restores exactly. The fixed Random seed makes the
 * sequence repeat from run to run.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorla;

namespace
{
// Values for parsers to choke on: non-finite, overflowing, denormal, non-numeric, empty,
// whitespace-led, hex, doubly dotted, too many digits, multibyte UTF-8, entity-like text and a
// dangling exponent.
const char* const valueTexts[] = {
    "0",        "1",      "-1",   "0.5",    "20",  "10", "nan", "-nan", "inf",   "-inf",
    "1e308",    "-1e308", "1e39", "1e-320", "abc", "",   " 3",  "0x10", "4.2.1", "99999999999999999999999999",
    "\xC3\xA9", "&amp;",  "2.5e",
};
// The real parameter ids, plus uiScale, "id" and an empty id, which name no parameter.
const char* const ids[] = { "reduction",  "freq",     "wet",   "split", "listenMode",
                            "listenType", "response", "speed", "hq",    "bypass",
                            "uiScale",    "id",       "" };

juce::String randomValue (juce::Random& random)
{
    // Case 0 gives up to 30000 nines, far beyond double range. Case 1 gives up to 29999 x
    // characters and may be empty. The other half of the calls pick from the table.
    switch (random.nextInt (4))
    {
        case 0:
            return juce::String::repeatedString ("9", 1 + random.nextInt (30000)); // huge number
        case 1:
            return juce::String::repeatedString ("x", random.nextInt (30000));
        default:
            return valueTexts[random.nextInt (juce::numElementsInArray (valueTexts))];
    }
}

/** A random document in the shape of a state, with hostile values. */
juce::String randomStateXml (juce::Random& random)
{
    // Accepted roots, one foreign root, and PARAM used as the root itself.
    static const char* const roots[] = { "dorlaState", "VantrelState", "DORLASTATE", "other", "PARAM" };
    juce::XmlElement root (roots[random.nextInt (5)]);
    if (random.nextBool())
        root.setAttribute ("uiScale", randomValue (random));
    for (int i = random.nextInt (4); --i >= 0;)
        root.setAttribute ("a" + juce::String (i), randomValue (random));

    for (int i = random.nextInt (14); --i >= 0;)
    {
        // One child in five is THING instead of PARAM. The id and the value are each left out one
        // time in eight, and a value is hostile one time in three, otherwise a float in -10..30.
        auto* child = root.createNewChildElement (random.nextInt (5) == 0 ? "THING" : "PARAM");
        if (random.nextInt (8) != 0)
            child->setAttribute ("id", ids[random.nextInt (juce::numElementsInArray (ids))]);
        if (random.nextInt (8) != 0)
            child->setAttribute ("value", random.nextInt (3) == 0 ? randomValue (random)
                                                                  : juce::String (random.nextFloat() * 40.0f - 10.0f));
        // A nested PARAM naming reduction sits one level below the root's children.
        if (random.nextInt (10) == 0)
            child->createNewChildElement ("PARAM")->setAttribute ("id", "reduction");
    }
    return root.toString (juce::XmlElement::TextFormat().singleLine());
}

juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
{
    juce::MemoryBlock blob (original);
    auto* bytes = static_cast<juce::uint8*> (blob.getData());
    switch (random.nextInt (5))
    {
        case 0: // truncation
            // Keeps 0 to the full size in bytes, both ends included, so the blob may end up empty.
            blob.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (blob.getSize()) + 1)));
            break;
        case 1: // flipped bytes
            // Flips one to eight single bits anywhere, the header included.
            for (int i = 1 + random.nextInt (8); --i >= 0;)
                bytes[random.nextInt (static_cast<int> (blob.getSize()))] ^=
                    static_cast<juce::uint8> (1 << random.nextInt (8));
            break;
        case 2: // wrong length field
        {
            // Edge lengths (zero, one, top bit clear or set, all bits) plus one random value.
            // swapIfBigEndian stores them little-endian, the order the framework reads.
            const juce::uint32 lengths[] = { 0u,          1u,          0x7FFFFFFFu,
                                             0x80000000u, 0xFFFFFFFFu, static_cast<juce::uint32> (random.nextInt()) };
            const auto length = juce::ByteOrder::swapIfBigEndian (lengths[random.nextInt (6)]);
            std::memcpy (bytes + 4, &length, 4);
            break;
        }
        case 3: // random bytes in the text
            // Overwrites only bytes after the 8-byte header. The blobs fed here always hold more
            // than 8 bytes.
            for (int i = 1 + random.nextInt (20); --i >= 0;)
                bytes[8 + random.nextInt (static_cast<int> (blob.getSize()) - 8)] =
                    static_cast<juce::uint8> (random.nextInt (256));
            break;
        default: // a slice from the middle
        {
            // Removes a run of 0 to size minus from bytes starting at from, so the run may be
            // empty or reach the end.
            const int from = random.nextInt (static_cast<int> (blob.getSize()));
            blob.removeSection (static_cast<size_t> (from),
                                static_cast<size_t> (random.nextInt (static_cast<int> (blob.getSize()) - from + 1)));
            break;
        }
    }
    return blob;
}

// The same layout as the header test checks: the magic, the UTF-8 length, the text and a zero
// byte.
juce::MemoryBlock wrap (const juce::String& text)
{
    // Laid out the way the framework lays out its blobs, around any text.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** The processor still keeps every invariant and processes audio. */
void expectWorking (DorlaProcessor& processor, bool withAudio)
{
    const float scale = processor.uiScale.load();
    ASSERT_GE (scale, 0.7f);
    ASSERT_LE (scale, 2.0f);
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        const float value = test::rawValue (processor, ranged->getParameterID());
        const auto& range = ranged->getNormalisableRange();
        ASSERT_TRUE (std::isfinite (value)) << ranged->getParameterID();
        ASSERT_GE (value, range.start) << ranged->getParameterID();
        ASSERT_LE (value, range.end) << ranged->getParameterID();
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The processor's own saved state must always parse, whatever it was given before.
    ASSERT_NE (juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())), nullptr);

    if (withAudio)
    {
        // 1024 samples in 512-sample blocks. Every output sample must be finite after the restore.
        auto signal = test::makeSibilantSignal<float> (2, 1024, 48000.0);
        test::processInBlocks (processor, signal, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (signal.getSample (c, i)));
    }
}
} // namespace

TEST (StateFuzz, MutatedAndRandomBlobsNeverBreakTheProcessor)
{
    test::ScopedTemporaryHome home;
    DorlaProcessor processor;
    test::prepare (processor, 48000.0, 512);

    // A reference blob with reduction 12 and scale 1.5, both away from the defaults, so a restore
    // that did not apply them would show.
    DorlaProcessor source;
    test::setParameter (source, "reduction", 12.0f);
    source.uiScale = 1.5f;
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    juce::Random random (20240601);
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;
        switch (round % 3)
        {
            case 0:
                blob = mutate (valid, random);
                break;
            case 1:
                blob = wrap (randomStateXml (random));
                break;
            default:
                blob = mutate (wrap (randomStateXml (random)), random);
                break;
        }
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        // ASSERT_NO_FATAL_FAILURE stops the test when any assertion in the helper failed, and
        // reports the round.
        ASSERT_NO_FATAL_FAILURE (expectWorking (processor, round % 50 == 0)) << "round " << round;

        if (round % 100 == 0)
        {
            // A good blob still restores.
            processor.setStateInformation (valid.getData(), static_cast<int> (valid.getSize()));
            ASSERT_EQ (test::rawValue (processor, "reduction"), 12.0f);
            ASSERT_EQ (processor.uiScale.load(), 1.5f);
        }
    }
}
