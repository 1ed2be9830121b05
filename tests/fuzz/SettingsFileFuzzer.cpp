// Any contents of the per-user settings file give a scale within 0.7..2 (1
// when the file is refused) without a crash, a hang or a sanitizer report;
// a following saveUiScale writes a well-formed file that reads back as the
// saved value.
#include "FuzzSupport.h"
#include "processor/DorlaSettings.h"
#include "processor/OutsideXmlCheck.h"

#include <cmath>
#include <cstdint>

using namespace dorla;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialise();
    getSettingsFile().getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = getSettingsFile();
    if (!file.replaceWithData (data, size))
        fuzz::fail ("cannot write the settings file");

    const float loaded = loadSavedUiScale();
    if (!(loaded >= 0.7f && loaded <= 2.0f))
        fuzz::fail ("loaded scale " + std::to_string (loaded));

    // A scale chosen by the input, so that saves both rewrite and skip.
    std::uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    const float scale = 0.7f + static_cast<float> (hash % 13001u) / 10000.0f;
    saveUiScale (scale);

    juce::MemoryBlock written;
    if (!file.loadFileAsData (written) ||
        !isAcceptableOutsideXml ({ static_cast<const char*> (written.getData()), written.getSize() }))
        fuzz::fail ("saved file refused: " + written.toString().toStdString());
    const float reread = loadSavedUiScale();
    if (!(std::abs (reread - scale) <= 0.00011f))
        fuzz::fail ("saved " + std::to_string (scale) + " reads back as " + std::to_string (reread));
    return 0;
}
