#pragma once

#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/params/PluginParams.h"

#include <juce_data_structures/juce_data_structures.h>

// Applies the parameter values of a stored state (the processor's state tree: one property per
// parameter ID, values as text or numbers) to an engine's store, and upgrades states written by
// earlier versions.
//
// Every value goes through the store's setters with flag 1 (a bulk restore: the engine ignores
// the notifications; the caller refreshes it once afterwards). Parameters the state lacks keep
// their current values; out-of-range values are clamped by the store; text that is no number
// reads as 0. Runs on the restoring thread (normally the message thread); allocates.
struct LoudnessParameterStateLoader
{
    // Reads every parameter the deliverable keeps in its state, those that change the latency
    // first, then runs the legacy migrations. The transient gain-reduction and gain-change
    // parameters are set to 0 and never read. Nothing happens without a store.
    static void loadParameterState (const juce::ValueTree& state, PluginParams* store,
                                    PluginBuildKind build = getPluginBuildKind());

    // percent = ratio x 100 when the state has the ratio and lacks the percentage, and the
    // percentage is a float host parameter of the deliverable.
    static void migrateRatioToPercent (const juce::ValueTree& state, PluginParams& store, int ratioIndex, int percentIndex,
                                       PluginBuildKind build = getPluginBuildKind());
};
