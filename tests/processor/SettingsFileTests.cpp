/*
 * Tests the settings file that keeps the editor's scale outside any host state. It covers the
 * clamping and float-narrowing helpers, where the file lives, the exact bytes of a first save,
 * tolerant reading of odd files, skipping rewrites that would change nothing, keeping unrelated
 * content, and failing quietly. Each fixture test owns a ScopedTemporaryHome, so getSettingsFile
 * resolves under a temporary folder (test 178). That folder starts empty, so every test begins
 * with no file and the 1.0 default.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dorla;
using dorla::test::ScopedTemporaryHome;

namespace
{
// The exact bytes a save writes when no usable dorlaSettings element exists: the declaration, a
// CRLF blank line, one element holding only uiScale, then CRLF. The caller passes the scale
// already formatted with four decimals.
juce::String fileFromScratch (const char* scale)
{
    return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<dorlaSettings uiScale=\"") + scale +
           "\"/>\r\n";
}

class SettingsFileTest : public ::testing::Test
{
protected:
    // Asks for the path each time; test 179 shows that asking creates no folder.
    juce::File file() const { return getSettingsFile(); }

    // Creates the folder first because replaceWithText does not. The trailing nullptr keeps the
    // text's own line endings, so test texts reach the disk byte for byte. A failed ASSERT here
    // returns only from this helper.
    void writeSettings (const juce::String& text) const
    {
        ASSERT_TRUE (file().getParentDirectory().createDirectory());
        ASSERT_TRUE (file().replaceWithText (text, false, false, nullptr));
    }

    juce::String contents() const { return file().loadFileAsString(); }

    ScopedTemporaryHome home;
};
} // namespace

// Non-finite scales give 1.0, and the rest are clamped to 0.7..2.0. For example, -4 and 0 give
// 0.7, and float max gives 2.0.
TEST (ClampUiScale, KeepsScalesWithinTheEditorsRange)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const std::pair<float, float> cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 1.0f },
        { infinity, 1.0f },
        { -infinity, 1.0f },
        { 0.5f, 0.7f },
        { 0.7f, 0.7f },
        { 1.3f, 1.3f },
        { 2.0f, 2.0f },
        { 2.5f, 2.0f },
        { -4.0f, 0.7f },
        { 0.0f, 0.7f },
        { std::numeric_limits<float>::max(), 2.0f },
    };
    for (const auto& [scale, expected] : cases)
        EXPECT_EQ (clampUiScale (scale), expected) << scale;
}

// Doubles beyond float range become an infinity of the same sign, float max survives exactly, and
// NaN stays NaN.
TEST (NarrowToFloat, BeyondTheFloatRangeGivesInfinity)
{
    EXPECT_EQ (narrowToFloat (1e39), std::numeric_limits<float>::infinity());
    EXPECT_EQ (narrowToFloat (-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (narrowToFloat (static_cast<double> (std::numeric_limits<float>::max())),
               std::numeric_limits<float>::max());
    EXPECT_EQ (narrowToFloat (1.2), 1.2f);
    EXPECT_TRUE (std::isnan (narrowToFloat (std::numeric_limits<double>::quiet_NaN())));
}

TEST_F (SettingsFileTest, LivesUnderTheUsersConfigurationFolder)
{
    EXPECT_EQ (file(), home.path().getChildFile (".config/dorla/Settings.xml"));
    EXPECT_FALSE (file().getParentDirectory().exists()) << "asking for the path creates nothing";
}

TEST_F (SettingsFileTest, FirstSaveCreatesTheFolderAndAFileOfExactBytes)
{
    // Before any save, the loader and a new processor both fall back to 1.0.
    EXPECT_EQ (loadSavedUiScale(), 1.0f);
    EXPECT_EQ (DorlaProcessor().uiScale.load(), 1.0f);

    saveUiScale (1.2f);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), fileFromScratch ("1.2000"));

    EXPECT_EQ (loadSavedUiScale(), 1.2f);
    EXPECT_EQ (DorlaProcessor().uiScale.load(), 1.2f) << "a new processor starts from the saved scale";
}

// The tag name matches in any letter case, but the attribute name must be exactly uiScale. "abc"
// reads as 0 and clamps to 0.7. "1e39" narrows to infinity and so gives 1.0. An unclosed element,
// non-XML text or an empty file gives the 1.0 default.
TEST_F (SettingsFileTest, ReadingClampsWhateverTheFileHolds)
{
    const std::pair<const char*, float> cases[] = {
        { "<dorlaSettings uiScale=\"1.2000\"/>", 1.2f },
        { "<dorlaSettings uiScale=\"5\"/>", 2.0f },
        { "<dorlaSettings uiScale=\"0.1\"/>", 0.7f },
        { "<dorlaSettings uiScale=\"nan\"/>", 1.0f },
        { "<dorlaSettings uiScale=\"inf\"/>", 1.0f },
        { "<dorlaSettings uiScale=\"1e39\"/>", 1.0f },
        { "<dorlaSettings uiScale=\"abc\"/>", 0.7f },
        { "<DORLASETTINGS uiScale=\"1.5\"/>", 1.5f },
        { "<dorlasettings other=\"3\" uiScale=\"1.6\"><child/></dorlasettings>", 1.6f },
        { "<dorlaSettings UISCALE=\"1.5\"/>", 1.0f },
        { "<dorlaSettings/>", 1.0f },
        { "<otherSettings uiScale=\"1.5\"/>", 1.0f },
        { "<dorlaSettings uiScale=\"1.5\">", 1.0f },
        { "not xml at all", 1.0f },
        { "", 1.0f },
    };
    for (const auto& [text, expected] : cases)
    {
        writeSettings (text);
        EXPECT_EQ (loadSavedUiScale(), expected) << text;
    }
}

TEST_F (SettingsFileTest, SaveSkipsValuesWithinATenThousandth)
{
    // The file is laid out unlike anything the program writes, so any
    // rewrite shows.
    const struct
    {
        const char* stored;
        float scale;
        const char* rewrittenAs; // nullptr: left untouched
    } cases[] = {
        { "1.2000", 1.20004f, nullptr }, { "1.2000", 1.2001f, nullptr },
        { "1.2000", 1.2002f, "1.2002" }, { "1.2", 1.2f, nullptr },
        { "1.2000", 3.0f, "2.0000" },    { "1.2000", std::numeric_limits<float>::quiet_NaN(), "1.0000" },
        { "nan", 1.0f, "1.0000" },       { "2", 2.5f, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // The extra spaces and the " />" differ from the program's own layout, so an untouched
        // file compares equal only if it was never rewritten.
        const auto original = juce::String ("<dorlaSettings   uiScale=\"") + c.stored + "\" />";
        writeSettings (original);
        saveUiScale (c.scale);
        if (c.rewrittenAs == nullptr)
            EXPECT_EQ (contents(), original);
        else
            EXPECT_EQ (contents(), fileFromScratch (c.rewrittenAs));
    }
}

// An existing dorlaSettings element keeps its tag case, its other attributes and their order, and
// its children. uiScale is replaced where it stands, and the file is written with CRLF line
// endings.
TEST_F (SettingsFileTest, SaveKeepsTheRestOfADorlaSettingsElement)
{
    writeSettings ("<DORLASETTINGS first=\"1\" uiScale=\"1.5\" last=\"2\"><keep a=\"b\"/></DORLASETTINGS>");
    saveUiScale (1.7f);
    auto xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "DORLASETTINGS");
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (1), "uiScale");
    EXPECT_EQ (xml->getAttributeValue (1), "1.7000");
    EXPECT_EQ (xml->getStringAttribute ("last"), "2");
    ASSERT_NE (xml->getChildByName ("keep"), nullptr);
    EXPECT_TRUE (contents().contains ("\r\n"));

    // With no uiScale present, the attribute is appended after the existing ones.
    writeSettings ("<dorlaSettings colour=\"red\"/>");
    saveUiScale (0.9f);
    xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (1), "uiScale") << "appended last";
    EXPECT_EQ (xml->getAttributeValue (1), "0.9000");
}

// A file with another root, garbage or nothing in it is replaced whole by the from-scratch bytes.
TEST_F (SettingsFileTest, SaveReplacesAFileWithAnotherRoot)
{
    for (const char* text : { "<otherSettings uiScale=\"1.3000\" x=\"1\"/>", "garbage", "" })
    {
        writeSettings (text);
        saveUiScale (1.3f);
        EXPECT_EQ (contents(), fileFromScratch ("1.3000")) << text;
    }
}

// A plain file stands where the folder should be. Saving then fails without an exception, loading
// gives 1.0, and the blocking file is left as it was.
TEST_F (SettingsFileTest, UnwritableFolderFailsSilently)
{
    // A plain file where the folder should be: nothing can be read or written.
    const auto folder = file().getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    saveUiScale (1.5f);
    EXPECT_EQ (loadSavedUiScale(), 1.0f);
    EXPECT_TRUE (folder.existsAsFile());
    EXPECT_EQ (DorlaProcessor().uiScale.load(), 1.0f);
}
