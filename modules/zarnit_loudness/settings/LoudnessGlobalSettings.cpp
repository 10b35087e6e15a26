/*
 * Creates the one settings record on first use and hands out copies made under its lock.
 */
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

LoudnessGlobalSettings& LoudnessGlobalSettings::getInstance()
{
    static LoudnessGlobalSettings settings;
    return settings;
}

LoudnessSettingsValues LoudnessGlobalSettings::get()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return values;
}
