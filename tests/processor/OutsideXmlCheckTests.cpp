/*
 * Checks that isAcceptableOutsideXml and parseOutsideXml agree on every case: an accepted text
 * must parse to a non-null result, and a refused one must give nullptr. The accepted cases are the
 * program's own saved state and settings, plus additions a later writer might make. The refused
 * cases include document types, entities, processing instructions, malformed or non-UTF-8 bytes, a
 * nesting depth over 32, and texts too long either as they stand or as they would be written back.
 */
#include "processor/OutsideXmlCheck.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorla;

namespace
{
// Builds depth nested elements, for example nested (2) gives "<a><a></a></a>".
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Used as a prefix in accepted cases and, placed after a root element, as a refused second
// declaration.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
} // namespace

TEST (OutsideXmlCheck, AcceptsWhatTheProgramWritesAndWhatALaterVersionMayAdd)
{
    // The "32 levels" case here and "33 levels" in the next test pin the depth limit between them.
    const std::pair<const char*, std::string> cases[] = {
        { "a saved state", declaration + " <dorlaState uiScale=\"1.0000\"><PARAM id=\"bypass\" value=\"0.0\"/>"
                                         "<PARAM id=\"freq\" value=\"0.5\"/></dorlaState>" },
        { "a settings file", declaration + "\r\n\r\n<dorlaSettings uiScale=\"1.2000\"/>\r\n" },
        { "unknown children and attributes", "<dorlaState colour=\"red\"><NOTE id=\"n\" text=\"&lt;&amp;&#233;\"/>"
                                             "<GROUP><ITEM a='1'/></GROUP></dorlaState>" },
        { "comments and text", "<!-- saved --><dorlaState>text <![CDATA[<raw>]]><!-- c --></dorlaState>" },
        { "non-ASCII text in values", "<dorlaState name=\"Stimme \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4\"/>" },
        { "a byte-order mark", "\xEF\xBB\xBF<dorlaSettings uiScale=\"1.5\"/>" },
        { "32 levels", nested (32) },
        { "a value starting base64:", "<dorlaState note=\"base64:3.AAA\"/>" },
    };
    // Both functions are checked on each case, so neither can accept what the other refuses.
    for (const auto& [label, text] : cases)
    {
        EXPECT_TRUE (isAcceptableOutsideXml (text)) << label;
        EXPECT_NE (parseOutsideXml (text), nullptr) << label;
    }
}

TEST (OutsideXmlCheck, RefusesWhatTheFrameworksReaderMustNotSee)
{
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "no element", declaration },
        { "not closed", "<dorlaState>" },
        { "two roots", "<a/><b/>" },
        { "33 levels", nested (33) },
        { "document type", "<!DOCTYPE a><a/>" },
        { "internal entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a v=\"&e;\"/>" },
        { "external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>" },
        { "undeclared entity", "<a v=\"&e;\"/>" },
        { "processing instruction", "<a><?x?>a</a>" },
        { "processing instruction before the root", "<?x-style y?><a/>" },
        { "second declaration", "<a/>" + declaration },
        { "duplicated attribute", "<a v=\"5\" v=\"7\"/>" },
        { "binary attribute", "<a base64:v=\"4.AAAAAA\"/>" },
        { "non-ASCII tag", "<\xC3\xA9t\xC3\xA9/>" },
        { "non-ASCII attribute name", "<a \xC3\xA9=\"1\"/>" },
        { "truncated UTF-8 at the end", "<a v=\"\xE2\x82" },
        { "truncated UTF-8 in a value", "<a v=\"\xE2\x82\"/>" },
        { "lone continuation byte", "<a v=\"\x80\"/>" },
        { "overlong slash", "<a v=\"\xC0\xAF\"/>" },
        { "surrogate", "<a v=\"\xED\xA0\x80\"/>" },
        { "beyond U+10FFFF", "<a v=\"\xF4\x90\x80\x80\"/>" },
        { "UTF-16", std::string ("\xFF\xFE<\0a\0/\0>\0", 10) },
        { "zero byte", std::string ("<a/>\0", 5) },
        { "control character", "<a v=\"\x01\"/>" },
        { "character reference to zero", "<a v=\"&#0;\"/>" },
    };
    for (const auto& [label, text] : cases)
    {
        EXPECT_FALSE (isAcceptableOutsideXml (text)) << label;
        EXPECT_EQ (parseOutsideXml (text), nullptr) << label;
    }
}

TEST (OutsideXmlCheck, BoundsTheTextAndWhatItIsWrittenBackAs)
{
    // The wrapper adds 9 bytes around the value, so withValue (n, c) is n + 9 bytes long.
    const auto withValue = [] (size_t bytes, char c) { return "<a v=\"" + std::string (bytes, c) + "\"/>"; };

    // Plain letters are written back as they are; the text itself is bounded.
    EXPECT_TRUE (isAcceptableOutsideXml (withValue (9000, 'x')));
    // At maxOutsideXmlBytes letters plus the 9 wrapper bytes, the text is already over the bound
    // before any escaping.
    EXPECT_FALSE (isAcceptableOutsideXml (withValue (maxOutsideXmlBytes, 'x')));
    // Four bytes of element plus maxOutsideXmlBytes - 4 spaces is exactly the bound. It is
    // accepted, and one more byte is refused, so the bound is inclusive.
    const std::string padded = "<a/>" + std::string (maxOutsideXmlBytes - 4, ' ');
    EXPECT_TRUE (isAcceptableOutsideXml (padded));
    EXPECT_FALSE (isAcceptableOutsideXml (padded + " "));

    // A quote is written back as &quot;: 12000 of them would grow past the bound.
    EXPECT_FALSE (isAcceptableOutsideXml (withValue (12000, '\'')));
    // The same characters as element text rather than an attribute value are refused too, so the
    // written-back size is bounded for text content as well.
    EXPECT_FALSE (isAcceptableOutsideXml ("<a>" + std::string (12000, '\'') + "</a>"));
}
