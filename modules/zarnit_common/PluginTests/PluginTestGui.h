#pragma once

#include "zarnit_common/PluginTests/PluginTestGuiStandard.h"

// The editor's content under "--unit-tests": the test table on a grey background.
class PluginTestGui : public juce::Component
{
public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 720;

    PluginTestGui();
    explicit PluginTestGui (const juce::ArgumentList& arguments);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    PluginTestGuiStandard& getRunner() noexcept { return standard; }

private:
    PluginTestGuiStandard standard;
};
