#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace dorla
{

/** The largest outside XML text taken, in bytes, and the largest its
    written-back form may grow to. A state is under a kilobyte. */
constexpr size_t maxOutsideXmlBytes = 64 * 1024;

/** The deepest element nesting taken. A state nests two deep; the margin is
    for children that a later version may add. */
constexpr int maxOutsideXmlDepth = 32;

/** True when text from outside (a state blob, the settings file) is safe to
    give to the framework's XML reader, checked with expat before that
    reader sees a byte: at most maxOutsideXmlBytes of valid UTF-8 forming one
    well-formed document; no document type declaration, entity declaration
    or processing instruction beyond the XML declaration; nesting at most
    maxOutsideXmlDepth deep; tag and attribute names of ASCII letters,
    digits and _ - : . only (the framework's reader decides other name
    characters by the C locale); no attribute in the framework's binary form
    (a name starting "base64:"); and a document whose form when the
    framework writes it back, with every value escaped, stays within
    maxOutsideXmlBytes, so that what is restored can be saved and restored
    again. */
bool isAcceptableOutsideXml (std::string_view text);

/** The framework's parse of text that isAcceptableOutsideXml accepts (a
    leading UTF-8 byte-order mark skipped); nullptr for any other text or
    when the framework's reader finds no element. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (std::string_view text);

} // namespace dorla
