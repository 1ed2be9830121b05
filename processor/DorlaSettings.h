#pragma once

#include <juce_core/juce_core.h>

namespace dorla
{

/** The current user's local application-data folder: CSIDL_LOCAL_APPDATA on
    Windows, the per-user application-data folder (~/.config) elsewhere. An
    empty path when the query fails. */
juce::File getLocalAppDataPath();

/** dorla/Settings.xml under getLocalAppDataPath(). Creates nothing. */
juce::File getSettingsFile();

/** The editor scale kept in the settings file, clamped; 1 when the file is
    missing, unreadable, has another root or lacks the attribute. */
float loadSavedUiScale();

/** Stores the clamped scale in the settings file unless the stored value is
    already within 0.0001 of it. Failures are silent. Message thread only. */
void saveUiScale (float scale);

/** A non-finite scale becomes 1; any other is clamped to 0.7..2. */
float clampUiScale (float scale) noexcept;

/** A double narrowed to float as IEEE rounding does it: values beyond the
    float range become infinities (a plain cast of those is undefined). */
float narrowToFloat (double value) noexcept;

/** The text form of a scale shared by the state blob and the settings file:
    the float widened to double, fixed point with four decimals (1.0000). */
juce::String formatUiScale (float scale);

} // namespace dorla
