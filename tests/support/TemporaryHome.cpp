#include "support/TemporaryHome.h"

#include "zarnit_common/settings/PluginGlobals.h"
#include "zarnit_common/settings/PluginUiScale.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Unique across the test processes that run at the same time.
juce::String homePrefix()
{
    return "zarnit-home-" + juce::String(getpid()) + "-";
}

juce::File newHomeFolder()
{
    static std::atomic<int> counter { 0 };
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getNonexistentChildFile(homePrefix() + juce::String(++counter), "", false);
}

// The folder of one of this process's homes that holds the file, if any.
juce::File homeHolding(const juce::File& file)
{
    const auto temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
    for (auto folder = file.getParentDirectory(); folder != folder.getParentDirectory(); folder = folder.getParentDirectory())
        if (folder.getParentDirectory() == temporary)
            return folder.getFileName().startsWith(homePrefix()) ? folder : juce::File();
    return {};
}

std::optional<std::string> readVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restoreVariable(const char* name, const std::optional<std::string>& value)
{
    if (value.has_value())
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}
} // namespace

// Deep copies: the library's lists are shared objects that later edits may change in place.
struct TemporaryHome::ProcessSettings
{
    juce::var presets, themes, defaultPreset;
    LoudnessSettingsValues values;
    juce::String scaleText;

    ProcessSettings()
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        {
            const std::scoped_lock lock(library.mutex);
            presets = library.presets.clone();
            themes = library.themes.clone();
            defaultPreset = library.defaultPreset.clone();
        }
        values = LoudnessGlobalSettings::getInstance().get();
        scaleText = PluginUiScale::getScaleText();
    }

    void restore() const
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        {
            // Lists not loaded yet come back as the factory lists, what an empty home loads:
            // a later store that cannot take the settings lock does not load them again.
            const std::scoped_lock lock(library.mutex);
            library.presets = presets.clone();
            library.themes = themes.clone();
            if (! presets.isObject())
                library.restoreFactoryPresets();
            if (! themes.isObject())
                library.restoreFactoryThemes();
            library.defaultPreset = defaultPreset.clone();
        }
        auto& settings = LoudnessGlobalSettings::getInstance();
        {
            const std::scoped_lock lock(settings.mutex);
            settings.values = values;
        }
        PluginUiScale::setScaleText(scaleText);
    }
};

TemporaryHome::TemporaryHome()
    : home(newHomeFolder()),
      previousHome(readVariable("HOME")),
      previousConfig(readVariable("XDG_CONFIG_HOME")),
      previousSettings(std::make_unique<ProcessSettings>())
{
    home.createDirectory();
    getConfigFolder().createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", getConfigFolder().getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    previousSettings->restore();
    // The process's settings store keeps the file of the first home it was asked for, and a save
    // brings that home's folder back after it was deleted: it goes with every home, so that the
    // next test starts without a settings file, as in a home of its own.
    const auto storedHome = homeHolding(PluginGlobals::getStorage().getSettingsFile());
    if (storedHome != juce::File())
        storedHome.deleteRecursively();
    restoreVariable("HOME", previousHome);
    restoreVariable("XDG_CONFIG_HOME", previousConfig);
    home.deleteRecursively();
}
