#include "support/TemporaryHome.h"

#include <cstdlib>

namespace
{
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
    : home(juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getNonexistentChildFile("zarnit-home-", "", false)),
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
