#pragma once

// The deliverables built from this code base. They publish different sets of host parameters.
enum PluginBuildKind : int
{
    PLUGIN_BUILD_PLUGIN = 0,
    PLUGIN_BUILD_STANDALONE = 1,
    PLUGIN_BUILD_ARA = 2
};

// The deliverable this process is: the ARA plug-in when this code is compiled with
// ZARNIT_ARA_BUILD; otherwise the standalone program once it has installed its JUCE application
// factory (so the answer can change during start-up, and callers must ask at the time of use);
// otherwise a plug-in. Any thread, no allocation.
PluginBuildKind getPluginBuildKind();
