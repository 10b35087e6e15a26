#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>

// Points HOME and XDG_CONFIG_HOME at a fresh folder for the lifetime of the object, so that
// anything that reaches the user's settings lands there; restores both and deletes the folder
// when destroyed. What the process holds of those settings (the preset library's lists and
// default, the product's settings values, the editor scale) is put back as it was at
// construction too, so that a test never leaves its settings to the tests after it in the same
// process.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File getHome() const { return home; }
    juce::File getConfigFolder() const { return home.getChildFile(".config"); }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    struct ProcessSettings;

    juce::File home;
    std::optional<std::string> previousHome, previousConfig;
    std::unique_ptr<ProcessSettings> previousSettings;
};
