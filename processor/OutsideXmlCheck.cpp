/*
 * Checks XML text from outside before the framework's reader sees it, refusing rather than
 * repairing anything odd. isAcceptableOutsideXml first demands size within maxOutsideXmlBytes and
 * strict UTF-8, then runs expat with handlers that share one Check record through the parser's
 * user data. The handlers refuse processing instructions, doctypes, entity declarations, nesting
 * beyond maxOutsideXmlDepth, names outside a plain ASCII set and attributes named with a base64:
 * prefix. They also add up a bound on the bytes the framework could write when saving the tree.
 * parseOutsideXml passes text on to juce::parseXML only after this check.
 */
#include "processor/OutsideXmlCheck.h"

#include <expat.h>

#include <cstring>

namespace dorla
{

namespace
{
// The framework escapes a value character into at most six bytes (&quot;),
// and may wrap and indent each attribute and element of the settings file.
constexpr size_t escapeGrowth = 6;
constexpr size_t perAttribute = 40;
constexpr size_t perElement = 8;
// Declaration, the uiScale attribute and the parameters a restore appends.
constexpr size_t fixedOverhead = 1024;

/** Strict UTF-8 (RFC 3629): no overlong forms, surrogates or code points
    beyond U+10FFFF. */
bool isValidUtf8 (std::string_view text) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        // Worked ranges: after 0xE0 the second byte must be at least 0xA0 and after 0xF0 at least
        // 0x90, which rules out overlong forms; after 0xED at most 0x9F rules out surrogates, and
        // after 0xF4 at most 0x8F stops at U+10FFFF.
        unsigned low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;
        // The length test comes first so a sequence cut off at the end, such as a lone 0xC3, is
        // refused before any byte past the text is read.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Only ASCII letters, digits, underscore, hyphen, colon and full stop pass; the empty name is
// refused.
bool isPlainName (const XML_Char* name) noexcept
{
    if (*name == 0)
        return false;
    for (; *name != 0; ++name)
    {
        const char c = *name;
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '_' && c != '-' && c != ':' && c != '.')
            return false;
    }
    return true;
}

/** What the expat handlers find out about one document. */
struct Check
{
    XML_Parser parser = nullptr;
    int depth = 0;
    // Starts at the fixed overhead and only grows; the document is refused once it passes
    // maxOutsideXmlBytes.
    size_t writtenBound = fixedOverhead;
    bool refused = false;

    // Stopping without resume makes XML_Parse return an error, and the flag also silences handlers
    // still called.
    void refuse() noexcept
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void grow (size_t bytes) noexcept
    {
        writtenBound += bytes;
        if (writtenBound > maxOutsideXmlBytes)
            refuse();
    }
};

Check& checkOf (void* userData) { return *static_cast<Check*> (userData); }

void XMLCALL onStartElement (void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto& check = checkOf (userData);
    if (check.refused)
        return;
    if (++check.depth > maxOutsideXmlDepth || !isPlainName (name))
        return check.refuse();

    const size_t tagLength = std::strlen (name);
    const auto indent = static_cast<size_t> (check.depth) * 2;
    // Worked number: element a at depth 1 adds 2*1 + 8 + 2*2 = 14 bytes, for both tags and their
    // indentation.
    check.grow (2 * tagLength + perElement + 2 * indent);
    // Expat gives name and value pairs ending in a null name; the loop stops as soon as a grow
    // refuses.
    for (auto* attribute = attributes; *attribute != nullptr && !check.refused; attribute += 2)
    {
        const XML_Char* attributeName = attribute[0];
        if (!isPlainName (attributeName) || std::strncmp (attributeName, "base64:", 7) == 0)
            return check.refuse();
        // Worked number: uiScale="1.0000" on a depth-1 tag of length 12 adds 7 + 6*6 + 40 + 2 + 12
        // = 97 bytes.
        check.grow (std::strlen (attributeName) + escapeGrowth * std::strlen (attribute[1]) + perAttribute + indent +
                    tagLength);
    }
}

void XMLCALL onEndElement (void* userData, const XML_Char*) { --checkOf (userData).depth; }

void XMLCALL onCharacterData (void* userData, const XML_Char*, int length)
{
    auto& check = checkOf (userData);
    if (!check.refused)
        check.grow (escapeGrowth * static_cast<size_t> (length));
}

// These three constructs are refused outright, wherever they appear.
void XMLCALL onProcessingInstruction (void* userData, const XML_Char*, const XML_Char*) { checkOf (userData).refuse(); }

void XMLCALL onDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    checkOf (userData).refuse();
}

void XMLCALL onEntityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*)
{
    checkOf (userData).refuse();
}

// Frees the parser on every return path of isAcceptableOutsideXml.
struct ParserFree
{
    void operator() (XML_Parser parser) const noexcept { XML_ParserFree (parser); }
};
} // namespace

bool isAcceptableOutsideXml (std::string_view text)
{
    if (text.size() > maxOutsideXmlBytes || !isValidUtf8 (text))
        return false;

    // UTF-8 whatever the declaration claims: the framework reads it so too.
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return false;

    Check check;
    check.parser = parser.get();
    XML_SetUserData (parser.get(), &check);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler (parser.get(), onStartElement, onEndElement);
    XML_SetCharacterDataHandler (parser.get(), onCharacterData);
    XML_SetProcessingInstructionHandler (parser.get(), onProcessingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), onDoctype);
    XML_SetEntityDeclHandler (parser.get(), onEntityDeclaration);

    // One call with isFinal set, so an unclosed or truncated document fails.
    const auto status = XML_Parse (parser.get(), text.data(), static_cast<int> (text.size()), XML_TRUE);
    return status == XML_STATUS_OK && !check.refused;
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (std::string_view text)
{
    if (!isAcceptableOutsideXml (text))
        return nullptr;
    // The check passes text with a UTF-8 byte order mark; it is removed so the framework reads
    // from the first character.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.substr (0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix (byteOrderMark.size());
    // The explicit byte count means the text need not end in a null.
    return juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

} // namespace dorla
