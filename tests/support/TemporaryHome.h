#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// Points HOME and XDG_CONFIG_HOME at a fresh folder for the lifetime of the object, so that
// anything that reaches the user's settings lands there; restores both and deletes the folder
// when destroyed.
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
    juce::File home;
    std::optional<std::string> previousHome, previousConfig;
};
