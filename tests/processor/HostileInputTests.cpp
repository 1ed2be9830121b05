// Damaged and hostile texts in a state blob and in the settings file. Each
// case once crashed, hung or corrupted the processor inside the framework's
// XML reader or number parser; now each is refused before that reader sees
// it, and costs at most the state it carried.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace dorla;
using dorla::test::ScopedTemporaryHome;

namespace
{
// One damaged document; label names the case in the trace output.
struct HostileText
{
    const char* label;
    std::string text; // the root element is named ROOT
};

// Concatenates part the given number of times; "<a>" 100000 times gives 300000 characters.
std::string repeated (const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

/** The cases, around a root element named ROOT. */
std::vector<HostileText> hostileTexts()
{
    // The cases include 100000 nested elements, entities that refer to themselves or multiply
    // through four levels, base64 attributes claiming a negative or 2000000000-byte size,
    // duplicated attributes and a 70000-character attribute, over 65536 bytes. Most carry
    // uiScale="1.5", so accepting any of them would be visible.
    return {
        { "truncated multi-byte UTF-8 at the end", "<ROOT uiScale=\"1.5\"><PARAM id=\"\xE2\x82" },
        { "truncated multi-byte UTF-8 in a name at the end", "<ROOT \xF0\x9F" },
        { "invalid UTF-8 in an attribute name", "<ROOT a\xFF"
                                                "b=\"1\" uiScale=\"1.5\"/>" },
        { "overlong UTF-8 in a value", "<ROOT uiScale=\"1.5\" x=\"\xC0\xAF\"/>" },
        { "nesting 100000 deep", "<ROOT>" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</ROOT>" },
        { "recursive entity", "<!DOCTYPE ROOT [<!ENTITY e \"&e;&e;\">]><ROOT uiScale=\"1.5\" x=\"&e;\"/>" },
        { "entity expansion",
          "<!DOCTYPE ROOT [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
          "<ROOT uiScale=\"1.5\" x=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/>" },
        { "document type without entities", "<!DOCTYPE ROOT><ROOT uiScale=\"1.5\"/>" },
        { "binary attribute of negative size", "<ROOT uiScale=\"1.5\" base64:x=\"-1.AAAA\"/>" },
        { "binary attribute of 2 GB",
          "<ROOT uiScale=\"1.5\"><PARAM id=\"reduction\" base64:v=\"2000000000.A\"/></ROOT>" },
        { "processing instruction before text", "<ROOT uiScale=\"1.5\"><?x?>a</ROOT>" },
        { "processing instruction before the root", "<?x y?><ROOT uiScale=\"1.5\"/>" },
        { "duplicated scale", "<ROOT uiScale=\"1.5\" uiScale=\"nan\"/>" },
        { "duplicated value nan",
          "<ROOT uiScale=\"1.5\"><PARAM id=\"reduction\" value=\"nan\" value=\"nan\"/></ROOT>" },
        { "duplicated value 5 and 7",
          "<ROOT uiScale=\"1.5\"><PARAM id=\"reduction\" value=\"5\" value=\"7\"/></ROOT>" },
        { "text after the root", "<ROOT uiScale=\"1.5\"/>trailing" },
        { "longer than 64 KB", "<ROOT uiScale=\"1.5\" x=\"" + std::string (70000, 'x') + "\"/>" },
    };
}

std::string withRoot (std::string text, const std::string& root)
{
    // Replaces every "ROOT", also in closing tags and DOCTYPE declarations, and resumes after the
    // inserted name so a root containing "ROOT" is not rescanned.
    for (size_t at = text.find ("ROOT"); at != std::string::npos; at = text.find ("ROOT", at + root.size()))
        text.replace (at, 4, root);
    return text;
}

// Wraps text as a state blob: a fixed 32-bit constant, the text's byte count as a 32-bit int, the
// text, then one zero byte; JUCE's writeInt writes little-endian.
juce::MemoryBlock blobAround (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock saveState (DorlaProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void writeSettingsFile (const std::string& text)
{
    const auto file = getSettingsFile();
    // A failed ASSERT here returns only from this helper; gtest still records the failure for the
    // test.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
}
} // namespace

// before is the serialised state with reduction 3 and scale 1.3; every case must leave that state
// byte-identical and the scale at 1.3.
TEST (HostileInput, StateBlobsAreRefusedAndChangeNothing)
{
    ScopedTemporaryHome home;
    DorlaProcessor processor;
    test::setParameter (processor, "reduction", 3.0f);
    processor.uiScale = 1.3f;
    const auto before = saveState (processor);

    for (const auto& c : hostileTexts())
    {
        SCOPED_TRACE (c.label);
        const auto blob = blobAround (withRoot (c.text, "dorlaState"));
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (saveState (processor), before);
        EXPECT_EQ (processor.uiScale.load(), 1.3f);
    }
}

TEST (HostileInput, SettingsFilesReadAsAbsent)
{
    ScopedTemporaryHome home;
    for (const auto& c : hostileTexts())
    {
        SCOPED_TRACE (c.label);
        // Each pass overwrites the file left by the previous pass's save with the next damaged
        // text.
        writeSettingsFile (withRoot (c.text, "dorlaSettings"));
        EXPECT_EQ (loadSavedUiScale(), 1.0f);
        // A newly constructed processor must also start at scale 1.0 while this file is present.
        EXPECT_EQ (DorlaProcessor().uiScale.load(), 1.0f);

        // The next save starts a new file, which reads back.
        saveUiScale (1.6f);
        EXPECT_EQ (loadSavedUiScale(), 1.6f);
    }
}

TEST (HostileInput, NumbersWithLongExponentsAreReadByValue)
{
    // The framework's parser overflowed on exponents of ten digits or more
    // and read 1e2147483648 as 0.
    ScopedTemporaryHome home;
    const struct
    {
        const char* text;
        float reduction;
        float scale;
    } cases[] = {
        { "1e2147483648", 20.0f, 1.0f },   { "-1e2147483648", 0.0f, 1.0f },
        { "1e-2147483649", 0.0f, 0.7f },   { "1e9999999999999999999999", 20.0f, 1.0f },
        { "0.0000000001e10", 1.0f, 1.0f }, { "1500000000000e-12", 1.5f, 1.5f },
    };
    // 0.0000000001e10 and 1500000000000e-12 must read as exactly 1 and 1.5; positive overflow
    // expects reduction 20 and scale 1.0, negative overflow reduction 0, underflow reduction 0 and
    // scale 0.7.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        DorlaProcessor processor;
        // The same text is both the scale and the reduction value, in the state blob and again in
        // the settings file.
        const auto text = std::string ("<dorlaState uiScale=\"") + c.text + "\"><PARAM id=\"reduction\" value=\"" +
                          c.text + "\"/></dorlaState>";
        const auto blob = blobAround (text);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (test::rawValue (processor, "reduction"), c.reduction);
        EXPECT_EQ (processor.uiScale.load(), c.scale);

        writeSettingsFile (std::string ("<dorlaSettings uiScale=\"") + c.text + "\"/>");
        EXPECT_EQ (loadSavedUiScale(), c.scale);
    }
}

TEST (HostileInput, ALongSettingsFileIsReadWhole)
{
    // Only the first 8192 bytes used to be read to find the root, so a long
    // root tag read as absent and the next save overwrote the file.
    ScopedTemporaryHome home;
    // The note attribute puts 10000 characters, more than 8192 bytes, in the root tag ahead of
    // uiScale.
    const std::string file = "<dorlaSettings note=\"" + std::string (10000, 'n') + "\" uiScale=\"1.4\"/>";
    writeSettingsFile (file);
    EXPECT_EQ (loadSavedUiScale(), 1.4f);

    saveUiScale (1.8f);
    // Read back with JUCE's own parser, so the file must still be well-formed after the save.
    const auto xml = juce::parseXML (getSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("note").length(), 10000) << "the rest of the file is kept";
    EXPECT_EQ (loadSavedUiScale(), 1.8f);
}
