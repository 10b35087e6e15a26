#include "zarnit_common/params/PluginBuildKind.h"

#include <juce_events/juce_events.h>

PluginBuildKind getPluginBuildKind()
{
#if ZARNIT_ARA_BUILD
    return PLUGIN_BUILD_ARA;
#else
    // A plug-in never installs an application factory; the standalone program does so before
    // it creates anything that asks.
    return juce::JUCEApplicationBase::createInstance != nullptr ? PLUGIN_BUILD_STANDALONE : PLUGIN_BUILD_PLUGIN;
#endif
}
