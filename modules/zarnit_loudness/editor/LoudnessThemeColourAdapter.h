#pragma once

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/engine/LoudnessThemeColourTarget.h"

// Lets the headless engine push its theme into a look-and-feel manager. The manager takes the
// push on any thread and recomputes its styles on the message thread.
class LoudnessThemeColourAdapter : public LoudnessThemeColourTarget
{
public:
    explicit LoudnessThemeColourAdapter (PluginLookAndFeelManager& target) : manager (target) {}

    void setThemeColours (const PluginParams& params) override { manager.setThemeColours (params); }

    PluginLookAndFeelManager& getManager() const noexcept { return manager; }

private:
    PluginLookAndFeelManager& manager;
};
