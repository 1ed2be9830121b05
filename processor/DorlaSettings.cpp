#include "processor/DorlaSettings.h"

#include "processor/FixedText.h"
#include "processor/OutsideNumber.h"
#include "processor/OutsideXmlCheck.h"

#include <cmath>
#include <limits>

#if JUCE_WINDOWS
// Without NOMINMAX the Windows SDK defines min and max as macros, which break
// std::min and std::numeric_limits<float>::max() below. The lean header holds
// all that shlobj.h needs. windows.h must come before shlobj.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shlobj.h>
#endif

namespace dorla
{

namespace
{
constexpr const char* settingsTag = "dorlaSettings";
constexpr const char* scaleAttribute = "uiScale";

// Anyone can write this file, and every new processor reads it: it is read
// whole, up to one byte more than the outside check takes (a longer file is
// refused), and only text that passes the check reaches the framework's XML
// reader. The root is matched ignoring letter case.
std::unique_ptr<juce::XmlElement> readSettings()
{
    juce::FileInputStream in (getSettingsFile());
    if (in.failedToOpen())
        return nullptr;
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (maxOutsideXmlBytes + 1));
    auto xml = parseOutsideXml ({ static_cast<const char*> (bytes.getData()), bytes.getSize() });
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (settingsTag))
        return nullptr;
    return xml;
}

// The stored scale, read without the framework's number parser.
double readScale (const juce::XmlElement& xml, double absent)
{
    if (!xml.hasAttribute (scaleAttribute))
        return absent;
    return parseOutsideNumber (xml.getStringAttribute (scaleAttribute));
}
} // namespace

juce::File getLocalAppDataPath()
{
#if JUCE_WINDOWS
    WCHAR path[520] = {};
    if (SHGetSpecialFolderPathW (nullptr, path, CSIDL_LOCAL_APPDATA, FALSE))
        return juce::File (juce::String (path));
    return {};
#else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
}

juce::File getSettingsFile() { return getLocalAppDataPath().getChildFile ("dorla").getChildFile ("Settings.xml"); }

float clampUiScale (float scale) noexcept
{
    if (!std::isfinite (scale))
        return 1.0f;
    if (scale < 0.7f)
        return 0.7f;
    return std::min (scale, 2.0f);
}

float narrowToFloat (double value) noexcept
{
    // Half a unit in the last place above the largest float: from there on
    // round-to-nearest gives infinity.
    const double overflow = static_cast<double> (std::numeric_limits<float>::max()) + std::ldexp (1.0, 103);
    if (value >= overflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -overflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float> (value);
}

juce::String formatUiScale (float scale) { return formatFixed (static_cast<double> (scale), 4); }

float loadSavedUiScale()
{
    const auto xml = readSettings();
    if (xml == nullptr)
        return 1.0f;

    const double stored = readScale (*xml, 1.0);
    // A value beyond the float range narrows to infinity and so reads as 1.
    return clampUiScale (narrowToFloat (stored));
}

void saveUiScale (float scale)
{
    const float s = clampUiScale (scale);

    auto xml = readSettings();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (settingsTag);

    const double stored = readScale (*xml, -1.0);
    // A stored NaN compares false here, so it is overwritten.
    if (std::abs (stored - static_cast<double> (s)) < 0.0001)
        return;

    xml->setAttribute (scaleAttribute, formatUiScale (s));

    const auto file = getSettingsFile();
    file.getParentDirectory().createDirectory();
    // XmlElement writes a temporary file and moves it into place, so the
    // settings file is only ever replaced by a complete one.
    xml->writeTo (file);
}

} // namespace dorla
