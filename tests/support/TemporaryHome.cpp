#include "support/TemporaryHome.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Unique across the test processes that run at the same time.
juce::File newHomeFolder()
{
    static std::atomic<int> counter { 0 };
    const auto name = "zarnit-home-" + juce::String(getpid()) + "-" + juce::String(++counter);
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(name, "", false);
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

TemporaryHome::TemporaryHome()
    : home(newHomeFolder()),
      previousHome(readVariable("HOME")),
      previousConfig(readVariable("XDG_CONFIG_HOME"))
{
    home.createDirectory();
    getConfigFolder().createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", getConfigFolder().getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    restoreVariable("HOME", previousHome);
    restoreVariable("XDG_CONFIG_HOME", previousConfig);
    home.deleteRecursively();
}
