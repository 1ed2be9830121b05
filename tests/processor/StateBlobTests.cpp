/*
 * Tests the blob that getStateInformation writes and setStateInformation reads. The blob is an
 * 8-byte header (magic, then length), the UTF-8 XML text and a zero byte. The helpers build such
 * blobs by hand, so tests can choose the root, attributes, children, magic and length field. The
 * tests cover the saved layout and the child order, round trips, legacy and case-varied roots, how
 * uiScale is clamped or ignored depending on editorOpen, keeping unknown content, bounds set by
 * the length field, and rejecting bad blobs with no change. They also check that restore followed
 * by save reproduces the same bytes, and that saved values equal what the parameters hold bit for
 * bit.
 */
#include "ProcessorTestSupport.h"
#include "SavedStateChild.h"

#include "processor/OutsideNumber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace dorla;
using dorla::test::ScopedTemporaryHome;
using dorla::test::setParameter;

namespace
{
// Every saved text begins with this declaration followed by a single space (test 373).
constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

juce::MemoryBlock saveState (DorlaProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Skips the 8-byte header and drops the trailing zero byte, so it reads size minus 9 bytes. It
// assumes the blob holds at least 9 bytes.
juce::String blobText (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8,
                                   static_cast<int> (blob.getSize()) - 9);
}

/** A blob around the given text with a chosen magic and length field. */
juce::MemoryBlock makeBlob (const juce::String& text, juce::uint32 magic = 0x21324356, std::int64_t length = -1)
{
    // writeInt writes little-endian. A length of -1 means the text's real UTF-8 byte count. Any
    // other length is cast through uint32 so the raw 32 bits land in the field, for example
    // 0xFFFFFFFF. The zero byte is always appended, whatever the length says.
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    const auto bytes = static_cast<std::int64_t> (text.getNumBytesAsUTF8());
    out.writeInt (static_cast<int> (static_cast<juce::uint32> (length < 0 ? bytes : length)));
    out.write (text.toRawUTF8(), static_cast<size_t> (bytes));
    out.writeByte (0);
    return out.getMemoryBlock();
}

// With empty attributes this gives "<root >", which is still well-formed.
juce::String stateText (const juce::String& root, const juce::String& attributes, const juce::String& children)
{
    return juce::String (declaration) + " <" + root + " " + attributes + ">" + children + "</" + root + ">";
}

juce::String param (const char* id, const char* value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

void restore (DorlaProcessor& processor, const juce::MemoryBlock& blob)
{
    // The size is passed as int, as the framework's call takes it.
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

class StateBlobTest : public ::testing::Test
{
protected:
    ScopedTemporaryHome home;
    DorlaProcessor processor;
};
} // namespace

TEST_F (StateBlobTest, FreshBlobHasTheFrameworksLayoutAndSortedChildren)
{
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    // Nine bytes are the header plus the terminator, so anything larger holds text.
    ASSERT_GT (blob.getSize(), 9u);

    EXPECT_EQ (std::memcmp (bytes, "\x56\x43\x32\x21", 4), 0);
    // The length field counts only the text: the total size minus the 8 header bytes and the zero
    // byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = blobText (blob);
    EXPECT_TRUE (text.startsWith (juce::String (declaration) + " <dorlaState uiScale=\"1.0000\">")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.contains ("DOCTYPE"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1);
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        ids.add (child->getStringAttribute ("id"));
    }
    // The children come sorted alphabetically by id, whatever order the parameters were created
    // in.
    EXPECT_EQ (ids.joinIntoString (","), "bypass,freq,hq,listenMode,listenType,reduction,response,speed,split,wet");
    EXPECT_EQ (xml->getChildByAttribute ("id", "wet")->getDoubleAttribute ("value"), 10.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "speed")->getDoubleAttribute ("value"), 2.0);
}

TEST_F (StateBlobTest, WritingIsRepeatableAndReplacesWhatTheBlockHeld)
{
    const auto first = saveState (processor);
    // The block is three times larger and full of 0xAB. Equality afterwards shows the write
    // replaces the block's contents and size rather than appending to them or leaving old bytes.
    juce::MemoryBlock second (first.getSize() * 3, true);
    second.fillWith (0xAB);
    processor.getStateInformation (second);
    EXPECT_EQ (first, second);
}

TEST_F (StateBlobTest, ScaleIsWrittenWithFourDecimals)
{
    // The scale is rounded to four decimals, for example 1.23456 becomes "1.2346". The state text
    // and formatUiScale agree.
    const std::pair<float, const char*> cases[] = {
        { 0.7f, "0.7000" }, { 1.15f, "1.1500" }, { 2.0f, "2.0000" }, { 1.23456f, "1.2346" }, { 1.0f, "1.0000" },
    };
    for (const auto& [scale, text] : cases)
    {
        processor.uiScale = scale;
        EXPECT_TRUE (blobText (saveState (processor)).contains (juce::String ("uiScale=\"") + text + "\"")) << text;
        EXPECT_EQ (formatUiScale (scale), text);
    }
}

TEST_F (StateBlobTest, RoundTripIntoASecondProcessor)
{
    // Every parameter is moved off its default, so a restore that skipped any of them would show.
    setParameter (processor, "reduction", 13.5f);
    setParameter (processor, "freq", 0.8123f);
    setParameter (processor, "wet", 6.25f);
    setParameter (processor, "split", 1.0f);
    setParameter (processor, "listenMode", 1.0f);
    setParameter (processor, "listenType", 1.0f);
    setParameter (processor, "response", 0.0f);
    setParameter (processor, "speed", 4.0f);
    setParameter (processor, "hq", 1.0f);
    setParameter (processor, "bypass", 1.0f);
    processor.uiScale = 1.75f;
    const auto blob = saveState (processor);

    DorlaProcessor other;
    restore (other, blob);
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        EXPECT_EQ (test::rawValue (other, ranged->getParameterID()),
                   test::rawValue (processor, ranged->getParameterID()))
            << ranged->getParameterID();
    }
    EXPECT_EQ (other.uiScale.load(), 1.75f);
    // The second processor re-saves byte-identical state, not merely equal values.
    EXPECT_EQ (saveState (other), blob);
}

TEST_F (StateBlobTest, AcceptsTheLegacyRootAndOtherLetterCase)
{
    // The root may be dorlaState or VantrelState in any letter case, but the state is always saved
    // back under dorlaState.
    for (const char* root : { "VantrelState", "dorlastate", "DORLASTATE", "vantrelstate", "VANTRELSTATE" })
    {
        SCOPED_TRACE (root);
        DorlaProcessor fresh;
        restore (fresh, makeBlob (stateText (root, "uiScale=\"1.5000\"", param ("reduction", "4.5"))));
        EXPECT_EQ (test::rawValue (fresh, "reduction"), 4.5f);
        EXPECT_EQ (fresh.uiScale.load(), 1.5f);
        EXPECT_TRUE (blobText (saveState (fresh)).contains ("<dorlaState uiScale=\"1.5000\">"));
    }
}

TEST_F (StateBlobTest, RestoredScaleIsClampedWhileNoEditorIsOpen)
{
    // "abc" and an empty value read as 0 and clamp to 0.7. nan, inf, -inf and 1e300 (infinite once
    // narrowed) give 1.0. "1.25xyz" keeps its leading number, 1.25.
    const std::pair<const char*, float> cases[] = {
        { "1.5", 1.5f }, { "0.5", 0.7f },   { "2.5", 2.0f },  { "abc", 0.7f },      { "nan", 1.0f },
        { "inf", 1.0f }, { "1e300", 1.0f }, { "-inf", 1.0f }, { "1.25xyz", 1.25f }, { "", 0.7f },
    };
    for (const auto& [text, expected] : cases)
    {
        // The scale is reset before each case, so a case that did not apply its value would show
        // 1.3.
        processor.uiScale = 1.3f;
        restore (processor, makeBlob (stateText ("dorlaState", juce::String ("uiScale=\"") + text + "\"", "")));
        EXPECT_EQ (processor.uiScale.load(), expected) << text;
    }
}

TEST_F (StateBlobTest, OpenEditorKeepsItsScaleButTheAttributeIsStillRemoved)
{
    // With editorOpen set, the blob's scale is ignored and the uiScale attribute is dropped from
    // the kept state. Saving then appends the live scale after "extra", which moves uiScale to the
    // end.
    processor.editorOpen = true;
    processor.uiScale = 1.2f;
    restore (processor, makeBlob (stateText ("dorlaState", "uiScale=\"1.9000\" extra=\"x\"", "")));
    EXPECT_EQ (processor.uiScale.load(), 1.2f);

    const auto text = blobText (saveState (processor));
    EXPECT_TRUE (text.contains ("<dorlaState extra=\"x\" uiScale=\"1.2000\">")) << text;

    // Once the editor is closed, the blob's scale applies again.
    processor.editorOpen = false;
    restore (processor, makeBlob (stateText ("dorlaState", "uiScale=\"1.9000\"", "")));
    EXPECT_EQ (processor.uiScale.load(), 1.9f);
}

TEST_F (StateBlobTest, BlobWithoutScaleLeavesTheScale)
{
    processor.uiScale = 1.4f;
    restore (processor, makeBlob (stateText ("dorlaState", "", param ("wet", "3"))));
    EXPECT_EQ (processor.uiScale.load(), 1.4f);
    EXPECT_EQ (test::rawValue (processor, "wet"), 3.0f);
}

// reduction is absent from the blob, so it keeps 9. The saved children list the blob's children
// first in their order, then the missing parameters, for ten in all.
TEST_F (StateBlobTest, MissingParametersKeepTheirValueAndComeLast)
{
    setParameter (processor, "reduction", 9.0f);
    restore (processor,
             makeBlob (stateText ("dorlaState", "uiScale=\"1.0000\"", param ("wet", "4") + param ("freq", "0.3"))));
    EXPECT_EQ (test::rawValue (processor, "reduction"), 9.0f);
    EXPECT_EQ (test::rawValue (processor, "wet"), 4.0f);
    EXPECT_FLOAT_EQ (test::rawValue (processor, "freq"), 0.3f);

    auto xml = juce::parseXML (blobText (saveState (processor)));
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 10);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "wet");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("id"), "freq");
    const auto* reduction = xml->getChildByAttribute ("id", "reduction");
    ASSERT_NE (reduction, nullptr);
    EXPECT_EQ (reduction->getDoubleAttribute ("value"), 9.0);
}

TEST_F (StateBlobTest, UnusableValuesNeverLeaveAParameterNotANumber)
{
    // reduction ends at 0 or 20, the ends its range shows here, and never at NaN. nan, -nan, -inf
    // and "abc" give 0, and inf and 1e39 give 20. The prior value of 5 is not kept.
    const std::pair<const char*, float> cases[] = {
        { "nan", 0.0f }, { "-nan", 0.0f }, { "inf", 20.0f }, { "-inf", 0.0f }, { "1e39", 20.0f }, { "abc", 0.0f },
    };
    for (const auto& [text, expected] : cases)
    {
        setParameter (processor, "reduction", 5.0f);
        restore (processor, makeBlob (stateText ("dorlaState", "", param ("reduction", text))));
        EXPECT_EQ (test::rawValue (processor, "reduction"), expected) << text;
    }
}

TEST_F (StateBlobTest, UnknownContentIsKeptAndWrittenBack)
{
    restore (processor, makeBlob (stateText ("dorlaState", "colour=\"red\" uiScale=\"1.1000\"",
                                             param ("speed", "1") + "<NOTE id=\"mine\" text=\"keep\"/>")));
    EXPECT_EQ (test::rawValue (processor, "speed"), 1.0f);

    // Saving twice shows the unknown attribute and the NOTE child are kept, not consumed by the
    // first save.
    for (int i = 0; i < 2; ++i)
    {
        const auto text = blobText (saveState (processor));
        EXPECT_TRUE (text.contains ("<dorlaState colour=\"red\" uiScale=\"1.1000\">")) << text;
        EXPECT_TRUE (text.contains ("<NOTE id=\"mine\" text=\"keep\"/>")) << text;
    }
}

TEST_F (StateBlobTest, LengthFieldBoundsTheText)
{
    const auto full = stateText ("dorlaState", "uiScale=\"1.5000\"", param ("reduction", "6"));

    // Longer than the data: the text up to the end is read.
    restore (processor, makeBlob (full, 0x21324356, full.getNumBytesAsUTF8() + 1000));
    EXPECT_EQ (test::rawValue (processor, "reduction"), 6.0f);

    // Shorter: the text is cut before the child, leaving the root unclosed,
    // and ignored.
    DorlaProcessor other;
    // The cut lands just before "<PARAM", so the text no longer parses. The fresh processor keeps
    // reduction 0 and the 1.0 scale from the empty temporary home.
    restore (other, makeBlob (full, 0x21324356, full.indexOf ("<PARAM")));
    EXPECT_EQ (test::rawValue (other, "reduction"), 0.0f);
    EXPECT_EQ (other.uiScale.load(), 1.0f);
}

TEST_F (StateBlobTest, BadBlobsChangeNothing)
{
    setParameter (processor, "reduction", 3.0f);
    processor.uiScale = 1.3f;
    const auto before = saveState (processor);

    const auto good = stateText ("dorlaState", "uiScale=\"1.9000\"", param ("reduction", "17"));
    const auto goodBlob = makeBlob (good);
    const struct
    {
        juce::MemoryBlock blob;
        const char* label;
    } cases[] = {
        { juce::MemoryBlock(), "empty" },
        { juce::MemoryBlock (goodBlob.getData(), 8), "header only" },
        { makeBlob (good, 0x21324357), "wrong magic" },
        { makeBlob (good, 0x21324356, 0), "length 0" },
        { makeBlob (good, 0x21324356, 0x80000000u), "length with the top bit set" },
        { makeBlob (good, 0x21324356, 0xFFFFFFFFu), "length -1" },
        { makeBlob ("this is not xml"), "not XML" },
        { makeBlob (""), "empty text" },
        { makeBlob (juce::String (declaration) + " "), "declaration only" },
        { makeBlob (stateText ("OtherState", "uiScale=\"1.9000\"", param ("reduction", "17"))), "other root" },
        { makeBlob (stateText ("dorlaStateX", "uiScale=\"1.9000\"", param ("reduction", "17"))), "longer root" },
        { makeBlob (good.substring (0, good.indexOf ("<PARAM"))), "root never closed" },
        { makeBlob (good.replace ("value=\"17\"", "value=\"17")), "attribute never closed" },
    };
    for (const auto& c : cases)
    {
        processor.setStateInformation (c.blob.getData(), static_cast<int> (c.blob.getSize()));
        EXPECT_EQ (saveState (processor), before) << c.label;
        EXPECT_EQ (processor.uiScale.load(), 1.3f) << c.label;
    }

    // A size that claims less than the data holds hides the rest.
    processor.setStateInformation (goodBlob.getData(), 8);
    EXPECT_EQ (saveState (processor), before);
}

TEST_F (StateBlobTest, RestoringItsOwnBlobChangesNothing)
{
    // Save, restore, save gives the same bytes: from a fresh processor, after
    // changes of every kind, and with content a later version added.
    const std::function<void()> steps[] = {
        [] {},
        [this]
        {
            setParameter (processor, "reduction", 13.7f);
            setParameter (processor, "freq", 0.8123f);
            // One third has no short decimal form, so it tests that the saved text reads back
            // exactly.
            setParameter (processor, "wet", 1.0f / 3.0f);
            setParameter (processor, "speed", 4.0f);
            processor.uiScale = 1.23456f;
        },
        [this]
        {
            restore (processor,
                     makeBlob (stateText ("VANTRELSTATE", "note=\"&quot;a&apos;&lt;&#233;\" uiScale=\"0.7\"",
                                          param ("wet", "2.5e0") + "<LATER id=\"x\"><DEEP v=\"1\"/></LATER>")));
        },
    };
    for (const auto& step : steps)
    {
        step();
        const auto first = saveState (processor);
        restore (processor, first);
        EXPECT_EQ (saveState (processor), first) << blobText (first);

        DorlaProcessor fresh;
        restore (fresh, first);
        EXPECT_EQ (saveState (fresh), first);
    }
}

TEST_F (StateBlobTest, RestoredValuesAreSavedAsTheParametersHoldThem)
{
    // The tree keeps a restored value until the parameter moves, so a value
    // that the parameter clamps or snaps, or a negative zero, would be saved
    // as it came and read back differently. Every case restores into a
    // processor at its defaults and into one whose parameter already stands
    // at the value it will hold (and has been saved, so nothing is pending).
    const struct
    {
        const char* id;
        const char* text; // nullptr: a child with no value
        float held;
    } cases[] = {
        { "wet", "-1e-320", 0.0f },     { "wet", "-0.0", 0.0f },      { "wet", "1e-45", 0.0f },
        { "speed", "-1e-320", 0.0f },   { "speed", "-0", 0.0f },      { "speed", "1.401298464324817e-45", 0.0f },
        { "reduction", "1e39", 20.0f }, { "reduction", "25", 20.0f }, { "reduction", "-3", 0.0f },
        { "response", "7", 2.0f },      { "response", "-2", 0.0f },   { "hq", "5", 1.0f },
        { "bypass", "-1", 0.0f },       { "speed", "3.4", 3.0f },     { "listenType", "0.6", 1.0f },
        { "split", "0.7", 1.0f },       { "hq", "0.3", 0.0f },        { "reduction", "13.456", 13.46f },
        { "freq", "0.12344", 0.1234f }, { "freq", "nan", 0.4672f },   { "freq", nullptr, 0.4672f },
    };
    for (const auto& c : cases)
    {
        for (const bool standing : { false, true })
        {
            SCOPED_TRACE (juce::String (c.id) + "=" + (c.text != nullptr ? c.text : "(none)") +
                          (standing ? ", already standing" : ", fresh"));
            DorlaProcessor first;
            if (standing)
            {
                // The returned blob is discarded. The save only stands in for the "has been saved,
                // so nothing is pending" step that the comment above describes.
                setParameter (first, c.id, c.held);
                saveState (first);
            }
            // A null text builds a child that has an id but no value attribute.
            const auto child = c.text != nullptr ? param (c.id, c.text) : juce::String ("<PARAM id=\"") + c.id + "\"/>";
            restore (first, makeBlob (stateText ("dorlaState", "", child)));
            const float held = test::rawValue (first, c.id);
            EXPECT_FLOAT_EQ (held, c.held);

            const auto saved = saveState (first);
            const auto xml = juce::parseXML (blobText (saved));
            ASSERT_NE (xml, nullptr);
            const auto* read = test::childReadFor (*xml, c.id);
            ASSERT_NE (read, nullptr);
            ASSERT_TRUE (read->hasAttribute ("value"));
            const auto text = read->getStringAttribute ("value");
            const float readBack = narrowToFloat (parseOutsideNumber (text));
            // memcmp compares bits, so a saved "-0" that reads back as negative zero fails here,
            // where EXPECT_EQ would pass.
            EXPECT_EQ (std::memcmp (&readBack, &held, sizeof (float)), 0) << text << " for " << held;

            // The blob's bytes follow from its text.
            restore (first, saved);
            EXPECT_EQ (blobText (saveState (first)), blobText (saved));
            DorlaProcessor fresh;
            restore (fresh, saved);
            EXPECT_EQ (blobText (saveState (fresh)), blobText (saved));
        }
    }
}

// The loop visits each parameter's grid point start plus interval times k. Each point goes through
// convertTo0to1 and back to get the value the parameter can hold, and setting that value again
// must leave the raw value unchanged bit for bit.
TEST_F (StateBlobTest, EveryValueAParameterCanHoldIsKeptWhenAppliedAgain)
{
    // A restored value goes into the state as the parameter will hold it,
    // and a later restore applies that value again: it stays the same only
    // if the framework's clamping and snapping keep every value a parameter
    // can hold as it is.
    for (auto* p : processor.getParameters())
    {
        auto& parameter = *static_cast<juce::RangedAudioParameter*> (p);
        const auto id = parameter.getParameterID();
        const auto& range = parameter.getNormalisableRange();
        // For a range from 0 to 2 with an interval of 1, steps is 2 and k runs 0, 1, 2. Rounding
        // absorbs float error in the division.
        const int steps = juce::roundToInt ((range.end - range.start) / range.interval);
        for (int k = 0; k <= steps; ++k)
        {
            const float legal = parameter.convertFrom0to1 (parameter.convertTo0to1 (range.start + range.interval * k));
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (legal));
            const float held = test::rawValue (processor, id);
            ASSERT_EQ (std::memcmp (&held, &legal, sizeof (float)), 0) << id << " " << legal << " became " << held;
        }
    }
}
