#pragma once

#include "zarnit_common/settings/PluginGlobals.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// Holds the inter-process lock of this process's settings store, so that the next
// synchronisation of the store gets it at once (the record locks of one process never conflict
// with each other) while other processes wait. Test processes that share a home share that
// lock, and under a parallel, instrumented run one of them can hold it past the store's
// time-out, which leaves a write pending by design. Scope it around the single action whose
// write a test reads back: that synchronisation's release frees the process's hold as well.
class HeldSettingsLock
{
public:
    HeldSettingsLock()
        : lock (PluginGlobals::getLockFile (PluginGlobals::getStorage().getSettingsFile(),
                                            PluginGlobals::getLockName (PluginGlobals::settingsDisplayName)))
    {
        held = lock.enter (60000);
        EXPECT_TRUE (held) << "no other process let go of the settings lock within a minute";
    }

    ~HeldSettingsLock()
    {
        if (held)
            lock.exit();
    }

    HeldSettingsLock (const HeldSettingsLock&) = delete;
    HeldSettingsLock& operator= (const HeldSettingsLock&) = delete;

private:
    PluginSettingsLock lock;
    bool held = false;
};
